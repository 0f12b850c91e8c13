// A player context for demuxer tests: captured logging, the real option
// tables, the packet pool and statistics, and helpers that open a script
// table through the front end and read it back.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/stats.h"
#include "demux/demux.h"
#include "demux/demux_internal.h"
#include "demux/packet_pool.h"
#include "demux/test/script_demuxer.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "stream/stream.h"
#include "test/support/log_capture.h"

namespace qov_test {

struct DemuxEnv {
    LogCapture cap{QV_MSGL_V};
    std::vector<LogEntry> log_seen;
    m_config *config = nullptr;
    qov_global *global = nullptr;
    std::string script;
    stream *source = nullptr;
    demuxer *d = nullptr;

    // Woken by the demuxer's wakeup callback.
    std::mutex wake_lock;
    std::condition_variable wake_cond;
    int wakeups = 0;

    DemuxEnv()
    {
        config = m_config_new(nullptr, cap.log, &qv_opt_root);
        global = ta_xnew(nullptr, qov_global);
        global->log = cap.log;
        global->config = config->shadow;
        stats_global_init(global);
        demux_packet_pool_init(global);
        script_demux::counters.seeks = 0;
        script_demux::counters.switched = 0;
        script_demux::counters.closes = 0;
        script_demux::counters.reads = 0;
    }
    ~DemuxEnv()
    {
        close();
        ta_free(global);
        ta_free(config);
    }

    void set(const char *name, const char *value)
    {
        ASSERT_GE(m_config_set_option_cli(config, bstr0(name), bstr0(value), 0), 0) << name << "=" << value;
    }

    static void wakeup_cb(void *ctx)
    {
        DemuxEnv *env = (DemuxEnv *)ctx;
        std::lock_guard<std::mutex> guard(env->wake_lock);
        env->wakeups++;
        env->wake_cond.notify_all();
    }

    // Opens the table with every stream selected; the thread runs when asked.
    demuxer *open(const std::string &text, bool threaded, bool select_all = true)
    {
        script = text;
        source = stream_memory_open(global, script.data(), (int)script.size());
        demux_open_params params = {};
        params.is_top_level = true;
        params.external_stream = source;
        d = demux_open_desc(&script_demux::desc, source, &params, nullptr, global);
        if (!d)
            return nullptr;
        demux_set_wakeup_cb(d, wakeup_cb, this);
        for (int n = 0; select_all && n < demux_get_num_stream(d); n++)
            demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
        if (threaded)
            demux_start_thread(d);
        return d;
    }

    void close()
    {
        demux_free(d);
        d = nullptr;
        free_stream(source);
        source = nullptr;
    }

    sh_stream *sh(int n) { return demux_get_stream(d, n); }

    // A packet of the stream, waiting for the thread's wakeups (at most
    // about 20 s on a loaded machine): 1 with a packet, -1 at the end, 0
    // when nothing came.
    int read(sh_stream *sh, demux_packet **pkt, double until = QV_NOPTS_VALUE)
    {
        for (int tries = 0; tries < 2000; tries++) {
            int seen;
            {
                std::lock_guard<std::mutex> guard(wake_lock);
                seen = wakeups;
            }
            int r = until == QV_NOPTS_VALUE ? demux_read_packet_async(sh, pkt)
                                            : demux_read_packet_async_until(sh, until, pkt);
            if (r != 0 || !d->in->threading)
                return r;
            std::unique_lock<std::mutex> guard(wake_lock);
            wake_cond.wait_for(guard, std::chrono::milliseconds(10), [&] { return wakeups != seen; });
        }
        return 0;
    }

    // Reads and frees packets of the stream up to the first one at or after
    // t (or the end); returns the time of the last one taken.
    double consume_until(sh_stream *sh, double t)
    {
        double last = QV_NOPTS_VALUE;
        demux_packet *pkt = nullptr;
        while ((last == QV_NOPTS_VALUE || last < t) && read(sh, &pkt) > 0) {
            last = pkt->pts;
            free_demux_packet(pkt);
        }
        return last;
    }

    // The reader state once the thread has stopped reading (after a prefetch).
    demux_reader_state wait_idle()
    {
        demux_start_prefetch(d);
        demux_reader_state st = {};
        for (int tries = 0; tries < 4000; tries++) {
            demux_get_reader_state(d, &st);
            if (st.idle)
                return st;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the demux thread did not go idle";
        return st;
    }

    bool logged(const std::string &text)
    {
        for (const LogEntry &e : cap.entries())
            log_seen.push_back(e);
        int n = 0;
        for (const LogEntry &e : log_seen)
            n += e.text.find(text) != std::string::npos;
        return n > 0;
    }
};

// The row number a script packet carries.
inline int row_of(const demux_packet *pkt)
{
    uint32_t row = 0;
    memcpy(&row, pkt->buffer, 4);
    return (int)row;
}

}  // namespace qov_test
