// A player context for OSD tests: captured logging, the option storage over
// the real option tables, and statistics.
#pragma once

#include <gtest/gtest.h>

#include "common/global.h"
#include "common/stats.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "test/support/log_capture.h"

namespace qov_test {

struct OsdEnv {
    qov_global *global = ta_xnew(nullptr, qov_global);
    qv_log_buffer *buffer = nullptr;
    m_config *config = nullptr;

    OsdEnv()
    {
        qv_time_init();
        qv_msg_init(global);
        QVOpts opts = {};
        opts.use_terminal = false;
        qv_msg_update_msglevels(global, &opts);
        buffer = qv_msg_log_buffer_new(global, 10000, QV_MSGL_TRACE, nullptr, nullptr);
        config = m_config_new(nullptr, global->log, &qv_opt_root);
        global->config = config->shadow;
        stats_global_init(global);
    }
    ~OsdEnv()
    {
        ta_free(config);
        qv_msg_log_buffer_destroy(buffer);
        qv_msg_uninit(global);
        ta_free(global);
    }
    OsdEnv(const OsdEnv &) = delete;
    OsdEnv &operator=(const OsdEnv &) = delete;

    void set(const char *name, const char *value)
    {
        ASSERT_GE(m_config_set_option_cli(config, bstr0(name), bstr0(value), 0), 0) << name << "=" << value;
    }

    std::vector<LogEntry> entries() { return drain_log(buffer); }
};

} // namespace qov_test
