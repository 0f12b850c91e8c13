// The abort list: abortable operations (asynchronous commands, opens) that
// end with playback of a file, their owner's request or the player's end.
#include <string.h>

#include "common/common.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "osdep/threads.h"
#include "player/core.h"
#include "ta/ta.h"

void qv_abort_add(QVContext *qvctx, qv_abort_entry *abort)
{
    pthread_mutex_lock(&qvctx->abort_lock);
    qv_assert(!abort->cancel);
    abort->cancel = qv_cancel_new(nullptr);
    QV_TARRAY_APPEND(qvctx, qvctx->abort_list, qvctx->num_abort_list, abort);
    qv_abort_recheck_locked(qvctx, abort);
    pthread_mutex_unlock(&qvctx->abort_lock);
}

void qv_abort_remove(QVContext *qvctx, qv_abort_entry *abort)
{
    pthread_mutex_lock(&qvctx->abort_lock);
    int index = -1;
    for (int n = 0; n < qvctx->num_abort_list; n++) {
        if (qvctx->abort_list[n] == abort)
            index = n;
    }
    qv_assert(index >= 0);
    memmove(&qvctx->abort_list[index], &qvctx->abort_list[index + 1],
            (qvctx->num_abort_list - index - 1) * sizeof(abort));
    qvctx->num_abort_list--;
    ta_free(abort->cancel);
    abort->cancel = nullptr;
    pthread_mutex_unlock(&qvctx->abort_lock);
}

void qv_abort_recheck_locked(QVContext *qvctx, qv_abort_entry *abort)
{
    if ((abort->coupled_to_playback && qv_cancel_test(qvctx->playback_abort)) || qvctx->abort_all)
        qv_abort_trigger_locked(qvctx, abort);
}

void qv_abort_trigger_locked(QVContext *qvctx, qv_abort_entry *abort)
{
    (void)qvctx;
    qv_cancel_trigger(abort->cancel);
}

void qv_abort_playback_async(QVContext *qvctx)
{
    qv_cancel_trigger(qvctx->playback_abort);
    pthread_mutex_lock(&qvctx->abort_lock);
    for (int n = 0; n < qvctx->num_abort_list; n++) {
        if (qvctx->abort_list[n]->coupled_to_playback)
            qv_abort_trigger_locked(qvctx, qvctx->abort_list[n]);
    }
    pthread_mutex_unlock(&qvctx->abort_lock);
}
