// The log-message subscription of a client handle.
#include <string.h>

#include "common/msg.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "common/global.h"
#include "ta/ta.h"

static void msg_wakeup(void *p)
{
    qv_client_wakeup((qov_handle *)p);
}

// The level of a level name, 9 for "terminal-default"; -1 for others.
static int find_level(const char *name)
{
    if (strcmp(name, "terminal-default") == 0)
        return QV_LOG_BUFFER_LEVEL_TERMINAL;
    for (int n = 0; n <= QV_MSGL_MAX; n++) {
        if (strcmp(name, qv_log_levels[n]) == 0)
            return n;
    }
    return -1;
}

int qov_request_log_messages(qov_handle *ctx, const char *min_level)
{
    bstr text = bstr0(min_level);
    bool silent = bstr_eatstart0(&text, "silent:");
    int level = find_level((const char *)text.start);
    if (level < 0 && strcmp(min_level, "no") != 0)
        return QOV_ERROR_INVALID_PARAMETER;
    pthread_mutex_lock(&ctx->lock);
    if (level < 0 || level != ctx->log_buffer_level || !ctx->messages) {
        qv_msg_log_buffer_destroy(ctx->messages);
        ctx->messages = nullptr;
    }
    if (level >= 0) {
        if (!ctx->messages) {
            int size = level >= QV_MSGL_V ? 10000 : 1000;
            ctx->messages = qv_msg_log_buffer_new(ctx->qvctx->global, size, level, msg_wakeup, ctx);
            ctx->log_buffer_level = level;
        }
        qv_msg_log_buffer_set_silent(ctx->messages, silent);
    }
    pthread_mutex_unlock(&ctx->lock);
    qv_client_wakeup(ctx);
    return 0;
}

// The client level numbers by engine level.
static const int qov_log_levels[] = {10, 20, 30, 40, 0, 50, 60, 70, 0};

bool qv_client_gen_log_message(qov_handle *ctx)
{
    if (!ctx->messages)
        return false;
    qv_log_buffer_entry *msg = qv_msg_log_buffer_read(ctx->messages);
    if (!msg)
        return false;
    qov_event_log_message *cmsg = ta_xnew(nullptr, qov_event_log_message);
    ta_set_parent(msg, cmsg);
    *cmsg = (qov_event_log_message){
        .prefix = msg->prefix,
        .level = qv_log_levels[msg->level],
        .text = msg->text,
        .log_level = (qov_log_level)qov_log_levels[msg->level],
    };
    ctx->cur_event = qv_make_event(QOV_EVENT_LOG_MESSAGE, 0, 0, cmsg);
    return true;
}
