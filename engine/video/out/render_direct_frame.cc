// The direct hand-out of decoded 3840x2160 VideoToolbox frames: instead of
// drawing, the render call gives the caller the decoder's pixel buffer
// (retained once) when the frame needs no conversion the caller would not
// do: plain BT.709 limited-range 8-bit 4:2:0 on an IOSurface, uncropped, not
// flipped, square pixels, no ICC profile, mono, rotated by a multiple of 90.
//
// This platform's rule on top: where the renderer draws on a software
// rasteriser, which cannot draw 1080p60 in real time, frames of any size
// are handed out under the same conditions, as long as nothing of the OSD
// or the subtitles is to be drawn over them and the target has the
// picture's display aspect (so the caller's scaling to the target is all
// the renderer would have done). A hardware renderer keeps 3840x2160 only.
#include <CoreVideo/CoreVideo.h>
#include <stddef.h>
#include <stdlib.h>

#include "sub/osd.h"
#include "ta/ta.h"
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

bool uncropped(const qv_image *img)
{
    const qv_rect &c = img->params.crop;
    return c.x0 == 0 && c.y0 == 0 && (c.x1 == img->w || c.x1 == 0) && (c.y1 == img->h || c.y1 == 0);
}

bool is_uhd(const qv_image *img)
{
    return img->w == 3840 && img->h == 2160;
}

// The frame itself needs nothing the caller's conversion does not do.
bool plain_frame(const qv_image *img)
{
    const qv_image_params &p = img->params;
    if (img->imgfmt != IMGFMT_VIDEOTOOLBOX || p.vflip || img->icc_profile)
        return false;
    // A stream without stereo information (-1) is mono as well.
    if (p.p_w != p.p_h || p.stereo3d > 0 || p.rotate % 90 || !plain_bt709(p) || !uncropped(img))
        return false;
    CVPixelBufferRef buf = (CVPixelBufferRef)img->planes[3];
    return buf && CVPixelBufferGetIOSurface(buf) &&
           CVPixelBufferGetPixelFormatType(buf) == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
}

// The target has the picture's display aspect after rotation, within one
// pixel of height.
bool target_fits(const qv_image *img, const qv_direct_frame_target &t)
{
    bool turned = img->params.rotate % 180 != 0;
    int64_t w = turned ? img->h : img->w, h = turned ? img->w : img->h;
    return t.w > 0 && t.h > 0 && llabs((int64_t)t.w * h - (int64_t)t.h * w) <= w;
}

// Whether the OSD or the subtitles would draw anything over this frame.
bool osd_has_content(const qv_image *img, const qv_direct_frame_target &t)
{
    if (!t.osd)
        return false;
    bool formats[SUBBITMAP_COUNT];
    for (bool &f : formats)
        f = true;
    sub_bitmap_list *list = osd_render(t.osd, t.osd_res, img->pts, 0, formats);
    bool content = list->num_items > 0;
    ta_free(list);
    return content;
}

bool qualifies(const qv_image *img, const qv_direct_frame_target &t)
{
    if (!plain_frame(img))
        return false;
    if (is_uhd(img))
        return true;
    return t.software_renderer && target_fits(img, t) && !osd_has_content(img, t);
}

} // namespace

bool qv_render_direct_frame(vo_frame *frame, const qv_direct_frame_target &target, qov_ostrel_frame *out)
{
    qv_image *img = frame->current;
    if (!img)
        return false;
    out->handled = 1;
    if (!qualifies(img, target))
        return false;
    out->buffer = CVPixelBufferRetain((CVPixelBufferRef)img->planes[3]);
    out->pts = img->pts;
    out->rotate = img->params.rotate;
    return true;
}
