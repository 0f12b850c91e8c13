// Logging as the option types use it. The engine's logging core provides
// qv_msg and qv_null_log; until it is part of the build, messages of the
// option types are dropped here so that parsing works on its own.
#pragma once

#if __has_include("common/msg.h")
#include "common/msg.h"
#else
#include <strings.h>

struct qv_log;
enum {
    QV_MSGL_FATAL,
    QV_MSGL_ERR,
    QV_MSGL_WARN,
    QV_MSGL_INFO,
    QV_MSGL_STATUS,
    QV_MSGL_V,
    QV_MSGL_DEBUG,
    QV_MSGL_TRACE,
    QV_MSGL_STATS,
};
static inline void qv_msg(struct qv_log *, int, const char *, ...) __attribute__((format(printf, 3, 4)));
static inline void qv_msg(struct qv_log *, int, const char *, ...) {}
#define qv_null_log ((struct qv_log *)nullptr)
static inline int qv_msg_find_level(const char *s)
{
    static const char *const names[] = {"fatal", "error", "warn", "info", "status",
                                        "v", "debug", "trace", "stats"};
    for (int n = 0; n < 9; n++) {
        if (strcasecmp(names[n], s) == 0)
            return n;
    }
    return -1;
}
#endif
