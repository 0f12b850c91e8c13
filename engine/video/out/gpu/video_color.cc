// Colour management of the renderer: the choice of the target colour space
// from the options and the output, fallbacks from what this renderer's tone
// mapping and gamut mapping cannot do, and the mapping into that space.
#include "video/out/gpu/video_private.h"

// Target values that the options override although the output states its
// own colour space: warned about once per renderer.
static void warn_overridden_target(struct gl_video *p, const struct qv_color_space *dst,
                                   const struct qv_color_space *fbo)
{
    if (p->target_override_warned || (!fbo->transfer && !fbo->primaries))
        return;
    if (dst->transfer == fbo->transfer && dst->primaries == fbo->primaries)
        return;
    QV_WARN(p->log,
            "One or more colorspace value is being overridden by user while the FBO provides colorspace "
            "information: transfer function: (dst: %s, fbo: %s), primaries: (dst: %s, fbo: %s). Rendering can "
            "lead to incorrect results!\n",
            qv_csp_name_of(qv_csp_trc_names, dst->transfer), qv_csp_name_of(qv_csp_trc_names, fbo->transfer),
            qv_csp_name_of(qv_csp_prim_names, dst->primaries), qv_csp_name_of(qv_csp_prim_names, fbo->primaries));
    p->target_override_warned = true;
}

// The target space: options first, then the output, then guesses from the
// source.
static struct qv_color_space target_color_space(struct gl_video *p, const struct qv_color_space *src,
                                                const struct qv_color_space *fbo)
{
    struct qv_color_space dst = {};
    dst.primaries = p->opts.target_prim ? (qv_csp_prim)p->opts.target_prim : fbo->primaries;
    dst.transfer = p->opts.target_trc ? (qv_csp_trc)p->opts.target_trc : fbo->transfer;
    dst.hdr.max_luma = p->opts.target_peak ? (float)p->opts.target_peak : fbo->hdr.max_luma;
    warn_overridden_target(p, &dst, fbo);
    if (!dst.primaries) {
        bool sd = src->primaries == QV_CSP_PRIM_BT_601_525 || src->primaries == QV_CSP_PRIM_BT_601_625;
        dst.primaries = sd ? src->primaries : QV_CSP_PRIM_BT_709;
    }
    if (!dst.transfer) {
        dst.transfer = src->transfer;
        if (dst.transfer == QV_CSP_TRC_LINEAR || qv_color_space_is_hdr(&dst))
            dst.transfer = QV_CSP_TRC_GAMMA22;
    }
    return dst;
}

// Tone-mapping curves and gamut modes this renderer does not have fall back
// to auto, in the renderer's options until they are set again.
static void fall_back_unsupported(struct gl_video *p)
{
    int curve = p->opts.tone_map_curve;
    if (curve == TONE_MAP_SPLINE || curve == TONE_MAP_BT_2446A || curve == TONE_MAP_ST2094_40 ||
        curve == TONE_MAP_ST2094_10) {
        QV_WARN(p->log, "Tone mapping curve unsupported by vo_gpu, falling back.\n");
        p->opts.tone_map_curve = TONE_MAP_AUTO;
    }
    int gamut = p->opts.gamut_mode;
    if (gamut != GAMUT_AUTO && gamut != GAMUT_CLIP && gamut != GAMUT_DESATURATE && gamut != GAMUT_WARN) {
        QV_WARN(p->log, "Gamut mapping mode unsupported by vo_gpu, falling back.\n");
        p->opts.gamut_mode = GAMUT_AUTO;
    }
}

// The description of what the renderer outputs, for the screenshot and
// property code.
static void record_target(struct gl_video *p, const struct qv_color_space *dst)
{
    struct qv_csp_params eq = {};
    qv_csp_equalizer_state_get(p->video_eq, &eq);
    struct qv_image_params t = {};
    t.imgfmt_name = p->fbo_format ? p->fbo_format->name : "unknown";
    t.w = p->dst_rect.x1 - p->dst_rect.x0;
    t.h = p->dst_rect.y1 - p->dst_rect.y0;
    t.color = *dst;
    t.repr.sys = QV_CSP_RGB;
    t.repr.levels = eq.levels_out ? eq.levels_out : QV_CSP_LEVELS_PC;
    t.rotate = p->image_params.rotate;
    p->target_params = t;
}

// The measuring compute pass of HDR peak detection, with its storage
// buffer; false when detection does not run for this mapping.
static bool setup_peak_detection(struct gl_video *p, const struct qv_color_space *src,
                                 const struct qv_color_space *dst)
{
    if (p->opts.hdr_compute_peak < 0 || !qv_color_space_is_hdr(src) || src->hdr.max_luma <= dst->hdr.max_luma)
        return false;
    if (!p->hdr_peak_ssbo) {
        struct {
            float average[2];
            int32_t frame_sum;
            uint32_t frame_max;
            uint32_t counter;
        } peak_ssbo = {};
        struct ra_buf_params params = {.type = RA_BUF_TYPE_SHADER_STORAGE, .size = sizeof(peak_ssbo),
                                       .initial_data = &peak_ssbo};
        p->hdr_peak_ssbo = ra_buf_create(p->ra, &params);
        if (!p->hdr_peak_ssbo) {
            QV_WARN(p->log, "Failed to create HDR peak detection SSBO, disabling.\n");
            p->opts.hdr_compute_peak = -1;
            return false;
        }
    }
    pass_describe(p, "detect HDR peak");
    request_compute_pass(p, 8, 8, true);
    gl_sc_ssbo(p->sc, "PeakDetect", p->hdr_peak_ssbo, "vec2 average;int frame_sum;uint frame_max;uint counter;");
    return true;
}

void pass_colormanage(struct gl_video *p, struct qv_color_space src, enum qv_csp_light src_light,
                      const struct qv_color_space *fbo_csp, int flags, bool osd)
{
    (void)flags;  // the ICC 3D-LUT path is inactive: no profile is ever loaded
    struct qv_color_space fbo = fbo_csp ? *fbo_csp : qv_color_space{};
    struct qv_color_space dst = target_color_space(p, &src, &fbo);
    enum qv_csp_light dst_light = dst.transfer == QV_CSP_TRC_HLG ? QV_CSP_LIGHT_SCENE_HLG : QV_CSP_LIGHT_DISPLAY;
    if (src_light == QV_CSP_LIGHT_AUTO)
        src_light = src.transfer == QV_CSP_TRC_HLG ? QV_CSP_LIGHT_SCENE_HLG : QV_CSP_LIGHT_DISPLAY;
    dst.hdr.max_luma = color_space_peak(&dst);
    src.hdr.max_luma = color_space_peak(&src);
    fall_back_unsupported(p);
    struct gl_video_opts tone_opts = p->opts;
    if (!setup_peak_detection(p, &src, &dst))
        tone_opts.hdr_compute_peak = -1;
    pass_color_map(p->sc, p->use_linear && !osd, src, dst, src_light, dst_light, &tone_opts);
    if (!osd) {
        record_target(p, &dst);
        p->use_linear = false;
    }
}
