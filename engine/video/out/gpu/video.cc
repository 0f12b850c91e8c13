// The renderer object: creation, option re-reading, configuration for a new
// image format, geometry, the small setters and destruction.
#include "video/out/gpu/video.h"

#include <math.h>
#include <stdarg.h>
#include <string.h>

#include "common/global.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/out/gpu/video_private.h"
#include "video/out/vo.h"

// Colour management without an ICC library: an empty context that never has
// a profile.
struct gl_lcms {
    char unused;
};

static struct gl_lcms *gl_lcms_init(void *ta_parent)
{
    return ta_xnew(ta_parent, struct gl_lcms);
}

static bool gl_lcms_has_profile(struct gl_lcms *) { return false; }

static bool effective_dscale_bilinear(const struct gl_video_opts *o)
{
    int d = o->scaler[SCALER_DSCALE].kernel.function;
    if (d == FILTER_INHERIT)
        d = o->scaler[SCALER_SCALE].kernel.function;
    return d == FILTER_BILINEAR;
}

static void warn_once_per_options(struct gl_video *p)
{
    struct qv_vo_opts *vo_opts = (struct qv_vo_opts *)qv_get_config_group(nullptr, p->global, &vo_sub_opts);
    if (p->opts.interpolation && vo_opts->video_sync == 0 && !p->dsi_warned) {
        QV_WARN(p->log, "Interpolation now requires enabling display-sync mode.\n"
                        "E.g.: --video-sync=display-resample\n");
        p->dsi_warned = true;
    }
    ta_free(vo_opts);
    if (p->opts.correct_downscaling && effective_dscale_bilinear(&p->opts) && !p->correct_downscaling_warned) {
        QV_WARN(p->log, "correct-downscaling requires non-bilinear scaler.\n");
        p->correct_downscaling_warned = true;
    }
}

void reinit_from_options(struct gl_video *p)
{
    p->use_lut_3d = gl_lcms_has_profile(p->cms);
    p->opts = *(struct gl_video_opts *)p->opts_cache->opts;
    if (!p->force_clear_color)
        p->clear_color = p->opts.background_color;
    check_gl_features(p);
    uninit_rendering(p);
    if (p->opts.shader_cache)
        gl_sc_set_cache_dir(p->sc, p->opts.shader_cache_dir);
    p->ra->use_pbo = p->opts.pbo;
    gl_video_setup_hooks(p);
    qvgl_osd_destroy(p->osd);
    p->osd = p->osd_state ? qvgl_osd_init(p->ra, p->log, p->osd_state) : nullptr;
    warn_once_per_options(p);
}

struct gl_video *gl_video_init(struct ra *ra, struct qv_log *log, struct qov_global *g)
{
    auto *p = ta_xnew(nullptr, struct gl_video);
    *p = gl_video{};
    p->ra = ra;
    p->global = g;
    p->log = log;
    p->opts_cache = m_config_cache_alloc(p, g, &gl_video_conf);
    p->sc = gl_sc_create(ra, g, log);
    p->video_eq = qv_csp_equalizer_create(p, g);
    p->opts = *(struct gl_video_opts *)p->opts_cache->opts;
    p->cms = gl_lcms_init(p);
    av_lfg_init(&p->lfg, 1);
    for (int n = 0; n < SCALER_COUNT; n++)
        p->scaler[n].index = n;
    struct ra_renderpass_input position = {.name = "position", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1};
    QV_TARRAY_APPEND(p, p->vao, p->vao_len, position);
    if (ra->fns->debug_marker)
        ra->fns->debug_marker(ra, "before init_gl");
    p->upload_timer = timer_pool_create(ra);
    p->blit_timer = timer_pool_create(ra);
    p->osd_timer = timer_pool_create(ra);
    if (ra->fns->debug_marker)
        ra->fns->debug_marker(ra, "after init_gl");
    ra_dump_tex_formats(ra, QV_MSGL_DEBUG);
    ra_dump_img_formats(ra, QV_MSGL_DEBUG);
    p->pass = p->pass_fresh;
    reinit_from_options(p);
    return p;
}

void reset_interpolation_queue(struct gl_video *p)
{
    for (int n = 0; n < SURFACES_MAX; n++) {
        p->surfaces[n].id = 0;
        p->surfaces[n].pts = QV_NOPTS_VALUE;
    }
    p->surface_idx = 0;
    p->surface_now = 0;
    p->frames_drawn = 0;
    p->output_tex_valid = false;
}

void gl_video_reset(struct gl_video *p)
{
    reset_interpolation_queue(p);
}

void unref_current_image(struct gl_video *p)
{
    struct video_image *vimg = &p->image;
    if (vimg->hwdec_mapped)
        hwdec_unmap_current(p);
    vimg->id = 0;
    qv_image_unrefp(&vimg->mpi);
    dr_collect_fences(p, false);
}

static void uninit_video(struct gl_video *p)
{
    uninit_rendering(p);
    unref_current_image(p);
    for (int n = 0; n < 4; n++)
        ra_tex_free(p->ra, &p->image.planes[n].tex);
    p->image = video_image{};
    p->real_image_params = qv_image_params{};
    p->image_params = qv_image_params{};
    p->hwdec_active = false;
    ra_hwdec_mapper_free(&p->hwdec_mapper);
}

static void setup_color_swizzle(struct gl_video *p)
{
    const struct ra_imgfmt_desc *desc = &p->ra_format;
    int pos[4] = {0, 0, 0, 0};
    int counted = 0;
    for (int n = 0; n < desc->num_planes; n++) {
        for (int i = 0; i < 4; i++) {
            int c = desc->components[n][i];
            if (!c)
                continue;
            if (c >= 1 && c <= 4 && counted < 4)
                pos[c - 1] = counted;
            counted++;
        }
    }
    for (int c = 0; c < 4; c++)
        p->color_swizzle[c] = "rgba"[pos[c]];
    p->color_swizzle[4] = '\0';
}

static void init_plane_textures(struct gl_video *p)
{
    struct qv_image layout = {};
    qv_image_set_params(&layout, &p->image_params);
    for (int n = 0; n < p->plane_count; n++) {
        struct plane_texture *plane = &p->image.planes[n];
        const struct ra_format *format = p->ra_format.planes[n];
        plane->w = qv_image_plane_w(&layout, n);
        plane->h = qv_image_plane_h(&layout, n);
        struct ra_tex_params params = {.dimensions = 2, .w = plane->w + p->opts.tex_pad_x,
                                       .h = plane->h + p->opts.tex_pad_y, .d = 1, .format = format,
                                       .render_src = true, .host_mutable = true,
                                       .src_linear = format->linear_filter,
                                       .non_normalized = p->opts.use_rectangle};
        QV_VERBOSE(p->log, "Texture for plane %d: %dx%d\n", n, params.w, params.h);
        plane->tex = ra_tex_create(p->ra, &params);
        p->use_integer_conversion |= format->ctype == RA_CTYPE_UINT;
    }
}

static void init_video(struct gl_video *p)
{
    p->use_integer_conversion = false;
    p->hwdec_active = qv_imgfmt_get_desc(p->image_params.imgfmt).flags & QV_FMTFLAG_HW;
    // Without an interop or a mapper, hardware frames are shown as broken.
    if (p->hwdec_active)
        hwdec_create_mapper(p);
    p->ra_format = ra_imgfmt_desc{};
    ra_get_imgfmt_desc(p->ra, p->image_params.imgfmt, &p->ra_format);
    p->plane_count = p->ra_format.num_planes;
    p->has_alpha = false;
    p->is_gray = true;
    for (int n = 0; n < p->ra_format.num_planes; n++) {
        for (int i = 0; i < 4; i++) {
            int c = p->ra_format.components[n][i];
            p->has_alpha |= c == 4;
            if (c)
                p->is_gray &= c == 1 || c == 4;
        }
    }
    setup_color_swizzle(p);
    qv_image_params_restore_dovi_mapping(&p->image_params);
    qv_image_params_guess_csp(&p->image_params);
    av_lfg_init(&p->lfg, 1);
    if (p->ra->fns->debug_marker)
        p->ra->fns->debug_marker(p->ra, "before video texture creation");
    if (!p->hwdec_active)
        init_plane_textures(p);
    if (p->ra->fns->debug_marker)
        p->ra->fns->debug_marker(p->ra, "after video texture creation");
    check_gl_features(p);
    gl_video_setup_hooks(p);
}

void gl_video_config(struct gl_video *p, const struct qv_image_params *params)
{
    unref_current_image(p);
    if (!qv_image_params_static_equal(&p->real_image_params, params)) {
        uninit_video(p);
        p->real_image_params = *params;
        p->image_params = *params;
        if (params->imgfmt)
            init_video(p);
    }
    reset_interpolation_queue(p);
}

void gl_video_set_osd_source(struct gl_video *p, struct osd_state *osd)
{
    qvgl_osd_destroy(p->osd);
    p->osd = nullptr;
    p->osd_state = osd;
    reinit_from_options(p);
}

void gl_video_resize(struct gl_video *p, const struct qv_rect *src, const struct qv_rect *dst,
                     const struct osd_res *osd)
{
    if (qv_rect_equals(&p->src_rect, src) && qv_rect_equals(&p->dst_rect, dst) &&
        osd_res_equals(p->osd_rect, *osd))
        return;
    p->src_rect = *src;
    p->dst_rect = *dst;
    p->osd_rect = *osd;
    reset_interpolation_queue(p);
    if (p->osd)
        qvgl_osd_resize(p->osd, p->osd_rect, p->image_params.stereo3d);
}

void gl_video_set_fb_depth(struct gl_video *p, int fb_depth) { p->fb_depth = fb_depth; }
void gl_video_set_osd_pts(struct gl_video *p, double pts) { p->osd_pts = pts; }

bool gl_video_check_osd_change(struct gl_video *p, const struct osd_res *res, double pts)
{
    struct osd_res r = *res;
    return p->osd ? qvgl_osd_check_change(p->osd, &r, pts) : false;
}

void gl_video_set_clear_color(struct gl_video *p, struct m_color color)
{
    p->clear_color = color;
    p->force_clear_color = true;
}

// No profile is ever accepted, so the options are never re-read for one;
// the profile's data, handed over by the caller, is freed.
void gl_video_set_icc_profile(struct gl_video *, struct bstr icc_data)
{
    ta_free(icc_data.start);
}

bool gl_video_icc_auto_enabled(struct gl_video *p)
{
    return p->opts.icc_opts ? p->opts.icc_opts->profile_auto : false;
}

bool gl_video_gamma_auto_enabled(struct gl_video *p) { return p->opts.gamma_auto; }

void gl_video_set_ambient_lux(struct gl_video *p, double lux)
{
    if (!p->opts.gamma_auto)
        return;
    p->opts.gamma = gl_video_scale_ambient_lux(16.0, 256.0, 1.0, 1.2, lux);
    QV_TRACE(p->log, "ambient light changed: %f lux (gamma: %f)\n", lux, p->opts.gamma);
}

bool gl_video_showing_interpolated_frame(struct gl_video *p) { return p->is_interpolated; }
struct qv_image_params *gl_video_get_target_params_ptr(struct gl_video *p) { return &p->target_params; }

void gl_video_uninit(struct gl_video *p)
{
    if (!p)
        return;
    uninit_video(p);
    hwdec_uninit(p);
    gl_sc_destroy(p->sc);
    ra_buf_free(p->ra, &p->hdr_peak_ssbo);
    timer_pool_destroy(p->upload_timer);
    timer_pool_destroy(p->blit_timer);
    timer_pool_destroy(p->osd_timer);
    for (int n = 0; n < PASS_INFO_MAX; n++) {
        ta_free(p->pass_fresh[n].desc.start);
        ta_free(p->pass_redraw[n].desc.start);
    }
    qvgl_osd_destroy(p->osd);
    dr_collect_fences(p, true);
    qv_assert(p->num_dr_buffers == 0);
    ta_free(p);
}

void pass_info_reset(struct gl_video *p, bool is_redraw)
{
    p->pass = is_redraw ? p->pass_redraw : p->pass_fresh;
    p->pass_idx = 0;
    for (int n = 0; n < PASS_INFO_MAX; n++)
        p->pass[n].desc.len = 0;
}

void pass_describe(struct gl_video *p, const char *textf, ...)
{
    if (!p->pass || p->pass_idx == PASS_INFO_MAX)
        return;
    struct pass_stats *pass = &p->pass[p->pass_idx];
    if (pass->desc.len > 0)
        bstr_xappend(nullptr, &pass->desc, bstr0(" + "));
    va_list ap;
    va_start(ap, textf);
    bstr_xappend_vasprintf(nullptr, &pass->desc, textf, ap);
    va_end(ap);
}

void pass_record(struct gl_video *p, const struct qv_pass_perf *perf)
{
    if (!p->pass || p->pass_idx == PASS_INFO_MAX)
        return;
    struct pass_stats *pass = &p->pass[p->pass_idx];
    pass->perf = *perf;
    if (pass->desc.len == 0)
        bstr_xappend(nullptr, &pass->desc, bstr0("(unknown)"));
    p->pass_idx++;
}
