// The front end's logger: messages go to the player log once one is
// attached, to the unified system log (category "qov") until then.
#pragma once

#include <string>

struct qv_log;

namespace qv_mac {

class LogHelper {
public:
    explicit LogHelper(struct qv_log *log = nullptr) : log(log) {}
    ~LogHelper();
    LogHelper(const LogHelper &) = delete;
    LogHelper &operator=(const LogHelper &) = delete;

    // The attached player log; the logger frees it when it goes.
    struct qv_log *log;

    void verbose(const std::string &message) { send(message, 5); }
    void info(const std::string &message) { send(message, 3); }
    void warning(const std::string &message) { send(message, 2); }
    void error(const std::string &message) { send(message, 1); }
    // level: the engine's message level (5 "v", 3 "info", 2 "warn", 1 "error").
    void send(const std::string &message, int level);
};

}  // namespace qv_mac
