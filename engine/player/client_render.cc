// The client registry's services for the render interface: handing the
// registered render context to the video output that opens on it, and
// closing that output on the core thread when the context goes away.
#include <pthread.h>

#include "misc/dispatch.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "player/play.h"
#include "video/out/render_context.h"

qov_render_context *qv_client_api_acquire_render_context(qv_client_api *api)
{
    pthread_mutex_lock(&api->lock);
    qov_render_context *ctx = (qov_render_context *)api->render_context;
    if (ctx && !qv_render_context_acquire(ctx))
        ctx = nullptr;
    pthread_mutex_unlock(&api->lock);
    return ctx;
}

// On the core thread: the render context is going away, so its video output
// closes; a video track that was playing on it fails with the output's error.
static void kill_video(void *data)
{
    QVContext *qvctx = (QVContext *)data;
    track *t = qvctx->vo_chain ? qvctx->vo_chain->track : nullptr;
    uninit_video_out(qvctx);
    if (t) {
        qvctx->play_error = QOV_ERROR_VO_INIT_FAILED;
        error_on_track(qvctx, t);
    }
}

void kill_video_async(qv_client_api *api)
{
    qv_dispatch_enqueue(api->qvctx->dispatch, kill_video, api->qvctx);
}
