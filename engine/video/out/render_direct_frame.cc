// The direct hand-out of decoded 3840x2160 VideoToolbox frames: instead of
// drawing, the render call gives the caller the decoder's pixel buffer
// (retained once) when the frame needs no conversion the caller would not
// do: plain BT.709 limited-range 8-bit 4:2:0 on an IOSurface, uncropped, not
// flipped, square pixels, no ICC profile, mono, rotated by a multiple of 90.
#include <CoreVideo/CoreVideo.h>
#include <stddef.h>

#include "video/image.h"
#include "video/img_format.h"
#include "video/out/render_context.h"

// The caller's record has a fixed layout.
static_assert(sizeof(qov_ostrel_frame) == 24 && offsetof(qov_ostrel_frame, pts) == 8 &&
              offsetof(qov_ostrel_frame, rotate) == 16 && offsetof(qov_ostrel_frame, handled) == 20);

namespace {

bool plain_bt709(const qv_image_params &p)
{
    return p.repr.sys == QV_CSP_BT_709 && p.repr.levels == QV_CSP_LEVELS_TV &&
           p.color.primaries == QV_CSP_PRIM_BT_709 && p.color.transfer == QV_CSP_TRC_BT_1886;
}

bool uncropped(const qv_rect &c)
{
    return c.x0 == 0 && c.y0 == 0 && (c.x1 == 3840 || c.x1 == 0) && (c.y1 == 2160 || c.y1 == 0);
}

bool qualifies(const qv_image *img)
{
    const qv_image_params &p = img->params;
    if (img->imgfmt != IMGFMT_VIDEOTOOLBOX || img->w != 3840 || img->h != 2160 || p.vflip || img->icc_profile)
        return false;
    if (p.p_w != p.p_h || p.stereo3d != 0 || p.rotate % 90 || !plain_bt709(p) || !uncropped(p.crop))
        return false;
    CVPixelBufferRef buf = (CVPixelBufferRef)img->planes[3];
    return buf && CVPixelBufferGetIOSurface(buf) &&
           CVPixelBufferGetPixelFormatType(buf) == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
}

} // namespace

bool qv_render_direct_frame(vo_frame *frame, qov_ostrel_frame *out)
{
    qv_image *img = frame->current;
    if (!img)
        return false;
    out->handled = 1;
    if (!qualifies(img))
        return false;
    out->buffer = CVPixelBufferRetain((CVPixelBufferRef)img->planes[3]);
    out->pts = img->pts;
    out->rotate = img->params.rotate;
    return true;
}
