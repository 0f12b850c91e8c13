// The engine context the demuxer benchmarks run in: logging at its default
// levels, the player's real option tables (demuxers read them), statistics
// and a packet pool.
#pragma once

#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "demux/packet_pool.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "ta/ta.h"

struct BenchEngine {
    qov_global *global = ta_xnew(nullptr, qov_global);
    qov_global log_root = {};
    m_config *config = nullptr;

    BenchEngine()
    {
        qv_time_init();
        qv_msg_init(&log_root);
        QVOpts opts = {};
        qv_msg_update_msglevels(&log_root, &opts);
        global->log = log_root.log;
        config = m_config_new(nullptr, global->log, &qv_opt_root);
        global->config = config->shadow;
        stats_global_init(global);
        demux_packet_pool_init(global);
    }
    ~BenchEngine()
    {
        ta_free(global);
        ta_free(config);
        qv_msg_uninit(&log_root);
    }
    BenchEngine(const BenchEngine &) = delete;
    BenchEngine &operator=(const BenchEngine &) = delete;
};
