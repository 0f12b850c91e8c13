// Captures a logging root's messages in a log buffer, for tests that check
// what the engine logs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/global.h"
#include "common/msg.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace qov_test {

// One line read from a log buffer.
struct LogEntry {
    std::string prefix;
    int level;
    std::string text;
    bool operator==(const LogEntry &o) const
    {
        return prefix == o.prefix && level == o.level && text == o.text;
    }
};

inline std::ostream &operator<<(std::ostream &os, const LogEntry &e)
{
    return os << "{" << e.prefix << ", " << e.level << ", " << e.text << "}";
}

// Reads (and frees) every entry the buffer holds.
inline std::vector<LogEntry> drain_log(qv_log_buffer *buffer)
{
    std::vector<LogEntry> res;
    while (qv_log_buffer_entry *e = qv_msg_log_buffer_read(buffer)) {
        res.push_back({e->prefix, e->level, e->text});
        ta_free(e);
    }
    return res;
}

// A logging root with the terminal off and one buffer taking every message
// up to the given level. `log` is the top handle (module path "global").
struct LogCapture {
    qov_global global = {};
    qv_log *log = nullptr;
    qv_log_buffer *buffer = nullptr;

    explicit LogCapture(int level = QV_MSGL_TRACE, int capacity = 10000)
    {
        qv_time_init();
        qv_msg_init(&global);
        QVOpts opts = {};
        opts.use_terminal = false;
        qv_msg_update_msglevels(&global, &opts);
        log = global.log;
        buffer = qv_msg_log_buffer_new(&global, capacity, level, nullptr, nullptr);
    }
    ~LogCapture()
    {
        qv_msg_log_buffer_destroy(buffer);
        qv_msg_uninit(&global);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The entries logged since the last call.
    std::vector<LogEntry> entries() { return drain_log(buffer); }

    // The lines logged since the last call, as "<level> [<module>] <text>"
    // (the text keeps its "\n").
    std::vector<std::string> lines()
    {
        std::vector<std::string> res;
        for (const LogEntry &e : entries())
            res.push_back(std::string(qv_log_levels[e.level]) + " [" + e.prefix + "] " + e.text);
        return res;
    }

    // The texts logged since the last call, joined, as "<level>: <text>" per
    // line, for handles whose module path does not matter to the test.
    std::string text()
    {
        std::string res;
        for (const LogEntry &e : entries())
            res += std::string(qv_log_levels[e.level]) + ": " + e.text;
        return res;
    }
};

}  // namespace qov_test
