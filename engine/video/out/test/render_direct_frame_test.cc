// The direct hand-out of VideoToolbox frames over IOSurface-backed pixel
// buffers: which frames qualify with a hardware renderer (3840x2160 only)
// and with a software rasteriser (any size, given a target of the picture's
// aspect and nothing of the OSD to draw), what the caller's record gets,
// that exactly one retain is handed out, and the same through a render call.
#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreVideo/CoreVideo.h>
#include <sim/corevideo.h>

#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/buffer.h>
}

#include "sub/osd.h"
#include "video/out/render_backend.h"
#include "video/out/test/render_fixture.h"
#include "video/vt_frames.h"

namespace {

using qov_test::frame_of;
using qov_test::RenderFixture;
using qov_test::SwClient;

struct Spec {
    int w = 3840, h = 2160;
    OSType cv_format = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    bool iosurface = true;
    bool software = false;
    std::function<void(qv_image *)> change = {};
};

CVPixelBufferRef new_pixel_buffer(const Spec &s)
{
    CFDictionaryRef surface =
        CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const void *keys[] = {kCVPixelBufferIOSurfacePropertiesKey};
    const void *values[] = {surface};
    CFDictionaryRef attrs =
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CVPixelBufferRef pb = nullptr;
    EXPECT_EQ(CVPixelBufferCreate(nullptr, s.w, s.h, s.cv_format, s.iosurface ? attrs : nullptr, &pb), kCVReturnSuccess);
    CFRelease(attrs);
    CFRelease(surface);
    return pb;
}

// A decoded frame as the VideoToolbox decoder describes it: BT.709 limited.
qv_image *new_frame(const Spec &s)
{
    qv_image *img;
    if (s.software) {
        img = qv_image_alloc(IMGFMT_NV12, s.w, s.h);
    } else {
        bool ten_bit = s.cv_format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
        AVBufferRef *frames = qv_vt_frames_ctx_new(ten_bit ? IMGFMT_P010 : IMGFMT_NV12, s.w, s.h);
        CVPixelBufferRef pb = new_pixel_buffer(s);
        img = qv_vt_image_wrap(frames, pb);
        CVPixelBufferRelease(pb);
        av_buffer_unref(&frames);
    }
    qv_image_params &p = img->params;
    p.p_w = p.p_h = 1;
    p.repr.sys = QV_CSP_BT_709;
    p.repr.levels = QV_CSP_LEVELS_TV;
    p.color.primaries = QV_CSP_PRIM_BT_709;
    p.color.transfer = QV_CSP_TRC_BT_1886;
    img->pts = 12.5;
    if (s.change)
        s.change(img);
    return img;
}

// Render call targets: a hardware renderer, and a software rasteriser
// drawing into a target of w x h.
const qv_direct_frame_target kHardware = {};
qv_direct_frame_target software(int w, int h)
{
    return {.software_renderer = true, .w = w, .h = h};
}

TEST(RenderDirectFrame, WhichFramesAreHandedOut)
{
    struct {
        const char *name;
        Spec spec;
        bool handed;
        qv_direct_frame_target target = kHardware;
    } cases[] = {
        {"3840x2160 '420v', no crop", {}, true},
        {"full crop", {.change = [](qv_image *i) { i->params.crop = {0, 0, 3840, 2160}; }}, true},
        {"rotated 90", {.change = [](qv_image *i) { i->params.rotate = 90; }}, true},
        {"1920x1080", {.w = 1920, .h = 1080}, false},
        {"cropped to 3840x2000", {.change = [](qv_image *i) { i->params.crop = {0, 0, 3840, 2000}; }}, false},
        {"vertically flipped", {.change = [](qv_image *i) { i->params.vflip = true; }}, false},
        {"ICC profile attached", {.change = [](qv_image *i) { i->icc_profile = av_buffer_alloc(16); }}, false},
        {"non-square pixels", {.change = [](qv_image *i) { i->params.p_w = 4, i->params.p_h = 3; }}, false},
        {"BT.601", {.change = [](qv_image *i) { i->params.repr.sys = QV_CSP_BT_601; }}, false},
        {"full range", {.change = [](qv_image *i) { i->params.repr.levels = QV_CSP_LEVELS_PC; }}, false},
        {"stereo", {.change = [](qv_image *i) { i->params.stereo3d = 1; }}, false},
        {"rotated 45", {.change = [](qv_image *i) { i->params.rotate = 45; }}, false},
        {"10-bit 'x420'", {.cv_format = kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange}, false},
        {"no IOSurface", {.iosurface = false}, false},
        {"software frame", {.software = true}, false},
        {"no stereo information", {.change = [](qv_image *i) { i->params.stereo3d = -1; }}, true},
        // A software rasteriser: any size, when the target has its aspect.
        {"1920x1080, software rasteriser", {.w = 1920, .h = 1080}, true, software(1920, 1080)},
        {"1280x720 to a 1920x1080 target", {.w = 1280, .h = 720}, true, software(1920, 1080)},
        {"1920x1080 to 1279x720, within a pixel", {.w = 1920, .h = 1080}, true, software(1279, 720)},
        {"1920x1080 to a 4:3 target", {.w = 1920, .h = 1080}, false, software(640, 480)},
        {"1920x1080 rotated 90 to 1080x1920",
         {.w = 1920, .h = 1080, .change = [](qv_image *i) { i->params.rotate = 90; }}, true, software(1080, 1920)},
        {"1920x1080 rotated 90 to 1920x1080",
         {.w = 1920, .h = 1080, .change = [](qv_image *i) { i->params.rotate = 90; }}, false, software(1920, 1080)},
        {"1920x1080 cropped to 1920x1000",
         {.w = 1920, .h = 1080, .change = [](qv_image *i) { i->params.crop = {0, 0, 1920, 1000}; }}, false,
         software(1920, 1000)},
        {"1920x1080 cropped to itself",
         {.w = 1920, .h = 1080, .change = [](qv_image *i) { i->params.crop = {0, 0, 1920, 1080}; }}, true,
         software(1920, 1080)},
        {"1920x1080 BT.601", {.w = 1920, .h = 1080, .change = [](qv_image *i) { i->params.repr.sys = QV_CSP_BT_601; }},
         false, software(1920, 1080)},
        {"1920x1080 10-bit", {.w = 1920, .h = 1080, .cv_format = kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange},
         false, software(1920, 1080)},
        {"1920x1080 software frame", {.w = 1920, .h = 1080, .software = true}, false, software(1920, 1080)},
        {"3840x2160 to a 4:3 target", {}, true, software(640, 480)},
    };
    size_t live_before = qrb_cv_live_pixel_buffer_count();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        qv_image *img = new_frame(c.spec);
        ASSERT_TRUE(img);
        vo_frame *frame = frame_of(img, 0);
        CVPixelBufferRef pb = c.spec.software ? nullptr : (CVPixelBufferRef)img->planes[3];
        CFIndex refs = pb ? CFGetRetainCount(pb) : 0;
        qov_ostrel_frame out = {};
        EXPECT_EQ(qv_render_direct_frame(frame, c.target, &out), c.handed);
        EXPECT_EQ(out.handled, 1);
        if (c.handed) {
            ASSERT_EQ(out.buffer, (void *)pb);
            EXPECT_EQ(CFGetRetainCount(pb), refs + 1); // exactly one retain for the caller
            EXPECT_EQ(out.pts, 12.5);
            EXPECT_EQ(out.rotate, img->params.rotate);
            CVPixelBufferRelease((CVPixelBufferRef)out.buffer);
        } else {
            EXPECT_EQ(out.buffer, nullptr);
            if (pb) {
                EXPECT_EQ(CFGetRetainCount(pb), refs);
            }
        }
        ta_free(frame);
        ta_free(img);
    }
    EXPECT_EQ(qrb_cv_live_pixel_buffer_count(), live_before);
    // Without an image nothing is handled.
    vo_frame *empty = frame_of(nullptr, 0);
    qov_ostrel_frame out = {};
    EXPECT_FALSE(qv_render_direct_frame(empty, software(1920, 1080), &out));
    EXPECT_EQ(out.handled, 0);
    ta_free(empty);
}

// Through the render call: a qualifying frame is handed out and nothing is
// drawn; a software frame is drawn with handled = 1 and no buffer.
TEST(RenderDirectFrame, ThroughTheRenderCall)
{
    RenderFixture f;
    ASSERT_EQ(f.create(), 0);
    SwClient c(f.rc, 64, 48);
    ASSERT_TRUE(f.open_vo());
    size_t live_before = qrb_cv_live_pixel_buffer_count();
    qov_ostrel_frame out = {};
    int zero = 0;
    std::vector<qov_render_param> params = {{QOV_RENDER_PARAM_DIRECT_FRAME, &out},
                                            {QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &zero}};
    // Before any frame: nothing handled.
    ASSERT_EQ(c.render(params), 0);
    EXPECT_EQ(out.handled, 0);

    qv_image *vt = new_frame({});
    ASSERT_EQ(f.configure(3840, 2160, IMGFMT_VIDEOTOOLBOX), 0);
    int seen = c.update_count();
    vo_queue_frame(f.v, frame_of(vt, qv_time_ns()));
    ASSERT_TRUE(c.wait_update(seen));
    ASSERT_TRUE(RenderFixture::wait_for([&] { return qov_render_context_update(f.rc) != 0; }));
    out = {};
    std::fill(c.mem.begin(), c.mem.end(), 0x55);
    ASSERT_EQ(c.render(params), 0);
    EXPECT_EQ(out.handled, 1);
    EXPECT_EQ(out.buffer, vt->planes[3]);
    EXPECT_EQ(c.mem, std::vector<uint8_t>(c.mem.size(), 0x55)); // nothing drawn
    CVPixelBufferRelease((CVPixelBufferRef)out.buffer);

    qv_image *sw = new_frame({.w = 64, .h = 48, .software = true});
    ASSERT_EQ(f.configure(64, 48, IMGFMT_NV12), 0);
    seen = c.update_count();
    vo_wait_frame(f.v);
    vo_queue_frame(f.v, frame_of(sw, qv_time_ns()));
    ASSERT_TRUE(c.wait_update(seen));
    ASSERT_TRUE(RenderFixture::wait_for([&] { return qov_render_context_update(f.rc) != 0; }));
    out = {};
    ASSERT_EQ(c.render(params), 0);
    EXPECT_EQ(out.handled, 1);
    EXPECT_EQ(out.buffer, nullptr);
    EXPECT_TRUE(c.picture() == qov_test::sws_reference(f.env.global, sw, 64, 48));
    f.close_vo();
    ta_free(vt);
    ta_free(sw);
    EXPECT_EQ(qrb_cv_live_pixel_buffer_count(), live_before);
}

// On a software rasteriser a 1920x1080 frame is handed out while nothing
// of the OSD is to be drawn, and drawn while OSD text is shown.
TEST(RenderDirectFrame, ASoftwareRasteriserDrawsFramesThatCarryOsdText)
{
    RenderFixture f;
    ASSERT_EQ(f.create(), 0);
    // The "sw" backend stands in for a GPU backend on a software rasteriser.
    f.rc->renderer->software_renderer = true;
    std::unique_ptr<osd_state, void (*)(osd_state *)> osd(osd_create(f.env.global), osd_free);
    SwClient c(f.rc, 64, 36);
    ASSERT_TRUE(f.open_vo(osd.get()));
    ASSERT_EQ(f.configure(1920, 1080, IMGFMT_VIDEOTOOLBOX), 0);
    qov_ostrel_frame out = {};
    int zero = 0;
    std::vector<qov_render_param> params = {{QOV_RENDER_PARAM_DIRECT_FRAME, &out},
                                            {QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &zero}};
    for (bool text : {false, true, false}) {
        SCOPED_TRACE(text ? "with OSD text" : "without OSD text");
        osd_set_text(osd.get(), text ? "hello" : "");
        qv_image *vt = new_frame({.w = 1920, .h = 1080});
        int seen = c.update_count();
        vo_wait_frame(f.v);
        vo_queue_frame(f.v, frame_of(vt, qv_time_ns()));
        ASSERT_TRUE(c.wait_update(seen));
        ASSERT_TRUE(RenderFixture::wait_for([&] { return qov_render_context_update(f.rc) != 0; }));
        out = {};
        // Drawn, the frame goes to the "sw" backend, which cannot read a
        // hardware frame: only the hand-out is checked.
        int res = c.render(params);
        EXPECT_EQ(out.handled, 1);
        EXPECT_EQ(out.buffer != nullptr, !text);
        if (!text) {
            EXPECT_EQ(res, 0);
        }
        if (out.buffer)
            CVPixelBufferRelease((CVPixelBufferRef)out.buffer);
        ta_free(vt);
    }
    f.close_vo();
}

} // namespace
