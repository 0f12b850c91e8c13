// "gpu-next": video output through libplacebo's renderer and frame queue.
// It needs a GPU context with a libplacebo GPU, log and swapchain; the
// engine's context list yields none, so it opens only on contexts that a
// test hands it (gpu_ctx_set_maker_for_test).
#include "video/out/gpu_next/vo_gpu_next.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "filters/hwdec_devices.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/out/vo_drivers.h"
#include "video/out/vo_internal.h"

namespace {

// The renderer's saved state is one cache object; the key changes with the
// libplacebo API so that another version never reads it.
constexpr uint64_t renderer_cache_key()
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char *s = "pl_renderer"; *s; s++)
        h = (h ^ (uint8_t)*s) * 0x100000001b3ull;
    return h ^ (uint64_t)PL_API_VER;
}

constexpr size_t kShaderCacheLimit = 134217728;

void load_hwdec_api(void *ctx, struct hwdec_imgfmt_request *params)
{
    vo_control(static_cast<struct vo *>(ctx), VO_CTRL_LOAD_HWDEC_API, params);
}

void init_caches(struct vo *vo)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    const struct gl_video_opts *opts = gpu_next_opts(p);
    if (opts->shader_cache &&
        cache_init(&p->shader_cache, p, p->log, p->global, "shader", kShaderCacheLimit, opts->shader_cache_dir)) {
        void *ta = ta_xnew_context(nullptr);
        struct bstr data = cache_load_obj(&p->shader_cache, ta, renderer_cache_key());
        if (data.len)
            pl_renderer_load(p->rr, data.start);
        ta_free(ta);
    }
    if (opts->icc_opts && opts->icc_opts->cache)
        gpu_next_log_unavailable(p->log, &p->unavailable, UNAVAIL_ICC_CACHE, "icc-cache");
}

void save_renderer_cache(struct vo_gpu_next_state *p)
{
    if (!p->shader_cache.dir || !p->rr)
        return;
    size_t size = pl_renderer_save(p->rr, nullptr);
    auto *data = static_cast<uint8_t *>(ta_xalloc_size(nullptr, size ? size : 1));
    pl_renderer_save(p->rr, data);
    cache_save_obj(&p->shader_cache, renderer_cache_key(), data, size);
    ta_free(data);
}

void destroy_osd_state(struct vo_gpu_next_state *p, struct gpu_next_osd *state)
{
    for (auto &e : state->entries)
        pl_tex_destroy(p->gpu, &e.tex);
}

void uninit(struct vo *vo)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    pl_queue_destroy(&p->queue);
    if (p->gpu) {
        destroy_osd_state(p, &p->osd_state);
        for (int i = 0; i < p->num_sub_tex; i++)
            pl_tex_destroy(p->gpu, &p->sub_tex[i]);
    }
    if (vo->hwdec_devs) {
        ra_hwdec_mapper_free(&p->hwdec_mapper);
        ra_hwdec_ctx_uninit(&p->hwdec_ctx);
        hwdec_devices_set_loader(vo->hwdec_devs, nullptr, nullptr);
        hwdec_devices_destroy(vo->hwdec_devs);
        vo->hwdec_devs = nullptr;
    }
    free_user_shaders(p);
    for (struct user_lut *slot : {&p->lut, &p->image_lut, &p->target_lut})
        free_lut(slot);
    free_icc(p);
    qv_assert(p->num_dr_buffers == 0);
    if (p->context)
        pthread_mutex_destroy(&p->dr_lock);
    save_renderer_cache(p);
    cache_uninit(&p->shader_cache);
    pl_renderer_destroy(&p->rr);
    ta_free(p->pars);
    p->pars = nullptr;
    p->ra_ctx = nullptr;
    p->pllog = nullptr;
    p->gpu = nullptr;
    p->sw = nullptr;
    gpu_ctx_destroy(&p->context);
}

int preinit(struct vo *vo)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    p->log = vo->log;
    p->global = vo->global;
    p->opts_cache = m_config_cache_alloc(p, vo->global, &gl_video_conf);
    p->next_opts_cache = m_config_cache_alloc(p, vo->global, &gl_next_conf);
    p->next_opts = *static_cast<const struct gl_next_opts *>(p->next_opts_cache->opts);
    p->video_eq = qv_csp_equalizer_create(p, vo->global);
    auto *ctx_opts = static_cast<struct ra_ctx_opts *>(qv_get_config_group(nullptr, vo->global, &ra_ctx_conf));
    ctx_opts->want_alpha = gpu_next_want_alpha(gpu_next_opts(p), &p->next_opts);
    p->context = gpu_ctx_create(vo, ctx_opts);
    ta_free(ctx_opts);
    if (!p->context) {
        uninit(vo);
        return -1;
    }
    p->ra_ctx = p->context->ra_ctx;
    p->pllog = p->context->pllog;
    p->gpu = p->context->gpu;
    p->sw = p->context->swapchain;
    p->hwdec_ctx = ra_hwdec_ctx{.log = p->log, .global = p->global, .ra_ctx = p->ra_ctx};
    vo->hwdec_devs = hwdec_devices_create();
    hwdec_devices_set_loader(vo->hwdec_devs, load_hwdec_api, vo);
    if (p->ra_ctx)
        ra_hwdec_ctx_init(&p->hwdec_ctx, vo->hwdec_devs, gpu_next_opts(p)->hwdec_interop, false);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    qv_assert(pthread_mutex_init(&p->dr_lock, &attr) == 0);
    pthread_mutexattr_destroy(&attr);
    p->rr = pl_renderer_create(p->pllog, p->gpu);
    p->queue = pl_queue_create(p->gpu);
    p->osd_fmt[SUBBITMAP_LIBASS] = pl_find_named_fmt(p->gpu, "r8");
    p->osd_fmt[SUBBITMAP_BGRA] = pl_find_named_fmt(p->gpu, "bgra8");
    p->osd_sync = 1;
    p->pars = ta_xnew(nullptr, struct gpu_next_pars);
    init_caches(vo);
    update_render_options(vo);
    return 0;
}

// The context's reconfigure hook; false: failed.
bool reconfig_context(struct vo *vo, struct vo_gpu_next_state *p)
{
    if (p->ra_ctx)
        return !p->ra_ctx->fns->reconfig || p->ra_ctx->fns->reconfig(p->ra_ctx);
    return !p->context->reconfig || p->context->reconfig(p->context, vo);
}

int reconfig(struct vo *vo, const struct qv_image_params *)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    if (!reconfig_context(vo, p))
        return -1;
    resize(vo);
    pthread_mutex_lock(&vo->params_mutex);
    vo->target_params = nullptr;
    pthread_mutex_unlock(&vo->params_mutex);
    return 0;
}

// Whether "image-lut" names another file or type than the loaded one.
bool image_lut_changed(struct vo_gpu_next_state *p)
{
    const char *want = p->next_opts.image_lut;
    if (!want || !want[0])
        return false;
    return !p->image_lut.path || strcmp(p->image_lut.path, want) != 0 || p->image_lut.type != p->next_opts.image_lut_type;
}

// The context's answer to a request it handles, with its events acted on.
int context_control(struct vo *vo, int request, void *data)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    if (!p->ra_ctx || !p->ra_ctx->fns->control)
        return VO_RES_NOT_IMPLEMENTED;
    int events = 0;
    int r = p->ra_ctx->fns->control(p->ra_ctx, &events, request, data);
    if ((events & VO_EVT_ICC_PROFILE_CHANGED) && update_auto_profile(vo, &events))
        vo->want_redraw = true;
    if (events & VO_EVT_RESIZE)
        resize(vo);
    if (events & VO_EVT_EXPOSE)
        vo->want_redraw = true;
    vo_event(vo, events);
    return r;
}

void copy_perf(const struct frame_perf *in, struct qv_frame_perf *out)
{
    qv_assert(in->count <= kPerfPasses);
    out->count = in->count;
    for (int i = 0; i < in->count; i++) {
        const struct pass_record *r = &in->passes[i];
        struct qv_pass_perf *o = &out->perf[i];
        qv_assert(r->num_samples <= 256);
        *o = qv_pass_perf{.last = r->last, .avg = r->average, .peak = r->peak, .samples = {},
                          .count = (uint64_t)r->num_samples};
        memcpy(o->samples, r->samples, sizeof(r->samples[0]) * r->num_samples);
        snprintf(out->desc[i], sizeof(out->desc[i]), "%s", r->desc);
    }
}

int control(struct vo *vo, int request, void *data)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    switch (request) {
    case VO_CTRL_RESET: p->want_reset = true; return VO_RES_TRUE;
    case VO_CTRL_PAUSE:
        if (p->is_interpolated)
            vo->want_redraw = true;
        return VO_RES_TRUE;
    case VO_CTRL_VIDEO_RECT_CHANGED: resize(vo); return VO_RES_TRUE;
    case VO_CTRL_LOAD_HWDEC_API:
        ra_hwdec_ctx_load_fmt(&p->hwdec_ctx, vo->hwdec_devs, static_cast<struct hwdec_imgfmt_request *>(data));
        return VO_RES_TRUE;
    case VO_CTRL_PERFORMANCE_DATA: {
        auto *perf = static_cast<struct perf_data *>(data);
        copy_perf(&p->perf_fresh, &perf->fresh);
        copy_perf(&p->perf_redraw, &perf->redraw);
        return VO_RES_TRUE;
    }
    case VO_CTRL_SCREENSHOT: video_screenshot(vo, static_cast<struct screenshot_request *>(data)); return VO_RES_TRUE;
    case VO_CTRL_UPDATE_RENDER_OPTS:
        // The options first, so that the context sees the new alpha wish.
        update_options(vo);
        if (p->ra_ctx) {
            p->ra_ctx->opts.want_alpha = gpu_next_want_alpha(gpu_next_opts(p), &p->next_opts);
            if (p->ra_ctx->fns->update_render_opts)
                p->ra_ctx->fns->update_render_opts(p->ra_ctx);
        }
        vo->want_redraw = true;
        if (image_lut_changed(p))
            p->want_reset = true;
        {
            int events = 0;
            update_auto_profile(vo, &events);
            vo_event(vo, events);
        }
        return VO_RES_TRUE;
    case VO_CTRL_CONTEXT_RECONFIG:
        if (reconfig_context(vo, p)) {
            resize(vo);
            pthread_mutex_lock(&vo->params_mutex);
            vo->target_params = nullptr;
            pthread_mutex_unlock(&vo->params_mutex);
        }
        return VO_RES_TRUE;
    default: return context_control(vo, request, data);
    }
}

void get_vsync(struct vo *vo, struct vo_vsync_info *info)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    struct ra_swapchain *sw = p->ra_ctx ? p->ra_ctx->swapchain : nullptr;
    if (sw && sw->fns->get_vsync)
        sw->fns->get_vsync(sw, info);
}

void wakeup(struct vo *vo)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    if (p->ra_ctx && p->ra_ctx->fns->wakeup)
        p->ra_ctx->fns->wakeup(p->ra_ctx);
}

void wait_events(struct vo *vo, int64_t until_ns)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    if (p->ra_ctx && p->ra_ctx->fns->wait_events)
        p->ra_ctx->fns->wait_events(p->ra_ctx, until_ns);
    else
        vo_wait_default(vo, until_ns);
}

} // namespace

void update_render_options(struct vo *vo)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    gpu_next_map_options(p->log, &p->unavailable, gpu_next_opts(p), &p->next_opts, p->pars);
    p->pars->params.info_callback = info_callback;
    p->pars->params.info_priv = vo;
    update_icc_options(p);
    p->pars->params.icc_params = &p->icc_params;
    update_user_shaders(p);
    vo_set_queue_params(vo, 0, gpu_next_frames_wanted(p->pars));
    if (gpu_next_opts(p)->tone_map_visualize)
        gpu_next_log_unavailable(p->log, &p->unavailable, UNAVAIL_VISUALIZE, "tone-mapping-visualize");
    if (gpu_next_opts(p)->user_shader_opts && gpu_next_opts(p)->user_shader_opts[0])
        gpu_next_log_unavailable(p->log, &p->unavailable, UNAVAIL_SHADER_OPTS, "glsl-shader-opts");
    QV_DBG(p->log, "Render options updated, resetting render state.\n");
    p->want_reset = true;
}

void update_options(struct vo *vo)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    bool changed = m_config_cache_update(p->opts_cache);
    if (m_config_cache_update(p->next_opts_cache)) {
        p->next_opts = *static_cast<const struct gl_next_opts *>(p->next_opts_cache->opts);
        changed = true;
    }
    if (changed)
        update_render_options(vo);
    update_lut(&p->lut, p->next_opts.lut, p, p->log, p->pllog, p->global);
    p->pars->params.lut = p->lut.lut;
    p->pars->params.lut_type = (enum pl_lut_type)p->next_opts.lut_type;
    struct qv_csp_params eq = qv_csp_params_neutral();
    qv_csp_equalizer_state_get(p->video_eq, &eq);
    struct pl_color_adjustment *adjust = &p->pars->color_adjustment;
    adjust->brightness = eq.brightness;
    adjust->contrast = eq.contrast;
    adjust->hue = eq.hue;
    adjust->saturation = eq.saturation;
    adjust->gamma = eq.gamma * gpu_next_opts(p)->gamma;
    p->output_levels = eq.levels_out;
    // This libplacebo has no options system to hand the pairs to.
    if (p->next_opts.raw_opts && p->next_opts.raw_opts[0])
        gpu_next_log_unavailable(p->log, &p->unavailable, UNAVAIL_RAW_OPTS, "libplacebo-opts");
}

void resize(struct vo *vo)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    struct qv_rect src, dst;
    struct osd_res osd;
    vo_get_src_dst_rects(vo, &src, &dst, &osd);
    if (vo->dwidth && vo->dheight) {
        gpu_ctx_resize(p->context, vo->dwidth, vo->dheight);
        vo->want_redraw = true;
    }
    bool same = src.x0 == p->src.x0 && src.y0 == p->src.y0 && src.x1 == p->src.x1 && src.y1 == p->src.y1 &&
                dst.x0 == p->dst.x0 && dst.y0 == p->dst.y0 && dst.x1 == p->dst.x1 && dst.y1 == p->dst.y1;
    if (!same || !osd_res_equals(osd, p->osd_res)) {
        p->osd_sync++;
        p->src = src;
        p->dst = dst;
        p->osd_res = osd;
    }
}

const struct vo_driver video_out_gpu_next = {
    .caps = VO_CAPS_ROTATE_90 | VO_CAPS_FILM_GRAIN | VO_CAPS_VFLIP,
    .name = "gpu-next",
    .description = "Video output based on libplacebo",
    .preinit = preinit,
    .query_format = query_format,
    .reconfig = reconfig,
    .control = control,
    .get_image_ts = get_image,
    .draw_frame = draw_frame,
    .flip_page = flip_page,
    .get_vsync = get_vsync,
    .wakeup = wakeup,
    .wait_events = wait_events,
    .uninit = uninit,
    .priv_size = sizeof(struct vo_gpu_next_state),
};
