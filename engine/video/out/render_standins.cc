// STAND-INS for pieces of the client interface, the playback core and the
// desktop front end that the render context calls but this build does not
// have yet. Each is a weak definition, so the real one
// replaces it when it lands; remove them then.
#include <pthread.h>

#include "player/client_internal.h"
#include "qov/client.h"
#include "video/out/render_context.h"
#include "video/out/render_standins.h"

namespace {

pthread_mutex_t kill_hook_lock = PTHREAD_MUTEX_INITIALIZER;
void (*kill_hook)(void *ctx);
void *kill_hook_ctx;

} // namespace

// STAND-IN: the client registry's acquisition of its render context.
__attribute__((weak)) qov_render_context *qv_client_api_acquire_render_context(qv_client_api *api)
{
    pthread_mutex_lock(&api->lock);
    qov_render_context *ctx = (qov_render_context *)api->render_context;
    if (ctx && !qv_render_context_acquire(ctx))
        ctx = nullptr;
    pthread_mutex_unlock(&api->lock);
    return ctx;
}

// STAND-IN: the core has no video chain yet; whoever created the "libqov"
// VO closes it through the hook it set.
__attribute__((weak)) void kill_video_async(qv_client_api *)
{
    pthread_mutex_lock(&kill_hook_lock);
    void (*fn)(void *) = kill_hook;
    void *ctx = kill_hook_ctx;
    pthread_mutex_unlock(&kill_hook_lock);
    if (fn)
        fn(ctx);
}

void qv_kill_video_stand_in_set(void (*fn)(void *ctx), void *ctx)
{
    pthread_mutex_lock(&kill_hook_lock);
    kill_hook = fn;
    kill_hook_ctx = ctx;
    pthread_mutex_unlock(&kill_hook_lock);
}

// STAND-IN: the front end creates no windowed back end in library mode.
__attribute__((weak)) void cocoa_init_cocoa_cb(void) {}
