// Levels map onto the system log's types so that the front end's warnings
// show as errors and its errors as faults there.
#include "osdep/mac/log_helper.h"

#include <os/log.h>
#include <stdarg.h>

#include "common/msg.h"
#include "misc/bstr.h"
#include "ta/ta.h"

#ifndef QOV_ENGINE_IDENTIFIER
#define QOV_ENGINE_IDENTIFIER "qov"
#endif

namespace qv_mac {
namespace {

os_log_type_t system_log_type(int level)
{
    switch (level) {
    case 5: return OS_LOG_TYPE_DEBUG;
    case 3: return OS_LOG_TYPE_INFO;
    case 2: return OS_LOG_TYPE_ERROR;
    case 1: return OS_LOG_TYPE_FAULT;
    default: return OS_LOG_TYPE_DEFAULT;
    }
}

bool is_utf8(const std::string &text)
{
    bstr rest = {(unsigned char *)text.data(), text.size()};
    while (rest.len) {
        if (bstr_decode_utf8(rest, &rest) < 0)
            return false;
    }
    return true;
}

void player_log(struct qv_log *log, int level, const char *format, ...)
{
    va_list va;
    va_start(va, format);
    qv_msg_va(log, level, format, va);
    va_end(va);
}

}  // namespace

LogHelper::~LogHelper()
{
    ta_free(log);
    log = nullptr;
}

void LogHelper::send(const std::string &message, int level)
{
    if (log) {
        player_log(log, level, "%s\n", is_utf8(message) ? message.c_str() : "NO MESSAGE");
        return;
    }
    os_log_t logger = os_log_create(QOV_ENGINE_IDENTIFIER, "qov");
    os_log_type_t type = system_log_type(level);
    if (os_log_type_enabled(logger, type))
        os_log_with_type(logger, type, "%{public}s", message.c_str());
}

}  // namespace qv_mac
