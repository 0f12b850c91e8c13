#include "video/vt_frames.h"

#include <string.h>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "misc/qv_assert.h"

namespace {

AVClass make_class(const char *name)
{
    AVClass c = {};
    c.class_name = name;
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}

// Marks the engine's VideoToolbox frames contexts.
const AVClass vt_frames_class = make_class("qv_vt_frames");

struct SwLayout {
    int imgfmt;
    OSType cv_format;
};

const SwLayout vt_layouts[] = {
    {IMGFMT_NV12, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange},
    {IMGFMT_P010, kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange},
    {IMGFMT_BGRA, kCVPixelFormatType_32BGRA},
    {IMGFMT_UYVY, kCVPixelFormatType_422YpCbCr8},
};

OSType cv_format_of(int imgfmt)
{
    for (const SwLayout &l : vt_layouts) {
        if (l.imgfmt == imgfmt)
            return l.cv_format;
    }
    return 0;
}

void free_frames_ctx(void *, uint8_t *data)
{
    av_free(data);
}

void release_pixel_buffer(void *opaque, uint8_t *)
{
    CVPixelBufferRelease((CVPixelBufferRef)opaque);
}

const AVHWFramesContext *frames_of(const AVBufferRef *ref)
{
    return (const AVHWFramesContext *)ref->data;
}

// Plane p of a pixel buffer: base, stride and rows; packed buffers have
// one plane.
bool cv_plane(CVPixelBufferRef pb, int p, uint8_t **base, size_t *stride)
{
    if (!CVPixelBufferIsPlanar(pb)) {
        if (p)
            return false;
        *base = (uint8_t *)CVPixelBufferGetBaseAddress(pb);
        *stride = CVPixelBufferGetBytesPerRow(pb);
        return *base != nullptr;
    }
    if ((size_t)p >= CVPixelBufferGetPlaneCount(pb))
        return false;
    *base = (uint8_t *)CVPixelBufferGetBaseAddressOfPlane(pb, p);
    *stride = CVPixelBufferGetBytesPerRowOfPlane(pb, p);
    return *base != nullptr;
}

// Copies every plane of the software image from (to_sw) or into the pixel
// buffer.
int transfer(CVPixelBufferRef pb, qv_image *sw, bool to_sw)
{
    CVPixelBufferLockFlags lock = to_sw ? kCVPixelBufferLock_ReadOnly : 0;
    if (CVPixelBufferLockBaseAddress(pb, lock) != kCVReturnSuccess)
        return -1;
    int res = 0;
    for (int p = 0; p < sw->num_planes; p++) {
        uint8_t *base;
        size_t stride;
        if (!cv_plane(pb, p, &base, &stride)) {
            res = -1;
            break;
        }
        int line = qv_image_plane_bytes(sw, p, 0, sw->w);
        int rows = qv_image_plane_h(sw, p);
        if (to_sw)
            memcpy_pic(sw->planes[p], base, line, rows, sw->stride[p], (int)stride);
        else
            memcpy_pic(base, sw->planes[p], line, rows, (int)stride, sw->stride[p]);
    }
    CVPixelBufferUnlockBaseAddress(pb, lock);
    return res;
}

}  // namespace

AVBufferRef *qv_vt_frames_ctx_new(int sw_imgfmt, int w, int h)
{
    if (!cv_format_of(sw_imgfmt) || w < 1 || h < 1)
        return nullptr;
    AVHWFramesContext *ctx = (AVHWFramesContext *)av_mallocz(sizeof(*ctx));
    if (!ctx)
        return nullptr;
    ctx->av_class = &vt_frames_class;
    ctx->format = AV_PIX_FMT_VIDEOTOOLBOX;
    ctx->sw_format = (AVPixelFormat)imgfmt2pixfmt(sw_imgfmt);
    ctx->width = w;
    ctx->height = h;
    AVBufferRef *ref = av_buffer_create((uint8_t *)ctx, sizeof(*ctx), free_frames_ctx, nullptr, 0);
    if (!ref)
        av_free(ctx);
    return ref;
}

bool qv_vt_frames_ctx_is_vt(const AVBufferRef *hw_frames_ctx)
{
    return hw_frames_ctx && frames_of(hw_frames_ctx)->av_class == &vt_frames_class;
}

qv_image *qv_vt_image_wrap(AVBufferRef *hw_frames_ctx, CVPixelBufferRef buffer)
{
    qv_assert(qv_vt_frames_ctx_is_vt(hw_frames_ctx));
    qv_image t = {};
    t.bufs[0] = av_buffer_create((uint8_t *)buffer, 0, release_pixel_buffer, buffer, AV_BUFFER_FLAG_READONLY);
    if (!t.bufs[0])
        return nullptr;
    CVPixelBufferRetain(buffer);
    t.hwctx = hw_frames_ctx;
    qv_image_sethwfmt(&t, IMGFMT_VIDEOTOOLBOX, pixfmt2imgfmt(frames_of(hw_frames_ctx)->sw_format));
    qv_image_set_size(&t, (int)CVPixelBufferGetWidth(buffer), (int)CVPixelBufferGetHeight(buffer));
    t.planes[3] = (uint8_t *)buffer;
    qv_image *img = qv_image_new_ref(&t);
    av_buffer_unref(&t.bufs[0]);
    return img;
}

qv_image *qv_vt_image_new(AVBufferRef *hw_frames_ctx)
{
    const AVHWFramesContext *ctx = frames_of(hw_frames_ctx);
    OSType type = cv_format_of(pixfmt2imgfmt(ctx->sw_format));
    CVPixelBufferRef pb = nullptr;
    if (CVPixelBufferCreate(kCFAllocatorDefault, ctx->width, ctx->height, type, nullptr, &pb) != kCVReturnSuccess)
        return nullptr;
    qv_image *img = qv_vt_image_wrap(hw_frames_ctx, pb);
    CVPixelBufferRelease(pb);
    return img;
}

int qv_vt_download_formats(const AVBufferRef *hw_frames_ctx, int out[2])
{
    out[0] = pixfmt2imgfmt(frames_of(hw_frames_ctx)->sw_format);
    out[1] = 0;
    return out[0] ? 1 : 0;
}

int qv_vt_transfer_to_sw(qv_image *dst, const qv_image *src)
{
    if (src->imgfmt != IMGFMT_VIDEOTOOLBOX || !src->planes[3] || dst->imgfmt != src->params.hw_subfmt)
        return -1;
    CVPixelBufferRef pb = (CVPixelBufferRef)src->planes[3];
    if (dst->w > (int)CVPixelBufferGetWidth(pb) || dst->h > (int)CVPixelBufferGetHeight(pb))
        return -1;
    return transfer(pb, dst, true);
}

int qv_vt_transfer_from_sw(qv_image *dst, const qv_image *src)
{
    if (dst->imgfmt != IMGFMT_VIDEOTOOLBOX || !dst->planes[3] || src->imgfmt != dst->params.hw_subfmt)
        return -1;
    CVPixelBufferRef pb = (CVPixelBufferRef)dst->planes[3];
    if (src->w > (int)CVPixelBufferGetWidth(pb) || src->h > (int)CVPixelBufferGetHeight(pb))
        return -1;
    return transfer(pb, (qv_image *)src, false);
}

namespace {

// Marks the engine's VideoToolbox device contexts.
const AVClass vt_device_class = make_class("qv_vt_device");

}  // namespace

AVBufferRef *qv_vt_device_new(void)
{
    AVHWDeviceContext *ctx = (AVHWDeviceContext *)av_mallocz(sizeof(*ctx));
    if (!ctx)
        return nullptr;
    ctx->av_class = &vt_device_class;
    ctx->type = AV_HWDEVICE_TYPE_VIDEOTOOLBOX;
    AVBufferRef *ref = av_buffer_create((uint8_t *)ctx, sizeof(*ctx), free_frames_ctx, nullptr, 0);
    if (!ref)
        av_free(ctx);
    return ref;
}

bool qv_vt_device_is_vt(const AVBufferRef *device_ref)
{
    return device_ref && ((const AVHWDeviceContext *)device_ref->data)->av_class == &vt_device_class;
}

int qv_vt_device_sw_formats(int *out, int max)
{
    int n = 0;
    for (const SwLayout &l : vt_layouts) {
        if (n < max)
            out[n++] = l.imgfmt;
    }
    return n;
}
