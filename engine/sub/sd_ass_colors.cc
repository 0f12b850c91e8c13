// Colour correction of native ASS bitmaps: legacy renderers convert the
// subtitle colours with the video's YUV matrix instead of the script's.
#include "common/msg.h"
#include "options/options.h"
#include "sub/sd_ass.h"
#include "video/csputils.h"

struct csp_pair {
    qv_csp sys;
    qv_csp_levels levels;
};

static bool track_pair(int matrix, csp_pair *out)
{
    switch (matrix) {
    case YCBCR_DEFAULT:
    case YCBCR_BT601_TV: *out = {QV_CSP_BT_601, QV_CSP_LEVELS_TV}; return true;
    case YCBCR_BT601_PC: *out = {QV_CSP_BT_601, QV_CSP_LEVELS_PC}; return true;
    case YCBCR_BT709_TV: *out = {QV_CSP_BT_709, QV_CSP_LEVELS_TV}; return true;
    case YCBCR_BT709_PC: *out = {QV_CSP_BT_709, QV_CSP_LEVELS_PC}; return true;
    case YCBCR_SMPTE240M_TV: *out = {QV_CSP_SMPTE_240M, QV_CSP_LEVELS_TV}; return true;
    case YCBCR_SMPTE240M_PC: *out = {QV_CSP_SMPTE_240M, QV_CSP_LEVELS_PC}; return true;
    default: return false;
    }
}

static void pair_matrix(csp_pair p, pl_transform3x3 *m)
{
    qv_csp_params params = qv_csp_params_neutral();
    params.repr.sys = p.sys;
    params.repr.levels = p.levels;
    params.input_bits = params.texture_bits = 8;
    qv_get_csp_matrix(&params, m);
}

static uint32_t convert_color(const pl_transform3x3 *to_yuv, const pl_transform3x3 *to_rgb, uint32_t c)
{
    int rgb[3] = {(int)(c >> 24), (int)((c >> 16) & 0xff), (int)((c >> 8) & 0xff)};
    int yuv[3], out[3];
    qv_map_fixp_color(to_yuv, 8, rgb, 8, yuv);
    qv_map_fixp_color(to_rgb, 8, yuv, 8, out);
    return (uint32_t)out[0] << 24 | (uint32_t)out[1] << 16 | (uint32_t)out[2] << 8 | (c & 0xff);
}

void sd_ass_mangle_colors(struct sd_instance *sd, struct sub_bitmaps *parts)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    int mode = sd->opts->ass_vsfilter_color_compat;
    if (!mode)
        return;
    csp_pair sub;
    if (mode == 3)
        sub = {QV_CSP_BT_601, QV_CSP_LEVELS_TV};
    else if (!track_pair(ctx->ass_track->YCbCrMatrix, &sub))
        return;
    struct qv_image_params params = ctx->video_params;
    if (mode == 3) {
        params.repr = {};
        params.repr.sys = QV_CSP_BT_709;
        params.repr.levels = QV_CSP_LEVELS_TV;
    }
    csp_pair vid = {params.repr.sys, params.repr.levels};
    if ((vid.sys == sub.sys && vid.levels == sub.levels) || vid.sys == QV_CSP_RGB)
        return;
    if (mode == 1 && !(vid.sys == QV_CSP_BT_709 && vid.levels == QV_CSP_LEVELS_TV && sub.sys == QV_CSP_BT_601 &&
                       sub.levels == QV_CSP_LEVELS_TV))
        return;
    if (ctx->last_params.repr.sys != vid.sys || ctx->last_params.repr.levels != vid.levels) {
        ctx->last_params.repr.sys = vid.sys;
        ctx->last_params.repr.levels = vid.levels;
        qv_msg(sd->log, mode == 1 ? QV_MSGL_V : QV_MSGL_WARN,
               "mangling colors like vsfilter: RGB -> %s %s -> %s %s -> RGB\n",
               qv_csp_name_of(qv_csp_names, sub.sys), qv_csp_name_of(qv_csp_levels_names, sub.levels),
               qv_csp_name_of(qv_csp_names, vid.sys), qv_csp_name_of(qv_csp_levels_names, vid.levels));
    }
    pl_transform3x3 sub_to_rgb, vid_to_rgb;
    pair_matrix(sub, &sub_to_rgb);
    pair_matrix(vid, &vid_to_rgb);
    pl_transform3x3 rgb_to_yuv = sub_to_rgb;
    pl_transform3x3_invert(&rgb_to_yuv);
    for (int i = 0; i < parts->num_parts; i++)
        parts->parts[i].color = convert_color(&rgb_to_yuv, &vid_to_rgb, parts->parts[i].color);
}
