// An engine instance for audio output tests: captured logging, the real
// option tables, statistics, a counted wakeup callback, a feeder graph that
// fills an output's queue, and drivers the tests put into the registry.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "audio/aframe.h"
#include "audio/format.h"
#include "audio/out/buffer_state.h"
#include "common/stats.h"
#include "filters/async_queue.h"
#include "filters/test/graph_fixture.h"
#include "options/m_config_frontend.h"
#include "options/m_option_obj_settings.h"
#include "options/options.h"
#include "test/support/ao_queue_feeder.h"
#include "test/support/log_capture.h"

namespace qov_test {

struct AoEnv {
    LogCapture cap{QV_MSGL_TRACE, 100000};
    m_config *config = nullptr;
    qov_global *global = nullptr;
    std::atomic<int> wakeups{0};

    AoEnv()
    {
        config = m_config_new(nullptr, cap.log, &qv_opt_root);
        global = ta_xnew(nullptr, qov_global);
        global->log = cap.log;
        global->config = config->shadow;
        stats_global_init(global);
    }
    ~AoEnv()
    {
        ta_free(global);
        ta_free(config);
    }
    AoEnv(const AoEnv &) = delete;
    AoEnv &operator=(const AoEnv &) = delete;

    void set(const char *name, const char *value)
    {
        ASSERT_GE(m_config_set_option_cli(config, bstr0(name), bstr0(value), 0), 0) << name << "=" << value;
    }

    static void wakeup_cb(void *ctx) { ((AoEnv *)ctx)->wakeups++; }

    // Opens one driver for 48 kHz stereo of the given format.
    ao *open(const char *driver, int format = AF_FORMAT_FLOAT, int rate = 48000)
    {
        qv_chmap stereo;
        qv_chmap_from_str(&stereo, bstr0("stereo"));
        return ao_init(false, global, wakeup_cb, this, nullptr, 0, rate, format, stereo, nullptr, driver);
    }

    // The texts of the lines logged at error and warning level since the last call.
    std::vector<std::string> problems()
    {
        std::vector<std::string> res;
        for (const LogEntry &e : cap.entries()) {
            if (e.level <= QV_MSGL_WARN)
                res.push_back(e.text);
        }
        return res;
    }

    // Whether a line with this text was logged since the last call.
    bool logged(const std::string &text)
    {
        for (const LogEntry &e : cap.entries()) {
            if (e.text == text)
                return true;
        }
        return false;
    }
};

// The producing side of an output's queue, with frame makers.
struct Feeder : ao_queue_feeder {
    explicit Feeder(ao *out) : ao_queue_feeder(out->global, out) {}
    // Float stereo 48 kHz samples counting up from first.
    void audio(int samples, float first = 0) { push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(samples, first, 0))); }
    void audio_of(int format, int samples) { push(ao_silence_frame(format, samples)); }
    void eof() { push(QV_EOF_FRAME); }
};

// Puts a driver at a registry index for the test's lifetime.
struct RegisteredDriver {
    int index;
    const ao_driver *old;
    RegisteredDriver(int index, const ao_driver *driver)
        : index(index), old(ao_driver_replace_for_test(index, driver))
    {
    }
    ~RegisteredDriver() { ao_driver_replace_for_test(index, old); }
};

// Runs pred until it holds or about five seconds passed.
template <typename F>
bool eventually(F pred)
{
    for (int n = 0; n < 5000; n++) {
        if (pred())
            return true;
        qv_sleep_ns(1000000);
    }
    return pred();
}

}  // namespace qov_test
