// The "sw" render backend: scales and converts each frame with the engine's
// software scaler into memory the application passes with every render
// call, and draws OSD and subtitles on top.
#include <string.h>

#include "common/msg.h"
#include "misc/qv_assert.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/render_backend.h"
#include "video/out/render_sw.h"
#include "video/out/vo.h"
#include "video/sws_utils.h"

namespace {

struct priv {
    qv_sws_context *sws;
    osd_state *osd;
    qv_image_params src_params;
    qv_image_params dst_params;
    qv_rect src_rc, dst_rc;
    osd_res osd_res_;
    bool anything_changed;
    int configurations;
};

priv *priv_of(render_backend *ctx)
{
    return (priv *)ctx->priv;
}

int init(render_backend *ctx, qov_render_param *params)
{
    char *api = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_API_TYPE, char, nullptr);
    if (!api)
        return QOV_ERROR_INVALID_PARAMETER;
    if (strcmp(api, QOV_RENDER_API_TYPE_SW) != 0)
        return QOV_ERROR_NOT_IMPLEMENTED;
    priv *p = ta_xnew(ctx, priv);
    ctx->priv = p;
    p->sws = qv_sws_alloc(p);
    p->sws->log = ctx->log;
    qv_sws_enable_cmdline_opts(p->sws, ctx->global);
    p->anything_changed = true;
    return 0;
}

bool check_format(render_backend *ctx, int imgfmt)
{
    return qv_sws_supports_formats(priv_of(ctx)->sws, IMGFMT_RGB0, imgfmt);
}

int set_parameter(render_backend *, qov_render_param)
{
    return QOV_ERROR_NOT_IMPLEMENTED;
}

void reconfig(render_backend *ctx, const qv_image_params *params)
{
    priv *p = priv_of(ctx);
    p->src_params = *params;
    p->anything_changed = true;
}

void reset(render_backend *) {}

void update_external(render_backend *ctx, vo *v)
{
    priv_of(ctx)->osd = v ? v->osd : nullptr;
}

void resize(render_backend *ctx, qv_rect *src, qv_rect *dst, osd_res *osd)
{
    priv *p = priv_of(ctx);
    p->src_rc = *src;
    p->dst_rc = *dst;
    p->osd_res_ = *osd;
    p->anything_changed = true;
}

// A target of at least one pixel in each direction: a minimised window's
// size is refused before anything is set up for it.
bool usable_size(const int *size)
{
    return size && size[0] >= 1 && size[1] >= 1;
}

int get_target_size(render_backend *, qov_render_param *params, int *out_w, int *out_h)
{
    int *sz = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_SW_SIZE, int, nullptr);
    if (!usable_size(sz))
        return QOV_ERROR_INVALID_PARAMETER;
    *out_w = sz[0];
    *out_h = sz[1];
    return 0;
}

// A format the scaler can write as one plane of whole bytes per pixel.
bool usable_target(int imgfmt)
{
    qv_imgfmt_desc d = qv_imgfmt_get_desc(imgfmt);
    return (d.flags & QV_FMTFLAG_RGB) && !(d.flags & QV_FMTFLAG_PAL8) &&
           (d.flags & (QV_FMTFLAG_UINT | QV_FMTFLAG_FLOAT)) && (d.flags & QV_FMTFLAG_BYTE_PIXELS) &&
           d.num_planes == 1;
}

// Sets up the scaler for the target; 0 or an error code.
int configure(render_backend *ctx, const char *format, const int *size)
{
    priv *p = priv_of(ctx);
    p->dst_params = qv_image_params{};
    p->dst_params.imgfmt = qv_imgfmt_from_name(bstr0(format));
    p->dst_params.w = size[0];
    p->dst_params.h = size[1];
    if (!usable_target(p->dst_params.imgfmt))
        return QOV_ERROR_UNSUPPORTED;
    qv_image_params_guess_csp(&p->dst_params);
    if (p->src_params.imgfmt) {
        p->sws->src = p->src_params;
        p->sws->src.w = p->src_rc.x1 - p->src_rc.x0;
        p->sws->src.h = p->src_rc.y1 - p->src_rc.y0;
        p->sws->dst = p->dst_params;
        p->sws->dst.w = p->dst_rc.x1 - p->dst_rc.x0;
        p->sws->dst.h = p->dst_rc.y1 - p->dst_rc.y0;
        if (qv_sws_reinit(p->sws) < 0)
            return QOV_ERROR_UNSUPPORTED;
    }
    p->anything_changed = false;
    p->configurations++;
    return 0;
}

// Whether the target format or size differs from the configured one.
bool target_changed(priv *p, const char *format, const int *size)
{
    char name[32];
    qv_imgfmt_to_name_buf(name, sizeof(name), p->dst_params.imgfmt);
    return strcmp(name, format) != 0 || p->dst_params.w != size[0] || p->dst_params.h != size[1];
}

// Scales the frame's image into the target; 0 or an error code.
int draw_video(priv *p, qv_image *target, qv_image *current)
{
    qv_assert(p->src_params.imgfmt);
    qv_image_clear_rc_inv(target, p->dst_rc);
    qv_image src = *current; // a view: cropped in place, never freed
    qv_rect src_rc = p->src_rc;
    src_rc.x0 &= ~(src.fmt.align_x - 1);
    src_rc.y0 &= ~(src.fmt.align_y - 1);
    qv_image_crop_rc(&src, src_rc);
    qv_image dst = *target;
    qv_image_crop_rc(&dst, p->dst_rc);
    if (qv_sws_scale(p->sws, &dst, &src) < 0) {
        qv_image_clear(target, 0, 0, target->w, target->h);
        return QOV_ERROR_GENERIC;
    }
    return 0;
}

int render(render_backend *ctx, qov_render_param *params, vo_frame *frame)
{
    priv *p = priv_of(ctx);
    int *size = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_SW_SIZE, int, nullptr);
    char *format = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_SW_FORMAT, char, nullptr);
    size_t *stride = GET_QOV_RENDER_PARAM(params, QOV_RENDER_PARAM_SW_STRIDE, size_t, nullptr);
    void *ptr = get_qov_render_param(params, QOV_RENDER_PARAM_SW_POINTER, nullptr);
    if (!usable_size(size) || !format || !stride || !ptr)
        return QOV_ERROR_INVALID_PARAMETER;
    if (target_changed(p, format, size))
        p->anything_changed = true;
    if (p->anything_changed) {
        int err = configure(ctx, format, size);
        if (err < 0)
            return err;
    }
    qv_image target = {};
    qv_image_set_params(&target, &p->dst_params);
    int bpp = target.fmt.bpp[0] / 8;
    if (bpp < 1 || *stride < (size_t)size[0] * bpp || *stride % bpp || *stride > INT32_MAX)
        return QOV_ERROR_INVALID_PARAMETER;
    target.planes[0] = (uint8_t *)ptr;
    target.stride[0] = (int)*stride;
    if (frame->current) {
        int err = draw_video(p, &target, frame->current);
        if (err < 0)
            return err;
    } else {
        qv_image_clear(&target, 0, 0, target.w, target.h);
    }
    if (p->osd)
        osd_draw_on_image(p->osd, p->osd_res_, frame->current ? frame->current->pts : 0, 0, &target);
    return 0;
}

void destroy(render_backend *) {}

} // namespace

int render_sw_configurations(render_backend *ctx)
{
    return priv_of(ctx)->configurations;
}

const render_backend_fns render_backend_sw = {
    .init = init,
    .check_format = check_format,
    .set_parameter = set_parameter,
    .reconfig = reconfig,
    .reset = reset,
    .update_external = update_external,
    .resize = resize,
    .get_target_size = get_target_size,
    .render = render,
    .destroy = destroy,
};
