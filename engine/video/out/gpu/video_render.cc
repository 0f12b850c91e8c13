// Drawing one frame onto a target: clearing, the cached redraw, temporal
// interpolation of display-synced frames, the OSD and broken frames.
#include <math.h>

#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "video/image.h"
#include "video/out/gpu/video_private.h"
#include "video/out/gpu/video_shaders_scaling.h"
#include "video/out/vo.h"

// The tap counts the temporal scaler may take.
static const int tscale_sizes[] = {2, 4, 6, 8, 0};

static int surface_wrap(int id)
{
    id = id % SURFACES_MAX;
    return id < 0 ? id + SURFACES_MAX : id;
}

static void check_option_changes(struct gl_video *p)
{
    if (m_config_cache_update(p->opts_cache))
        reinit_from_options(p);
    if (qv_csp_equalizer_state_changed(p->video_eq))
        p->output_tex_valid = false;
}

static void bind_interpolation_sources(struct gl_video *p, int base, int size)
{
    for (int i = 0; i < size; i++) {
        struct pass_image img = image_wrap(p->surfaces[surface_wrap(base + i)].tex, PLANE_RGB, p->components);
        int id = add_pass_image(p, img);
        qv_assert(id == i);
    }
}

// Mix of the two frames around the vsync; false when the queue cannot give
// a valid pair.
static double interpolation_mix(struct gl_video *p, struct vo_frame *t, int *base)
{
    double mix = t->vsync_offset / t->ideal_frame_duration;
    if (mix < 0.0) {
        int prev = surface_wrap(*base - 1);
        if (p->surfaces[prev].id != 0 && p->surfaces[prev].id < p->surfaces[*base].id) {
            mix += 1.0;
            *base = prev;
        } else {
            mix = 0.0;
        }
    }
    if (p->opts.scaler[SCALER_TSCALE].kernel.function == FILTER_OVERSAMPLE) {
        float threshold = p->opts.scaler[SCALER_TSCALE].kernel.params[0];
        if (isnan(threshold))
            threshold = 0;
        mix = (1 - mix) / (t->vsync_interval / t->ideal_frame_duration);
        mix = mix <= 0 + threshold ? 0 : mix;
        mix = mix >= 1 - threshold ? 1 : mix;
        mix = 1 - mix;
    }
    return mix;
}

// Prepares the temporal scaler; the number of frames it blends (2 for
// oversample and linear, which have no kernel).
static int prepare_tscale(struct gl_video *p)
{
    struct scaler *tscale = &p->scaler[SCALER_TSCALE];
    reinit_scaler(p->ra, &p->opts.scaler[SCALER_SCALE], tscale, &p->opts.scaler[SCALER_TSCALE], 1.0,
                  tscale_sizes);
    if (!tscale->kernel)
        return 2;
    // Polar kernels were replaced by "linear" when the options were applied.
    qv_assert(!tscale->kernel->polar);
    return tscale->kernel->size;
}

// The blend of the bound frames at `mix` between the frame on screen and
// the next: a linear mix of two, or the kernel's weights over all of them.
static void blend_frames(struct gl_video *p, double mix)
{
    struct scaler *tscale = &p->scaler[SCALER_TSCALE];
    gl_sc_uniform_dynamic(p->sc);
    if (!tscale->kernel) {
        gl_sc_uniform_f(p->sc, "inter_coeff", mix);
        gl_sc_add(p->sc, "color = mix(texture(texture0, texcoord0), texture(texture1, texcoord1), inter_coeff);\n");
    } else {
        gl_sc_uniform_f(p->sc, "fcoord", mix);
        pass_sample_separated_gen(p->sc, tscale, 0, 0);
    }
}

static bool fill_queue(struct gl_video *p, struct vo_frame *t, int base, int flags, bool *is_new)
{
    for (int i = 0; i < t->num_frames; i++) {
        if (surface_wrap(p->surface_idx + 1) == base - 1)
            break;
        struct qv_image *f = t->frames[i];
        uint64_t f_id = t->frame_id + i;
        if (!qv_image_params_static_equal(&f->params, &p->real_image_params))
            continue;
        if (f_id > p->surfaces[p->surface_idx].id) {
            int dst = surface_wrap(p->surface_idx + 1);
            if (!update_surface(p, f, f_id, &p->surfaces[dst], flags))
                return false;
            p->surface_idx = dst;
            *is_new = true;
        }
    }
    return true;
}

static void gl_video_interpolate_frame(struct gl_video *p, struct vo_frame *t, const struct ra_fbo *fbo,
                                       int flags)
{
    bool is_new = false;
    if (t->still)
        reset_interpolation_queue(p);
    if (p->surfaces[p->surface_now].id == 0) {
        struct surface *now = &p->surfaces[p->surface_now];
        if (!update_surface(p, t->current, t->frame_id, now, flags))
            return;
        p->surface_idx = p->surface_now;
        is_new = true;
    }
    if (t->current) {
        while (true) {
            int next = surface_wrap(p->surface_now + 1);
            if (p->surfaces[next].id && p->surfaces[next].id > p->surfaces[p->surface_now].id &&
                p->surfaces[p->surface_now].id < (uint64_t)t->frame_id)
                p->surface_now = next;
            else
                break;
        }
    }
    int size = prepare_tscale(p);
    int radius = size / 2;
    int base = surface_wrap(p->surface_now - radius + 1);
    int end = surface_wrap(p->surface_now + radius);
    qv_assert(surface_wrap(base + size - 1) == end);
    if (!fill_queue(p, t, base, flags, &is_new))
        return;
    bool valid = true;
    for (int i = base, next; i != end; i = next) {
        next = surface_wrap(i + 1);
        if (!p->surfaces[i].id || !p->surfaces[next].id) {
            valid = false;
        } else if (p->surfaces[next].id < p->surfaces[i].id) {
            valid = false;
            QV_DBG(p->log, "interpolation queue underrun\n");
        }
    }
    p->osd_pts = p->surfaces[p->surface_now].pts;
    if (!is_new)
        pass_info_reset(p, true);
    pass_describe(p, "interpolation");
    if (valid && !t->still) {
        double mix = interpolation_mix(p, t, &base);
        blend_frames(p, mix);
        bind_interpolation_sources(p, base, size);
        QV_TRACE(p->log, "inter frame dur: %f vsync: %f, mix: %f\n", t->ideal_frame_duration, t->vsync_interval,
                 mix);
        p->is_interpolated = true;
    } else {
        pass_read_tex(p, p->surfaces[p->surface_now].tex, p->components);
        p->is_interpolated = false;
    }
    pass_draw_to_screen(p, fbo, flags);
    p->frames_drawn += 1;
}

static bool want_interpolation(struct gl_video *p, struct vo_frame *frame)
{
    if (!p->opts.interpolation || !frame->display_synced || (p->frames_drawn == 0 && frame->still))
        return false;
    return !(fabs(frame->ideal_frame_duration / frame->vsync_interval - 1.0) < p->opts.interpolation_threshold);
}

static void render_cached_or_direct(struct gl_video *p, struct vo_frame *frame, const struct ra_fbo *fbo,
                                    int flags)
{
    bool is_new = frame->frame_id != (int64_t)p->image.id;
    if (frame->still && p->opts.blend_subs)
        is_new = true;
    if (is_new || !p->output_tex_valid) {
        p->output_tex_valid = false;
        pass_info_reset(p, !is_new);
        if (!pass_render_frame(p, frame->current, frame->frame_id, flags))
            return;
        struct ra_fbo dest_fbo = *fbo;
        bool repeats = frame->num_vsyncs > 1 && frame->display_synced;
        if ((repeats || frame->still) && !p->dumb_mode && (p->ra->caps & RA_CAP_BLIT) && fbo->tex->params.blit_dst) {
            const struct ra_format *fmt = fbo->tex->params.format;
            if (fmt->dummy_format)
                fmt = p->fbo_format;
            bool ok = ra_tex_resize(p->ra, p->log, &p->output_tex, fbo->tex->params.w, fbo->tex->params.h, fmt);
            if (ok) {
                dest_fbo = ra_fbo{.tex = p->output_tex, .color_space = fbo->color_space};
                p->output_tex_valid = true;
            }
        }
        pass_draw_to_screen(p, &dest_fbo, flags);
    }
    if (p->output_tex_valid && fbo->tex->params.blit_dst) {
        pass_info_reset(p, true);
        pass_describe(p, "redraw cached frame");
        struct qv_rect src = p->dst_rect;
        struct qv_rect dst = src;
        if (fbo->flip) {
            dst.y0 = fbo->tex->params.h - src.y0;
            dst.y1 = fbo->tex->params.h - src.y1;
        }
        timer_pool_start(p->blit_timer);
        p->ra->fns->blit(p->ra, fbo->tex, p->output_tex, &dst, &src);
        timer_pool_stop(p->blit_timer);
        struct qv_pass_perf perf = timer_pool_measure(p->blit_timer);
        pass_record(p, &perf);
    }
}

static void draw_frame_osd(struct gl_video *p, bool has_frame, const struct ra_fbo *fbo, int flags)
{
    if (!p->osd || !(flags & (RENDER_FRAME_SUBS | RENDER_FRAME_OSD)))
        return;
    if (!has_frame)
        pass_info_reset(p, true);
    int osd_flags = p->opts.blend_subs ? OSD_DRAW_OSD_ONLY : 0;
    if (!(flags & RENDER_FRAME_SUBS))
        osd_flags |= OSD_DRAW_OSD_ONLY;
    if (!(flags & RENDER_FRAME_OSD))
        osd_flags |= OSD_DRAW_SUB_ONLY;
    pass_draw_osd(p, osd_flags, flags, p->osd_pts, p->osd_rect, fbo, true);
    debug_marker(p, "after OSD rendering");
}

static void trace_passes(struct gl_video *p)
{
    if (!p->pass)
        return;
    for (int n = 0; n < PASS_INFO_MAX; n++) {
        struct pass_stats *s = &p->pass[n];
        if (!s->desc.len)
            break;
        QV_TRACE(p->log, "pass '%.*s': last %dus avg %dus peak %dus\n", BSTR_P(s->desc),
                 (int)(s->perf.last / 1000), (int)(s->perf.avg / 1000), (int)(s->perf.peak / 1000));
    }
}

void gl_video_render_frame(struct gl_video *p, struct vo_frame *frame, const struct ra_fbo *fbo, int flags)
{
    check_option_changes(p);
    hooks_frame_reset(p);
    p->broken_frame = false;
    bool has_frame = !!frame->current;
    struct m_color c = p->clear_color;
    float clear[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    for (int n = 0; n < 3; n++)
        clear[n] *= clear[3];
    struct qv_rect target_rc = {0, 0, fbo->tex->params.w, fbo->tex->params.h};
    p->ra->fns->clear(p->ra, fbo->tex, clear, &target_rc);
    if (has_frame) {
        if (want_interpolation(p, frame))
            gl_video_interpolate_frame(p, frame, fbo, flags);
        else
            render_cached_or_direct(p, frame, fbo, flags);
    }
    debug_marker(p, "after video rendering");
    draw_frame_osd(p, has_frame, fbo, flags);
    p->broken_frame |= gl_sc_error_state(p->sc);
    if (p->broken_frame) {
        float blue[4] = {0.0f, 0.05f, 0.5f, 1.0f};
        p->ra->fns->clear(p->ra, fbo->tex, blue, &target_rc);
    }
    p->frames_rendered++;
    trace_passes(p);
}

int gl_video_queue_size(struct gl_video *p)
{
    check_option_changes(p);
    if (!p->opts.interpolation)
        return 1;
    // Oversample and linear need the current frame and two more; a kernel
    // as many as its radius reaches into the future, and two more.
    double radius = scaler_kernel_radius(&p->opts.scaler[SCALER_TSCALE]);
    return radius > 0 ? (int)ceil(radius) + 2 : 3;
}

void gl_video_configure_queue(struct gl_video *p, struct vo *vo)
{
    vo_set_queue_params(vo, 0, gl_video_queue_size(p));
}
