#include "video/sws_utils.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "common/compat/libavutil_image_compat.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/tables/rows.h"
#include "ta/ta.h"
#include "video/csputils_av.h"

#define OPT_BASE_STRUCT qv_sws_opts

OPT_CHOICES(scaler_choices, {"fast-bilinear", SWS_FAST_BILINEAR}, {"bilinear", SWS_BILINEAR}, {"bicubic", SWS_BICUBIC},
            {"x", SWS_X}, {"point", SWS_POINT}, {"area", SWS_AREA}, {"bicublin", SWS_BICUBLIN},
            {"gauss", SWS_GAUSS}, {"sinc", SWS_SINC}, {"lanczos", SWS_LANCZOS}, {"spline", SWS_SPLINE});

static const struct m_option sws_rows[] = {
    {OPT("scaler", choice, 0, scaler), .priv = scaler_choices},
    {OPT("lgb", float, 0, lum_gblur), OPT_RANGE(0, 100)},
    {OPT("cgb", float, 0, chr_gblur), OPT_RANGE(0, 100)},
    {OPT("cvs", int, 0, chr_vshift), OPT_RANGE(-100, 100)},
    {OPT("chs", int, 0, chr_hshift), OPT_RANGE(-100, 100)},
    {OPT("ls", float, 0, lum_sharpen), OPT_RANGE(-100, 100)},
    {OPT("cs", float, 0, chr_sharpen), OPT_RANGE(-100, 100)},
    {OPT("fast", bool, 0, fast)},
    {OPT("bitexact", bool, 0, bitexact)},
    {OPT("allow-zimg", bool, 0, zimg)},
    {},
};

static const struct qv_sws_opts sws_defaults = {
    .scaler = SWS_LANCZOS,
    .zimg = true,
};

const struct m_sub_options sws_conf = {
    .opts = sws_rows,
    .size = sizeof(struct qv_sws_opts),
    .defaults = &sws_defaults,
};

namespace {

constexpr int kHighQualityFlags = SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND;

void apply_options(qv_sws_context *ctx)
{
    m_config_cache_update(ctx->opts_cache);
    const qv_sws_opts *o = (const qv_sws_opts *)ctx->opts_cache->opts;
    sws_freeFilter(ctx->src_filter);
    ctx->src_filter = sws_getDefaultFilter(o->lum_gblur, o->chr_gblur, o->lum_sharpen, o->chr_sharpen,
                                           o->chr_hshift, o->chr_vshift, 0);
    ctx->force_reload = true;
    ctx->flags = o->scaler | SWS_PRINT_INFO;
    if (!o->fast)
        ctx->flags |= kHighQualityFlags;
    if (o->bitexact)
        ctx->flags |= SWS_BITEXACT;
    ctx->allow_zimg = o->zimg;
}

void free_qv_sws(void *p)
{
    qv_sws_context *ctx = (qv_sws_context *)p;
    sws_freeContext(ctx->sws);
    sws_freeFilter(ctx->src_filter);
    sws_freeFilter(ctx->dst_filter);
    ta_free(ctx->aligned_src);
    ta_free(ctx->aligned_dst);
}

// libswscale's colour coefficient sets, by libav colour space, for a colour
// system; HLG shares PQ's BT.2100 set.
int sws_colorspace(qv_csp csp)
{
    return qv_csp_to_av(csp == QV_CSP_BT_2100_HLG ? QV_CSP_BT_2100_PQ : csp);
}

bool settings_equal(const qv_sws_context *a, const qv_sws_context *b)
{
    return qv_image_params_equal(&a->src, &b->src) && qv_image_params_equal(&a->dst, &b->dst) &&
           a->flags == b->flags && a->allow_zimg == b->allow_zimg && a->force_scaler == b->force_scaler;
}

void set_chroma_pos(SwsContext *sws, const char *h, const char *v, qv_chroma_location loc)
{
    int x, y;
    if (qv_av_chroma_location_enum_to_pos(&x, &y, qv_chroma_location_to_av(loc)) >= 0) {
        av_opt_set_int(sws, h, x, 0);
        av_opt_set_int(sws, v, y, 0);
    }
}

bool is_aligned(const qv_image *img)
{
    for (int p = 0; p < img->num_planes; p++) {
        if (((uintptr_t)img->planes[p] | (unsigned)abs(img->stride[p])) % 32)
            return false;
    }
    return true;
}

}  // namespace

qv_sws_context *qv_sws_alloc(void *talloc_ctx)
{
    qv_sws_context *ctx = ta_xnew(talloc_ctx, qv_sws_context);
    ctx->log = qv_null_log;
    ctx->flags = SWS_BILINEAR;
    ctx->force_reload = true;
    ctx->scaler_params[0] = ctx->scaler_params[1] = QV_SWS_PARAM_DEFAULT;
    ctx->cached = ta_xnew(ctx, qv_sws_context);
    ta_set_destructor(ctx, free_qv_sws);
    return ctx;
}

void qv_sws_enable_cmdline_opts(qv_sws_context *ctx, qov_global *global)
{
    if (!global || ctx->opts_cache)
        return;
    ctx->opts_cache = m_config_cache_alloc(ctx, global, &sws_conf);
    apply_options(ctx);
}

bool qv_sws_supported_format(int imgfmt)
{
    AVPixelFormat av = (AVPixelFormat)imgfmt2pixfmt(imgfmt);
    return av != AV_PIX_FMT_NONE && sws_isSupportedInput(av) && sws_isSupportedOutput(av);
}

bool qv_sws_supports_formats(qv_sws_context *ctx, int imgfmt_out, int imgfmt_in)
{
    if (ctx->force_scaler > 1)
        return false;
    AVPixelFormat in = (AVPixelFormat)imgfmt2pixfmt(imgfmt_in), out = (AVPixelFormat)imgfmt2pixfmt(imgfmt_out);
    return in != AV_PIX_FMT_NONE && out != AV_PIX_FMT_NONE && sws_isSupportedInput(in) &&
           sws_isSupportedOutput(out);
}

int qv_sws_reinit(qv_sws_context *ctx)
{
    qv_image_params src = ctx->src, dst = ctx->dst;
    if (!ctx->force_reload && settings_equal(ctx, ctx->cached)) {
        if (!ctx->opts_cache || !m_config_cache_update(ctx->opts_cache))
            return 0;
    }
    if (ctx->opts_cache)
        apply_options(ctx);
    sws_freeContext(ctx->sws);
    ctx->sws = nullptr;
    qv_image_unrefp(&ctx->aligned_src);
    qv_image_unrefp(&ctx->aligned_dst);
    if (ctx->force_scaler >= 2) {
        QV_ERR(ctx->log, "No scaler.\n");
        return -1;
    }
    ctx->sws = sws_alloc_context();
    if (!ctx->sws)
        return -1;
    qv_image_params_guess_csp(&src);
    qv_image_params_guess_csp(&dst);
    char name[16];
    AVPixelFormat s_fmt = (AVPixelFormat)imgfmt2pixfmt(src.imgfmt);
    if (s_fmt == AV_PIX_FMT_NONE || !sws_isSupportedInput(s_fmt)) {
        QV_ERR(ctx->log, "Input image format %s not supported by libswscale.\n",
               qv_imgfmt_to_name_buf(name, sizeof(name), src.imgfmt));
        return -1;
    }
    AVPixelFormat d_fmt = (AVPixelFormat)imgfmt2pixfmt(dst.imgfmt);
    if (d_fmt == AV_PIX_FMT_NONE || !sws_isSupportedOutput(d_fmt)) {
        QV_ERR(ctx->log, "Output image format %s not supported by libswscale.\n",
               qv_imgfmt_to_name_buf(name, sizeof(name), dst.imgfmt));
        return -1;
    }
    int s_csp = sws_colorspace(src.repr.sys), d_csp = sws_colorspace(dst.repr.sys);
    bool s_full = src.repr.levels == QV_CSP_LEVELS_PC, d_full = dst.repr.levels == QV_CSP_LEVELS_PC;
    av_opt_set_int(ctx->sws, "sws_flags", ctx->flags, 0);
    av_opt_set_int(ctx->sws, "srcw", src.w, 0);
    av_opt_set_int(ctx->sws, "srch", src.h, 0);
    av_opt_set_int(ctx->sws, "src_format", s_fmt, 0);
    av_opt_set_int(ctx->sws, "dstw", dst.w, 0);
    av_opt_set_int(ctx->sws, "dsth", dst.h, 0);
    av_opt_set_int(ctx->sws, "dst_format", d_fmt, 0);
    av_opt_set_double(ctx->sws, "param0", ctx->scaler_params[0], 0);
    av_opt_set_double(ctx->sws, "param1", ctx->scaler_params[1], 0);
    set_chroma_pos(ctx->sws, "src_h_chr_pos", "src_v_chr_pos", src.chroma_location);
    set_chroma_pos(ctx->sws, "dst_h_chr_pos", "dst_v_chr_pos", dst.chroma_location);
    int cr = sws_setColorspaceDetails(ctx->sws, sws_getCoefficients(s_csp), s_full, sws_getCoefficients(d_csp),
                                      d_full, 0, 1 << 16, 1 << 16);
    ctx->supports_csp = cr >= 0;
    if (sws_init_context(ctx->sws, ctx->src_filter, ctx->dst_filter) < 0)
        return -1;
    ctx->force_reload = false;
    qv_sws_context *cached = ctx->cached;
    *cached = *ctx;
    cached->cached = nullptr;
    ctx->reinit_count++;
    return 1;
}

static qv_image *aligned_copy(qv_sws_context *ctx, qv_image **slot, qv_image *img)
{
    if (!*slot) {
        QV_VERBOSE(ctx->log, "unaligned libswscale parameter; using slow copy.\n");
        *slot = qv_image_alloc(img->imgfmt, img->w, img->h);
        if (!*slot)
            return nullptr;
    }
    qv_image_copy_attributes(*slot, img);
    return *slot;
}

int qv_sws_scale(qv_sws_context *ctx, qv_image *dst, qv_image *src)
{
    ctx->src = src->params;
    ctx->dst = dst->params;
    if (qv_sws_reinit(ctx) < 0) {
        QV_ERR(ctx->log, "libswscale initialization failed.\n");
        return -1;
    }
    if (src->params.repr.sys == QV_CSP_XYZ && dst->params.repr.sys != QV_CSP_XYZ) {
        dst->params.color.primaries = QV_CSP_PRIM_BT_709;
        dst->params.color.transfer = QV_CSP_TRC_GAMMA22;
    }
    qv_image *s = src, *d = dst;
    if (!is_aligned(src))
        s = aligned_copy(ctx, &ctx->aligned_src, src);
    if (s && !is_aligned(dst))
        d = aligned_copy(ctx, &ctx->aligned_dst, dst);
    if (!s || !d) {
        QV_ERR(ctx->log, "image allocation failed.\n");
        return -1;
    }
    if (s != src)
        qv_image_copy(s, src);
    sws_scale(ctx->sws, (const uint8_t *const *)s->planes, s->stride, 0, s->h, d->planes, d->stride);
    if (d != dst)
        qv_image_copy(dst, d);
    return 0;
}

int qv_sws_scale_once(qv_image *dst, qv_image *src, qov_global *global, qv_log *log)
{
    qv_sws_context *ctx = qv_sws_alloc(nullptr);
    ctx->log = log;
    if (global)
        qv_sws_enable_cmdline_opts(ctx, global);
    int res = qv_sws_scale(ctx, dst, src);
    ta_free(ctx);
    return res;
}

int qv_image_sw_blur_scale(qv_image *dst, qv_image *src, float gblur)
{
    qv_sws_context *ctx = qv_sws_alloc(nullptr);
    ctx->flags = SWS_LANCZOS | kHighQualityFlags;
    ctx->src_filter = sws_getDefaultFilter(gblur, gblur, 0, 0, 0, 0, 0);
    ctx->force_reload = true;
    int res = qv_sws_scale(ctx, dst, src);
    ta_free(ctx);
    return res;
}

qv_image *qv_img_swap_to_native(qv_image *img)
{
    int av = imgfmt2pixfmt(img->imgfmt);
    int to = AV_PIX_FMT_NONE;
    switch (av) {
    case AV_PIX_FMT_GRAY16BE: to = AV_PIX_FMT_GRAY16LE; break;
    case AV_PIX_FMT_RGB48BE: to = AV_PIX_FMT_RGB48LE; break;
    case AV_PIX_FMT_RGBA64BE: to = AV_PIX_FMT_RGBA64LE; break;
    case AV_PIX_FMT_YA16BE: to = AV_PIX_FMT_YA16LE; break;
    default: return img;
    }
    if (!qv_image_make_writeable(img))
        return img;
    int words = img->fmt.bpp[0] / 16 * img->w;
    for (int y = 0; y < img->h; y++) {
        uint16_t *line = (uint16_t *)(img->planes[0] + (ptrdiff_t)y * img->stride[0]);
        for (int x = 0; x < words; x++)
            line[x] = __builtin_bswap16(line[x]);
    }
    qv_image_setfmt(img, pixfmt2imgfmt(to));
    return img;
}
