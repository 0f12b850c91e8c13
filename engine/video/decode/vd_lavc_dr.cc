// Direct rendering: software decoding into images the video output hands
// out, pooled per format and size; a failure disables it for the context.
extern "C" {
#include <libavutil/pixdesc.h>
}

#include "common/common.h"
#include "common/msg.h"
#include "osdep/threads.h"
#include "ta/ta.h"
#include "video/decode/vd_lavc.h"
#include "video/image.h"
#include "video/image_pool.h"
#include "video/img_format.h"
#include "video/out/vo.h"

namespace {

// The stride alignment the decoder needs for the frame's format and size.
int dr_stride_align(AVCodecContext *avctx, const AVFrame *pic, int *w, int *h)
{
    int linesize_align[AV_NUM_DATA_POINTERS] = {0};
    avcodec_align_dimensions2(avctx, w, h, linesize_align);
    int align = 64;
    for (int n = 0; n < AV_NUM_DATA_POINTERS; n++)
        align = QV_MAX(align, linesize_align[n]);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((AVPixelFormat)pic->format);
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_BITSTREAM)) {
        for (int n = 0; n < desc->nb_components; n++)
            align = qv_lcm(align, desc->comp[n].step);
    }
    return align;
}

// A pooled image for the frame, or null.
qv_image *take_image(qv_filter *vd, vd_lavc_state *ctx, int imgfmt, int w, int h, int align)
{
    if (imgfmt != ctx->dr_imgfmt || w != ctx->dr_w || h != ctx->dr_h || align != ctx->dr_stride_align) {
        qv_image_pool_clear(ctx->dr_pool);
        ctx->dr_imgfmt = imgfmt;
        ctx->dr_w = w;
        ctx->dr_h = h;
        ctx->dr_stride_align = align;
        char name[16];
        QV_DBG(vd->log, "DR parameter change to %dx%d %s align=%d\n", w, h,
               qv_imgfmt_to_name_buf(name, sizeof(name), imgfmt), align);
    }
    qv_image *img = qv_image_pool_get_no_alloc(ctx->dr_pool, imgfmt, w, h);
    if (img)
        return img;
    bool host_cached = ctx->opts->dr == -1;
    QV_DBG(vd->log, "Allocating new%s DR image...\n", host_cached ? " (host-cached)" : "");
    qv_image *fresh = vo_get_image(ctx->dr_vo, imgfmt, w, h, align, host_cached ? 1 : 0);
    if (!fresh) {
        QV_DBG(vd->log, "...failed..\n");
        return nullptr;
    }
    qv_image_pool_add(ctx->dr_pool, fresh);
    return qv_image_pool_get_no_alloc(ctx->dr_pool, imgfmt, w, h);
}

}  // namespace

int get_buffer2_direct(AVCodecContext *avctx, AVFrame *pic, int flags)
{
    qv_filter *vd = (qv_filter *)avctx->opaque;
    vd_lavc_state *ctx = (vd_lavc_state *)vd->priv;
    qv_ptcheck(pthread_mutex_lock(&ctx->dr_lock));
    int w = pic->width, h = pic->height;
    int align = dr_stride_align(avctx, pic, &w, &h);
    int imgfmt = pixfmt2imgfmt(pic->format);
    qv_image *img = imgfmt && !ctx->dr_disabled ? take_image(vd, ctx, imgfmt, w, h, align) : nullptr;
    if (!img && ctx->dr_used && imgfmt == ctx->dr_imgfmt && w == ctx->dr_w && h == ctx->dr_h) {
        if (!ctx->dr_disabled)
            QV_VERBOSE(vd->log, "DR failed - disabling.\n");
        ctx->dr_disabled = true;
        // The decoder keeps reference pictures in the output's images, and
        // some decoders refuse a change of line size within a stream: the
        // pictures of this context stay in images of the same layout.
        img = qv_image_pool_get(ctx->dr_pool, imgfmt, w, h);
    }
    if (img) {
        ctx->dr_used = true;
        for (int n = 0; n < 4; n++) {
            pic->data[n] = img->planes[n];
            pic->linesize[n] = img->stride[n];
            pic->buf[n] = img->bufs[n];
            img->bufs[n] = nullptr;
        }
        ta_free(img);
        qv_ptcheck(pthread_mutex_unlock(&ctx->dr_lock));
        return 0;
    }
    if (!ctx->dr_disabled)
        QV_VERBOSE(vd->log, "DR failed - disabling.\n");
    ctx->dr_disabled = true;
    qv_ptcheck(pthread_mutex_unlock(&ctx->dr_lock));
    return avcodec_default_get_buffer2(avctx, pic, flags);
}
