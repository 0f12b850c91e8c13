// "blend-subtitles": subtitles drawn onto the video before scaling
// ("video"), after it ("yes") or with the OSD on the target ("no"). At 1:1
// all three give the same picture, the subtitle drawn once; scaled, "video"
// scales it with the video; a frame rendered without subtitles shows none
// in any mode.
#include "sub/osd_state.h"
#include "video/out/gpu/test/video_fixture.h"
#include "video/out/gpu/video_private.h"

namespace {

using gl_test::count_of;
using gl_test::GlVideoTest;
using gl_test::Picture;

constexpr int kW = 96, kH = 64;

// A premultiplied BGRA bitmap of w x h at (x, y): a white block whose alpha
// rises along x.
struct Bitmap {
    qv_image *packed = nullptr;
    sub_bitmap part;
    sub_bitmaps imgs;
    Bitmap(int x, int y, int w, int h)
    {
        packed = qv_image_alloc(IMGFMT_BGRA, w, h);
        for (int row = 0; row < h; row++)
            for (int col = 0; col < w; col++)
                memset(packed->planes[0] + row * packed->stride[0] + col * 4, 60 + col * 180 / w, 4);
        part.bitmap = packed->planes[0];
        part.stride = packed->stride[0];
        part.w = part.dw = w;
        part.h = part.dh = h;
        part.x = x;
        part.y = y;
        imgs.render_index = OSD_PART_EXTERNAL2;
        imgs.format = SUBBITMAP_BGRA;
        imgs.parts = &part;
        imgs.num_parts = 1;
        imgs.packed = packed;
        imgs.packed_w = w;
        imgs.packed_h = h;
        imgs.change_id = 1;
    }
    ~Bitmap() { ta_free(packed); }
};

class GlVideoBlendSubs : public GlVideoTest {
protected:
    void SetUp() override
    {
        GlVideoTest::SetUp();
        if (HasFatalFailure())
            return;
        osd_ = osd_create(global_);
        img_ = qv_image_alloc(IMGFMT_RGB0, kW, kH);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                uint8_t *p = img_->planes[0] + y * img_->stride[0] + x * 4;
                p[0] = (uint8_t)(x * 2), p[1] = (uint8_t)(y * 3), p[2] = 90, p[3] = 255;
            }
        img_->params.repr.sys = QV_CSP_RGB;
        img_->params.repr.levels = QV_CSP_LEVELS_PC;
    }
    void TearDown() override
    {
        if (video_)
            gl_video_set_osd_source(video_, nullptr);
        gl_video_uninit(video_);
        video_ = nullptr;
        osd_free(osd_);
        qv_image_unrefp(&img_);
        GlVideoTest::TearDown();
    }
    // The bitmap in the client overlay slot, marked as a subtitle part so
    // that the OSD draws it where subtitles go.
    void show_as_subtitle(Bitmap &b)
    {
        osd_set_external2(osd_, &b.imgs);
        osd_->objs[OSD_PART_EXTERNAL2]->is_sub = true;
        gl_video_set_osd_source(video_, osd_);
    }
    // A fresh frame in the mode, into a target of w x h.
    Picture draw(const char *mode, int flags, int w = kW, int h = kH)
    {
        set("blend-subtitles", mode);
        struct ra_tex *target = make_target("rgba8", w, h);
        prepare(img_, w, h);
        Picture pic = render(img_, ++id_, target, flags);
        ra_tex_free(ra_, &target);
        return pic;
    }
    static int worst_difference(const Picture &a, const Picture &b)
    {
        int worst = 0;
        for (size_t i = 0; i < a.px.size() && a.px.size() == b.px.size(); i++)
            worst = std::max(worst, abs((int)lrintf(a.px[i] * 255) - (int)lrintf(b.px[i] * 255)));
        return a.px.size() == b.px.size() ? worst : 255;
    }
    static int level(const Picture &p, int x, int y) { return (int)lrintf(p.at(x, y)[2] * 255); }

    struct osd_state *osd_ = nullptr;
    struct qv_image *img_ = nullptr;
    int64_t id_ = 0;
};

TEST_F(GlVideoBlendSubs, EveryModeDrawsTheSubtitleOnceAt1To1)
{
    Picture plain = draw("no", RENDER_FRAME_SUBS | RENDER_FRAME_OSD);
    Bitmap sub(8, 30, 60, 20);
    show_as_subtitle(sub);
    const int all = RENDER_FRAME_SUBS | RENDER_FRAME_OSD;
    Picture on_target = draw("no", all);
    EXPECT_EQ(count_of(pass_descriptions(), "blend subs"), 0);
    // The subtitle is there (blue 90 under a bright, mostly opaque block).
    EXPECT_GT(level(on_target, 60, 40), level(plain, 60, 40) + 60);
    EXPECT_EQ(level(on_target, 4, 4), level(plain, 4, 4));

    // One blend pass each; before scaling it is the "video" one.
    for (auto [mode, before_scaling] : {std::pair{"yes", 0}, {"video", 1}}) {
        SCOPED_TRACE(mode);
        Picture blended = draw(mode, all);
        EXPECT_EQ(count_of(pass_descriptions(), "blend subs"), 1) << pass_descriptions();
        EXPECT_EQ(count_of(pass_descriptions(), "blend subs video"), before_scaling) << pass_descriptions();
        // Drawn once: in the blend pass, not again with the OSD.
        EXPECT_LE(worst_difference(blended, on_target), 2);
    }
}

TEST_F(GlVideoBlendSubs, FramesWithoutSubtitlesKeepTheOsd)
{
    Picture plain = draw("no", 0);
    Bitmap sub(8, 30, 60, 20);
    show_as_subtitle(sub);
    for (const char *mode : {"no", "yes", "video"}) {
        SCOPED_TRACE(mode);
        Picture without = draw(mode, RENDER_FRAME_OSD);
        EXPECT_EQ(count_of(pass_descriptions(), "blend subs"), 0) << pass_descriptions();
        EXPECT_LE(worst_difference(without, plain), 1);
    }
}

// Scaled 2x: "yes" blends in the target's pixels like the OSD, "video" in
// the video's, so the subtitle grows with the picture.
TEST_F(GlVideoBlendSubs, VideoModeScalesTheSubtitleWithTheVideo)
{
    const int w = kW * 2, h = kH * 2, all = RENDER_FRAME_SUBS | RENDER_FRAME_OSD;
    Picture plain = draw("no", 0, w, h);
    Bitmap sub(8, 30, 60, 20);
    show_as_subtitle(sub);
    Picture on_target = draw("no", all, w, h);
    Picture after = draw("yes", all, w, h);
    EXPECT_EQ(count_of(pass_descriptions(), "blend subs"), 1);
    EXPECT_LE(worst_difference(after, on_target), 2);
    Picture before = draw("video", all, w, h);
    EXPECT_EQ(count_of(pass_descriptions(), "blend subs video"), 1);
    // (40, 40) lies in the block in target pixels only, (100, 80) in video
    // pixels (50, 40) only.
    EXPECT_GT(level(on_target, 40, 40), level(plain, 40, 40) + 60);
    EXPECT_NEAR(level(on_target, 100, 80), level(plain, 100, 80), 1);
    EXPECT_GT(level(before, 100, 80), level(plain, 100, 80) + 60);
    EXPECT_NEAR(level(before, 40, 40), level(plain, 40, 40), 1);
}

} // namespace
