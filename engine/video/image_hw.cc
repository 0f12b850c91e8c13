// Transfers between software images and hardware frames. libavutil's
// hardware contexts go through libavutil; VideoToolbox frames, which this
// platform's libavutil cannot handle, go through CoreVideo (video/vt_frames.h).
extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mem.h>
}

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image_pool.h"
#include "video/vt_frames.h"

static int first_known_sw_format(AVBufferRef *hwctx)
{
    if (qv_vt_frames_ctx_is_vt(hwctx)) {
        int fmts[2];
        return qv_vt_download_formats(hwctx, fmts) ? fmts[0] : 0;
    }
    AVPixelFormat *fmts = nullptr;
    if (av_hwframe_transfer_get_formats(hwctx, AV_HWFRAME_TRANSFER_DIRECTION_FROM, &fmts, 0) < 0)
        return 0;
    int res = 0;
    for (int n = 0; fmts[n] != AV_PIX_FMT_NONE && !res; n++)
        res = pixfmt2imgfmt(fmts[n]);
    av_free(fmts);
    return res;
}

int qv_image_hw_download_get_sw_format(qv_image *img)
{
    return img->hwctx ? first_known_sw_format(img->hwctx) : 0;
}

static qv_image *vt_download(qv_image *img, qv_image *dst)
{
    qv_image_set_size(dst, img->w, img->h);
    if (qv_vt_transfer_to_sw(dst, img) < 0) {
        ta_free(dst);
        return nullptr;
    }
    qv_image_copy_attributes(dst, img);
    return dst;
}

qv_image *qv_image_hw_download(qv_image *img, qv_image_pool *swpool)
{
    if (!img->hwctx)
        return nullptr;
    int imgfmt = first_known_sw_format(img->hwctx);
    if (!imgfmt)
        return nullptr;
    const AVHWFramesContext *fctx = (const AVHWFramesContext *)img->hwctx->data;
    qv_image *dst = qv_image_pool_get(swpool, imgfmt, fctx->width, fctx->height);
    if (!dst)
        return nullptr;
    if (qv_vt_frames_ctx_is_vt(img->hwctx))
        return vt_download(img, dst);

    AVFrame *dstf = qv_image_to_av_frame_and_unref(dst);
    if (!dstf)
        return nullptr;
    AVFrame *srcf = qv_image_to_av_frame(img);
    if (!srcf) {
        av_frame_free(&dstf);
        return nullptr;
    }
    qv_assert(srcf->hw_frames_ctx);
    bool ok = av_hwframe_transfer_data(dstf, srcf, 0) >= 0;
    av_frame_free(&srcf);
    qv_image *res = qv_image_from_av_frame(dstf);
    av_frame_free(&dstf);
    if (!ok || !res) {
        ta_free(res);
        return nullptr;
    }
    qv_image_set_size(res, img->w, img->h);
    qv_image_copy_attributes(res, img);
    return res;
}

bool qv_image_hw_upload(qv_image *hw_img, qv_image *src)
{
    if (hw_img->w != src->w || hw_img->h != src->h || !hw_img->hwctx)
        return false;
    bool ok;
    if (qv_vt_frames_ctx_is_vt(hw_img->hwctx)) {
        ok = qv_vt_transfer_from_sw(hw_img, src) >= 0;
    } else {
        AVFrame *dstf = qv_image_to_av_frame(hw_img);
        AVFrame *srcf = qv_image_to_av_frame(src);
        ok = dstf && srcf && av_hwframe_transfer_data(dstf, srcf, 0) >= 0;
        av_frame_free(&dstf);
        av_frame_free(&srcf);
    }
    if (ok)
        qv_image_copy_attributes(hw_img, src);
    return ok;
}

// The engine's own frames context for the VideoToolbox device, kept while
// its layout stays.
static bool update_vt_frames_pool(AVBufferRef **hw_frames_ctx, AVPixelFormat format, int sw_imgfmt, int w, int h)
{
    if (format != AV_PIX_FMT_VIDEOTOOLBOX) {
        av_buffer_unref(hw_frames_ctx);
        return false;
    }
    if (*hw_frames_ctx && qv_vt_frames_ctx_is_vt(*hw_frames_ctx)) {
        const AVHWFramesContext *c = (const AVHWFramesContext *)(*hw_frames_ctx)->data;
        if (pixfmt2imgfmt(c->sw_format) == sw_imgfmt && c->width == w && c->height == h)
            return true;
    }
    av_buffer_unref(hw_frames_ctx);
    *hw_frames_ctx = qv_vt_frames_ctx_new(sw_imgfmt, w, h);
    return *hw_frames_ctx != nullptr;
}

bool qv_update_av_hw_frames_pool(AVBufferRef **hw_frames_ctx, AVBufferRef *hw_device_ctx, int imgfmt,
                                 int sw_imgfmt, int w, int h, bool)
{
    AVPixelFormat format = (AVPixelFormat)imgfmt2pixfmt(imgfmt);
    AVPixelFormat sw_format = (AVPixelFormat)imgfmt2pixfmt(sw_imgfmt);
    if (w < 1 || h < 1 || !hw_device_ctx || format == AV_PIX_FMT_NONE || sw_format == AV_PIX_FMT_NONE) {
        av_buffer_unref(hw_frames_ctx);
        return false;
    }
    if (qv_vt_device_is_vt(hw_device_ctx))
        return update_vt_frames_pool(hw_frames_ctx, format, sw_imgfmt, w, h);
    if (*hw_frames_ctx) {
        AVHWFramesContext *c = (AVHWFramesContext *)(*hw_frames_ctx)->data;
        if (c->device_ref && c->device_ref->data == hw_device_ctx->data && c->format == format &&
            c->sw_format == sw_format && c->width == w && c->height == h)
            return true;
        av_buffer_unref(hw_frames_ctx);
    }
    *hw_frames_ctx = av_hwframe_ctx_alloc(hw_device_ctx);
    if (!*hw_frames_ctx)
        return false;
    AVHWFramesContext *c = (AVHWFramesContext *)(*hw_frames_ctx)->data;
    c->format = format;
    c->sw_format = sw_format;
    c->width = w;
    c->height = h;
    if (av_hwframe_ctx_init(*hw_frames_ctx) < 0) {
        av_buffer_unref(hw_frames_ctx);
        return false;
    }
    return true;
}

static qv_image *new_hw_image(AVBufferRef *hw_frames_ctx)
{
    if (qv_vt_frames_ctx_is_vt(hw_frames_ctx))
        return qv_vt_image_new(hw_frames_ctx);
    AVFrame *f = av_frame_alloc();
    if (!f)
        return nullptr;
    qv_image *img = nullptr;
    if (av_hwframe_get_buffer(hw_frames_ctx, f, 0) >= 0)
        img = qv_image_from_av_frame(f);
    av_frame_free(&f);
    return img;
}

qv_image *qv_av_pool_image_hw_upload(AVBufferRef *hw_frames_ctx, qv_image *src)
{
    qv_image *dst = new_hw_image(hw_frames_ctx);
    if (!dst)
        return nullptr;
    if (dst->w < src->w || dst->h < src->h) {
        ta_free(dst);
        return nullptr;
    }
    qv_image_set_size(dst, src->w, src->h);
    if (!qv_image_hw_upload(dst, src)) {
        ta_free(dst);
        return nullptr;
    }
    qv_image_copy_attributes(dst, src);
    return dst;
}

// Mapping software memory into VideoToolbox frames is not possible (CoreVideo
// pixel buffers own their memory), as with libavutil's own VideoToolbox
// context, which has no mapping to hardware: the map gives none there.
qv_image *qv_av_pool_image_hw_map(AVBufferRef *hw_frames_ctx, qv_image *src)
{
    if (qv_vt_frames_ctx_is_vt(hw_frames_ctx))
        return nullptr;
    AVFrame *dst = av_frame_alloc();
    AVFrame *srcf = dst ? qv_image_to_av_frame(src) : nullptr;
    if (!srcf) {
        av_frame_free(&dst);
        return nullptr;
    }
    dst->format = ((AVHWFramesContext *)hw_frames_ctx->data)->format;
    dst->hw_frames_ctx = av_buffer_ref(hw_frames_ctx);
    int err = dst->hw_frames_ctx ? av_hwframe_map(dst, srcf, 0) : -1;
    av_frame_free(&srcf);
    qv_image *img = err >= 0 ? qv_image_from_av_frame(dst) : nullptr;
    av_frame_free(&dst);
    if (img)
        qv_image_copy_attributes(img, src);
    return img;
}
