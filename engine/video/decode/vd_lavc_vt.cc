// The VideoToolbox decoding path of this platform: pictures decoded by
// libavcodec's software decoder are written into IOSurface-backed pixel
// buffers ('420v' for 8-bit 4:2:0, 'x420' for 10-bit 4:2:0) and handed on as
// IMGFMT_VIDEOTOOLBOX images with sub-format NV12 or P010. Pictures the
// hardware would not take (other layouts), a failed allocation and the
// decoder's failures count as decoding errors of the hardware method.
#include <string.h>

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <CoreVideo/CoreVideo.h>
#include <VideoToolbox/VTDecoderStatus.h>

#include "common/msg.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"
#include "video/decode/vd_lavc.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/vt_frames.h"

namespace {

// The hardware sub-format for a decoded software layout; 0 when the
// decoder cannot output it.
int subformat_for(int imgfmt)
{
    if (imgfmt == IMGFMT_420P || imgfmt == IMGFMT_NV12)
        return IMGFMT_NV12;
    if (imgfmt == pixfmt2imgfmt(AV_PIX_FMT_YUV420P10) || imgfmt == IMGFMT_P010)
        return IMGFMT_P010;
    return 0;
}

OSType cv_format_for(int subfmt)
{
    return subfmt == IMGFMT_NV12 ? kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange
                                 : kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
}

void set_int(CFMutableDictionaryRef d, CFStringRef key, int32_t v)
{
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
    CFDictionarySetValue(d, key, n);
    CFRelease(n);
}

CVPixelBufferPoolRef make_pool(int subfmt, int w, int h, int min_count)
{
    CFMutableDictionaryRef attrs =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    set_int(attrs, kCVPixelBufferWidthKey, w);
    set_int(attrs, kCVPixelBufferHeightKey, h);
    set_int(attrs, kCVPixelBufferPixelFormatTypeKey, (int32_t)cv_format_for(subfmt));
    CFMutableDictionaryRef surface =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(attrs, kCVPixelBufferIOSurfacePropertiesKey, surface);
    CFRelease(surface);
    CFMutableDictionaryRef pool_attrs =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    set_int(pool_attrs, kCVPixelBufferPoolMinimumBufferCountKey, min_count);
    CVPixelBufferPoolRef pool = nullptr;
    if (CVPixelBufferPoolCreate(nullptr, pool_attrs, attrs, &pool) != kCVReturnSuccess)
        pool = nullptr;
    CFRelease(pool_attrs);
    CFRelease(attrs);
    return pool;
}

// The frames context and pool for the picture's layout, kept while it stays.
bool update_frames(vd_lavc_state *ctx, int subfmt, int w, int h)
{
    if (ctx->cached_frames_ctx) {
        const AVHWFramesContext *fc = (const AVHWFramesContext *)ctx->cached_frames_ctx->data;
        if (pixfmt2imgfmt(fc->sw_format) == subfmt && fc->width == w && fc->height == h && ctx->vt_pool)
            return true;
    }
    vd_platform_vt_uninit(ctx);
    ctx->cached_frames_ctx = qv_vt_frames_ctx_new(subfmt, w, h);
    if (!ctx->cached_frames_ctx)
        return false;
    // The decoder's reference pictures, plus the frames the output keeps.
    int pool_size = 16 + ctx->hwdec_opts->hwdec_extra_frames - 1;
    ((AVHWFramesContext *)ctx->cached_frames_ctx->data)->initial_pool_size = pool_size;
    ctx->vt_pool = make_pool(subfmt, w, h, pool_size);
    return ctx->vt_pool != nullptr;
}

// Writes the 4:2:0 planar or semi-planar picture into the two planes of the
// pixel buffer; 10-bit samples go to the high bits as 'x420' keeps them.
void write_planes(CVPixelBufferRef pb, const qv_image *sw, int subfmt)
{
    uint8_t *y = (uint8_t *)CVPixelBufferGetBaseAddressOfPlane(pb, 0);
    uint8_t *uv = (uint8_t *)CVPixelBufferGetBaseAddressOfPlane(pb, 1);
    size_t ys = CVPixelBufferGetBytesPerRowOfPlane(pb, 0), uvs = CVPixelBufferGetBytesPerRowOfPlane(pb, 1);
    int cw = (sw->w + 1) / 2, ch = (sw->h + 1) / 2;
    bool semi = sw->imgfmt == subfmt;
    if (subfmt == IMGFMT_NV12) {
        memcpy_pic(y, sw->planes[0], sw->w, sw->h, (int)ys, sw->stride[0]);
        if (semi) {
            memcpy_pic(uv, sw->planes[1], cw * 2, ch, (int)uvs, sw->stride[1]);
            return;
        }
        for (int r = 0; r < ch; r++) {
            const uint8_t *u = sw->planes[1] + r * sw->stride[1], *v = sw->planes[2] + r * sw->stride[2];
            uint8_t *d = uv + r * uvs;
            for (int x = 0; x < cw; x++) {
                d[2 * x] = u[x];
                d[2 * x + 1] = v[x];
            }
        }
        return;
    }
    if (semi) {
        memcpy_pic(y, sw->planes[0], sw->w * 2, sw->h, (int)ys, sw->stride[0]);
        memcpy_pic(uv, sw->planes[1], cw * 4, ch, (int)uvs, sw->stride[1]);
        return;
    }
    for (int r = 0; r < sw->h; r++) {
        const uint16_t *s = (const uint16_t *)(sw->planes[0] + r * sw->stride[0]);
        uint16_t *d = (uint16_t *)(y + r * ys);
        for (int x = 0; x < sw->w; x++)
            d[x] = (uint16_t)(s[x] << 6);
    }
    for (int r = 0; r < ch; r++) {
        const uint16_t *u = (const uint16_t *)(sw->planes[1] + r * sw->stride[1]);
        const uint16_t *v = (const uint16_t *)(sw->planes[2] + r * sw->stride[2]);
        uint16_t *d = (uint16_t *)(uv + r * uvs);
        for (int x = 0; x < cw; x++) {
            d[2 * x] = (uint16_t)(u[x] << 6);
            d[2 * x + 1] = (uint16_t)(v[x] << 6);
        }
    }
}

qv_image *fail_picture(qv_filter *vd)
{
    handle_err(vd);
    return nullptr;
}

}  // namespace

qv_image *vd_platform_vt_wrap(qv_filter *vd, qv_image *sw)
{
    vd_lavc_state *ctx = (vd_lavc_state *)vd->priv;
    int subfmt = subformat_for(sw->imgfmt);
    if (!subfmt) {
        // The hardware decoder cannot output this layout at all.
        QV_VERBOSE(vd->log, "Hardware decoding of this stream is unsupported?\n");
        ctx->hw_failed = true;
        return nullptr;
    }
    if (VTDecoderTakePictureStatus() != noErr)
        return fail_picture(vd);
    if (!update_frames(ctx, subfmt, sw->w, sw->h))
        return fail_picture(vd);
    CVPixelBufferRef pb = nullptr;
    if (CVPixelBufferPoolCreatePixelBuffer(nullptr, ctx->vt_pool, &pb) != kCVReturnSuccess || !pb)
        return fail_picture(vd);
    if (CVPixelBufferLockBaseAddress(pb, 0) != kCVReturnSuccess) {
        CVPixelBufferRelease(pb);
        return fail_picture(vd);
    }
    write_planes(pb, sw, subfmt);
    CVPixelBufferUnlockBaseAddress(pb, 0);
    qv_image *hw = qv_vt_image_wrap(ctx->cached_frames_ctx, pb);
    CVPixelBufferRelease(pb);
    if (!hw)
        return fail_picture(vd);
    qv_image_copy_attributes(hw, sw);
    return hw;
}

void vd_platform_vt_uninit(vd_lavc_state *ctx)
{
    if (ctx->vt_pool)
        CVPixelBufferPoolRelease(ctx->vt_pool);
    ctx->vt_pool = nullptr;
    av_buffer_unref(&ctx->cached_frames_ctx);
}
