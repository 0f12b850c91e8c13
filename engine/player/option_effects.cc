// The option change callback and the deferral queue: changes from
// configuration files and deferred property writes wait for the core loop,
// coalesced per option and per change flags.
#include <string.h>

#include "options/m_config_frontend.h"
#include "options/options.h"
#include "player/command.h"
#include "player/core.h"
#include "player/option_effects.h"
#include "player/osd_feedback.h"
#include "ta/ta.h"

static void queue_callback(QVContext *qvctx, qv_option_callback cb)
{
    qv_option_callback *q = qvctx->option_callbacks;
    int num = qvctx->num_option_callbacks;
    for (int n = 0; n < num; n++) {
        bool same_option = cb.co && q[n].co && q[n].co->data == cb.co->data;
        bool same_flags = cb.flags && q[n].flags == cb.flags;
        if (same_option || same_flags) {
            memmove(&q[n], &q[n + 1], (num - n - 1) * sizeof(q[0]));
            q[num - 1] = cb;
            return;
        }
    }
    QV_TARRAY_APPEND(qvctx, qvctx->option_callbacks, qvctx->num_option_callbacks, cb);
}

void qv_option_change_callback(void *ctx, m_config_option *co, int flags, bool self_update)
{
    QVContext *qvctx = (QVContext *)ctx;
    if (co) {
        qv_notify_property(qvctx, co->name);
        if (strcmp(co->name, "force-media-title") == 0) {
            qv_osd_force_update(qvctx);
            qv_notify(qvctx, PLAYER_EVENT_METADATA_UPDATE, nullptr);
        }
    }
    if (self_update)
        return;
    qv_option_callback cb = {.co = co, .flags = flags};
    if (co && !(co->marks & M_CFG_MARK_DEFERRED)) {
        qv_option_run_callback(qvctx, cb);
        return;
    }
    queue_callback(qvctx, cb);
    qv_wakeup_core(qvctx);
}

void qv_run_queued_option_callbacks(QVContext *qvctx)
{
    // Side effects may queue more; those run in the next pass.
    while (qvctx->num_option_callbacks) {
        qv_option_callback cb = qvctx->option_callbacks[0];
        qvctx->num_option_callbacks -= 1;
        memmove(&qvctx->option_callbacks[0], &qvctx->option_callbacks[1],
                qvctx->num_option_callbacks * sizeof(cb));
        qv_option_run_callback(qvctx, cb);
    }
}
