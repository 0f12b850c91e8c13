// The libplacebo log bridge (see utils.h).
#include "video/out/placebo/utils.h"

#include "ta/ta.h"

namespace {

void log_cb(void *priv, enum pl_log_level level, const char *msg)
{
    qv_msg(static_cast<struct qv_log *>(priv), pl_log_to_msg_lev(level), "%s\n", msg);
}

void log_cb_probing(void *priv, enum pl_log_level level, const char *msg)
{
    int lev = level >= PL_LOG_FATAL && level <= PL_LOG_WARN ? QV_MSGL_V : pl_log_to_msg_lev(level);
    qv_msg(static_cast<struct qv_log *>(priv), lev, "%s\n", msg);
}

} // namespace

enum pl_log_level msg_lev_to_pl_log(int msg_lev)
{
    switch (msg_lev) {
    case QV_MSGL_FATAL: return PL_LOG_FATAL;
    case QV_MSGL_ERR: return PL_LOG_ERR;
    case QV_MSGL_WARN:
    case QV_MSGL_INFO:
    case QV_MSGL_STATUS: return PL_LOG_WARN;
    case QV_MSGL_V: return PL_LOG_INFO;
    case QV_MSGL_DEBUG: return PL_LOG_DEBUG;
    case QV_MSGL_TRACE:
    case QV_MSGL_STATS: return PL_LOG_TRACE;
    default: return PL_LOG_NONE;
    }
}

int pl_log_to_msg_lev(enum pl_log_level level)
{
    switch (level) {
    case PL_LOG_NONE:
    case PL_LOG_FATAL: return QV_MSGL_FATAL;
    case PL_LOG_ERR: return QV_MSGL_ERR;
    case PL_LOG_WARN: return QV_MSGL_WARN;
    case PL_LOG_INFO: return QV_MSGL_V;
    case PL_LOG_DEBUG: return QV_MSGL_DEBUG;
    case PL_LOG_TRACE: return QV_MSGL_TRACE;
    }
    return QV_MSGL_TRACE;
}

pl_log qvpl_log_create(void *parent, struct qv_log *log)
{
    struct qv_log *child = qv_log_new(parent, log, "libplacebo");
    struct pl_log_params params = {};
    params.log_cb = log_cb;
    params.log_priv = child;
    params.log_level = msg_lev_to_pl_log(qv_msg_level(log));
    return pl_log_create(PL_API_VER, &params);
}

void qvpl_log_set_probing(pl_log log, bool probing)
{
    struct pl_log_params params = log->params;
    params.log_cb = probing ? log_cb_probing : log_cb;
    pl_log_update(log, &params);
}
