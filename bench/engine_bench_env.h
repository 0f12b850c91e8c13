// The engine context the benchmarks run in: logging at its default levels,
// the player's real option tables (demuxers read them), statistics and a
// packet pool; and a wake-up callback for the engine's threads to wait on.
#pragma once

#include <stdint.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "demux/packet_pool.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "ta/ta.h"

// Logging at its default levels on a global of its own.
struct BenchLog {
    qov_global global = {};

    BenchLog()
    {
        qv_time_init();
        qv_msg_init(&global);
        QVOpts opts = {};
        qv_msg_update_msglevels(&global, &opts);
    }
    ~BenchLog() { qv_msg_uninit(&global); }
    BenchLog(const BenchLog &) = delete;
    BenchLog &operator=(const BenchLog &) = delete;
};

struct BenchEngine {
    BenchLog logging;
    qov_global *global = ta_xnew(nullptr, qov_global);
    m_config *config = nullptr;

    BenchEngine()
    {
        global->log = logging.global.log;
        config = m_config_new(nullptr, global->log, &qv_opt_root);
        global->config = config->shadow;
        stats_global_init(global);
        demux_packet_pool_init(global);
    }
    ~BenchEngine()
    {
        ta_free(global);
        ta_free(config);
    }
    BenchEngine(const BenchEngine &) = delete;
    BenchEngine &operator=(const BenchEngine &) = delete;
};

// Counts the wake-ups of a demuxer or filter graph (cb with this as its
// context); a reader notes the count, finds nothing to do, and waits for the
// next one (or 5 ms).
struct Wakeup {
    std::mutex lock;
    std::condition_variable cond;
    uint64_t count = 0;
    static void cb(void *ctx)
    {
        Wakeup *w = (Wakeup *)ctx;
        std::lock_guard<std::mutex> g(w->lock);
        w->count++;
        w->cond.notify_all();
    }
    uint64_t seen()
    {
        std::lock_guard<std::mutex> g(lock);
        return count;
    }
    void wait_after(uint64_t seen)
    {
        std::unique_lock<std::mutex> g(lock);
        cond.wait_for(g, std::chrono::milliseconds(5), [&] { return count != seen; });
    }
};

// The monotonic clock in seconds, and a percentile (0..1) of measured times.
inline double bench_mono_sec()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

inline double bench_percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * v.size()))];
}
