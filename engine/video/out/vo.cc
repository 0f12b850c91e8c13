// Creation and destruction of a video output, the driver list walk, and the
// operations that run on the VO thread through its dispatch queue.
#include "video/out/vo.h"

#include <string.h>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "input/input.h"
#include "misc/dispatch.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "options/m_config_core.h"
#include "options/m_option_obj_settings.h"
#include "options/options.h"
#include "osdep/threads.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/out/vo_internal.h"

namespace {

void dispatch_wakeup(void *p)
{
    vo *v = (vo *)p;
    pthread_mutex_lock(&v->in->lock);
    vo_mark_wakeup_locked(v);
    pthread_mutex_unlock(&v->in->lock);
    // After the unlock, as with a queued frame: every asynchronous control
    // (the taskbar state changes with the position) comes through here.
    pthread_cond_broadcast(&v->in->wakeup);
}

void init_errorcheck_mutex(pthread_mutex_t *m)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    qv_assert(pthread_mutex_init(m, &attr) == 0);
    pthread_mutexattr_destroy(&attr);
}

void free_vo(vo *v)
{
    pthread_mutex_lock(&v->in->lock);
    vo_forget_frames_locked(v);
    pthread_mutex_unlock(&v->in->lock);
    pthread_mutex_destroy(&v->params_mutex);
    pthread_mutex_destroy(&v->in->lock);
    pthread_cond_destroy(&v->in->wakeup);
    ta_free(v);
}

vo *alloc_vo(bool probing, qov_global *global, vo_extra *extra, const m_obj_desc &desc, qv_log *parent)
{
    vo *v = ta_xnew(nullptr, vo);
    v->driver = (const vo_driver *)desc.p;
    v->log = qv_log_new(v, parent, desc.name);
    v->global = global;
    v->extra = *extra;
    v->input_ctx = extra->input_ctx;
    v->osd = extra->osd;
    v->encode_lavc_ctx = extra->encode_lavc_ctx;
    v->probing = probing;
    v->monitor_par = 1.0f;
    vo_internal *in = ta_xnew(v, vo_internal);
    v->in = in;
    init_errorcheck_mutex(&v->params_mutex);
    init_errorcheck_mutex(&in->lock);
    qv_cond_init(&in->wakeup);
    in->dispatch = qv_dispatch_create(v);
    qv_dispatch_set_wakeup_fn(in->dispatch, dispatch_wakeup, v);
    in->stats = stats_ctx_create(v, global, "vo");
    in->requested_frames = 1;
    in->estimated_vsync_jitter = -1;
    in->vsync_interval = 1;
    in->last_vsync_time = -1;
    in->vsync_samples = ta_xznew_array(v, int64_t, VO_MAX_VSYNC_SAMPLES);
    return v;
}

} // namespace

vo *vo_create(bool probing, qov_global *global, vo_extra *extra, const char *name)
{
    qv_assert(extra->wakeup_cb);
    qv_log *log = qv_log_new(nullptr, global->log, "vo");
    m_obj_desc desc;
    if (!m_obj_list_find(&desc, &qv_vo_obj_list, bstr0(name))) {
        QV_ERR(log, "Video output %s not found!\n", name);
        ta_free(log);
        return nullptr;
    }
    vo *v = alloc_vo(probing, global, extra, desc, log);
    ta_xsteal(v, log);
    // A transform an earlier output left would map the new window's mouse
    // positions with the old video rectangle.
    if (v->input_ctx)
        qv_input_set_mouse_transform(reinterpret_cast<qv_input_ctx *>(v->input_ctx), nullptr, nullptr);
    v->opts_cache = m_config_cache_alloc(nullptr, global, &vo_sub_opts);
    v->opts = (qv_vo_opts *)v->opts_cache->opts;
    if (v->driver->encode != !!v->encode_lavc_ctx)
        goto error;
    v->priv = m_config_group_from_desc(v, v->log, global, &desc);
    if (!v->priv)
        goto error;
    if (pthread_create(&v->in->thread, nullptr, vo_thread, v))
        goto error;
    if (qv_rendezvous(v, 0) < 0) {
        pthread_join(v->in->thread, nullptr);
        goto error;
    }
    return v;
error:
    ta_free(v->opts_cache);
    free_vo(v);
    return nullptr;
}

vo *init_best_video_out(qov_global *global, vo_extra *extra)
{
    m_config_cache *cache = m_config_cache_alloc(nullptr, global, &vo_sub_opts);
    m_obj_settings *list = ((qv_vo_opts *)cache->opts)->video_driver_list;
    vo *v = nullptr;
    bool autoprobe = !list || !list[0].name;
    for (int n = 0; list && list[n].name; n++) {
        if (!list[n].name[0]) {
            autoprobe = true;
            break;
        }
        bool last = !list[n + 1].name;
        v = vo_create(!last, global, extra, list[n].name);
        if (v)
            break;
    }
    if (autoprobe) {
        static const char *const probe_order[] = {"gpu-next", "gpu", "libqov"};
        for (int n = 0; !v && n < (int)QV_ARRAY_SIZE(probe_order); n++)
            v = vo_create(true, global, extra, probe_order[n]);
    }
    ta_free(cache);
    return v;
}

static void terminate_vo(void *p)
{
    vo *v = (vo *)p;
    pthread_mutex_lock(&v->in->lock);
    v->in->terminate = true;
    pthread_mutex_unlock(&v->in->lock);
}

void vo_destroy(vo *v)
{
    qv_dispatch_run(v->in->dispatch, terminate_vo, v);
    pthread_join(v->in->thread, nullptr);
    ta_free(v->opts_cache);
    free_vo(v);
}

void vo_update_opts(void *p)
{
    vo *v = (vo *)p;
    if (!m_config_cache_update(v->opts_cache))
        return;
    pthread_mutex_lock(&v->in->lock);
    v->in->timing_offset = (int64_t)(v->opts->timing_offset * 1e9);
    pthread_mutex_unlock(&v->in->lock);
    v->driver->control(v, VO_CTRL_VO_OPTS_CHANGED, nullptr);
    v->driver->control(v, VO_CTRL_VIDEO_RECT_CHANGED, nullptr);
}

namespace {

struct reconfig_args {
    vo *v;
    qv_image *img;
    int result;
};

void warn_unsupported_transforms(vo *v, const qv_image_params *p)
{
    int rot = p->rotate;
    if (rot && (rot % 90 || !(v->driver->caps & VO_CAPS_ROTATE_90)))
        QV_WARN(v->log, "Video is flagged as rotated by %d degrees, but the video output does not support this.\n",
                rot);
    if (p->vflip && !(v->driver->caps & VO_CAPS_VFLIP))
        QV_WARN(v->log, "Video is flagged as vertically flipped, but the video output does not support this.\n");
}

void run_reconfig(void *p)
{
    reconfig_args *a = (reconfig_args *)p;
    vo *v = a->v;
    qv_image_params *params = &a->img->params;
    char buf[256];
    QV_VERBOSE(v->log, "reconfig to %s\n", qv_image_params_to_str_buf(buf, sizeof(buf), params));
    vo_update_opts(v);
    qv_image_params_get_dsize(params, &v->dwidth, &v->dheight);
    pthread_mutex_lock(&v->params_mutex);
    ta_free(v->params);
    v->params = (qv_image_params *)ta_xmemdup(v, params, sizeof(*params));
    v->has_peak_detect_values = false;
    pthread_mutex_unlock(&v->params_mutex);
    a->result = v->driver->reconfig2 ? v->driver->reconfig2(v, a->img) : v->driver->reconfig(v, params);
    v->config_ok = a->result >= 0;
    if (v->config_ok) {
        warn_unsupported_transforms(v, params);
    } else {
        pthread_mutex_lock(&v->params_mutex);
        ta_free(v->params);
        v->params = nullptr;
        pthread_mutex_unlock(&v->params_mutex);
    }
    pthread_mutex_lock(&v->in->lock);
    ta_free(v->in->current_frame);
    v->in->current_frame = nullptr;
    vo_forget_frames_locked(v);
    vo_reset_vsync_timing_locked(v);
    pthread_mutex_unlock(&v->in->lock);
    vo_update_display_fps(v);
}

} // namespace

int vo_reconfig2(vo *v, qv_image *img)
{
    reconfig_args a = {v, img, -1};
    qv_dispatch_run(v->in->dispatch, run_reconfig, &a);
    return a.result;
}

int vo_reconfig(vo *v, const qv_image_params *params)
{
    qv_image img = {};
    img.params = *params;
    img.w = params->w;
    img.h = params->h;
    img.imgfmt = params->imgfmt;
    return vo_reconfig2(v, &img);
}
