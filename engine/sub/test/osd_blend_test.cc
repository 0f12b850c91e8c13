// A real OSD (message, bar with stops, a client BGRA overlay) drawn onto
// frames of every blending format through osd_draw_on_image, checked as the
// blender's own tests check synthetic bitmaps.
#include <gtest/gtest.h>

#include <string.h>

#include "sub/draw_bmp_priv.h"
#include "sub/test/blend_check.h"
#include "sub/test/osd_fixture.h"

namespace {

using qov_test::FormatCase;
using qov_test::OsdFixture;
using qov_test::RefOverlay;

// A semi-transparent premultiplied gradient as the client bitmap overlay.
struct ClientOverlay {
    qv_image *packed = qv_image_alloc(IMGFMT_BGRA, 160, 90);
    sub_bitmap part;
    sub_bitmaps imgs;
    ClientOverlay(int x, int y)
    {
        for (int yy = 0; yy < 90; yy++) {
            for (int xx = 0; xx < 160; xx++) {
                uint8_t *p = packed->planes[0] + yy * packed->stride[0] + xx * 4;
                int a = 40 + xx;
                p[0] = (uint8_t)(a * yy / 90);
                p[1] = (uint8_t)(a / 2);
                p[2] = (uint8_t)a;
                p[3] = (uint8_t)a;
            }
        }
        part = qov_test::unscaled_bitmap(packed->planes[0], packed->stride[0], x, y, 160, 90);
        imgs.format = SUBBITMAP_BGRA;
        imgs.parts = &part;
        imgs.num_parts = 1;
        imgs.packed = packed;
        imgs.change_id = 1;
    }
    ~ClientOverlay() { ta_free(packed); }
};

void set_up_osd(OsdFixture &f, ClientOverlay &client)
{
    static float stops[] = {0.2f, 0.6f};
    osd_set_text(f.osd, "Paused 00:01:02 / 00:10:00");
    osd_progbar_state bar;
    bar.type = 1;
    bar.value = 0.4f;
    bar.stops = stops;
    bar.num_stops = 2;
    osd_set_progbar(f.osd, &bar);
    osd_set_external2(f.osd, &client.imgs);
}

TEST(OsdBlend, RealOsdIntoEveryFormat)
{
    const int w = 1280, h = 720;
    for (const FormatCase &fc : qov_test::formats) {
        SCOPED_TRACE(av_get_pix_fmt_name(fc.pix));
        OsdFixture f;
        ClientOverlay client(1000, 500);
        set_up_osd(f, client);
        qv_image *before = qov_test::target(fc.pix, w, h);
        qv_image *img = qv_image_new_copy(before);
        osd_draw_on_image(f.osd, OsdFixture::res(w, h), 0, 0, img);
        sub_bitmap_list *list = f.render(w, h);
        ASSERT_EQ(list->num_items, 2); // the text part and the client overlay
        RefOverlay ov(w, h);
        ov.compose(list);
        std::array<int, 4> bb = ov.bbox();
        EXPECT_LT(bb[0], 30);      // the message at the top left
        EXPECT_EQ(bb[2], 1160);    // the client overlay's right and bottom edges
        EXPECT_EQ(bb[3], 590);
        EXPECT_EQ(ov.at(285, 532)[3], 255); // inside the bar's fill
        EXPECT_EQ(ov.at(640, 532)[3], 0);   // inside its frame, past the fill
        qv_draw_sub_cache *cache = f.osd->draw_cache;
        ASSERT_TRUE(cache);
        if (fc.rgb8) {
            EXPECT_EQ(qov_test::count_rgb_mismatches(before, img, fc.pix, ov), 0);
        } else {
            qov_test::YuvDeviation dev =
                qov_test::yuv_deviation(before, img, fc.pix, cache->video_overlay, cache->calpha_overlay,
                                        [&](int x, int y) { return qov_test::dirty(cache, x, y); });
            EXPECT_LE(dev.max_luma, 1);
            EXPECT_LE(dev.max_chroma, 1);
        }
        EXPECT_GE(qov_test::psnr_against_ffmpeg(before, img, fc.pix, ov, fc.overlay_format), fc.min_psnr);
        ta_free(list);
        ta_free(img);
        ta_free(before);
    }
}

TEST(OsdBlend, StraightAlphaRefusedAndEmptyOsdLeavesTheFrame)
{
    OsdFixture f;
    ClientOverlay client(100, 100);
    set_up_osd(f, client);
    qv_image *straight = qov_test::target(AV_PIX_FMT_BGRA, 640, 360);
    straight->params.repr.alpha = QV_ALPHA_STRAIGHT;
    std::string orig = qov_test::image_raw(straight);
    f.env.entries();
    osd_draw_on_image(f.osd, OsdFixture::res(640, 360), 0, 0, straight);
    EXPECT_TRUE(qov_test::image_raw(straight) == orig);
    bool warned = false;
    for (const qov_test::LogEntry &e : f.env.entries())
        warned |= e.level == QV_MSGL_WARN && e.text == "Failed rendering OSD.\n";
    EXPECT_TRUE(warned);

    qv_image *frame = qov_test::target(AV_PIX_FMT_NV12, 640, 360);
    std::string frame_orig = qov_test::image_raw(frame);
    osd_draw_on_image(f.osd, OsdFixture::res(640, 360), 0, 0, frame);
    EXPECT_FALSE(qov_test::image_raw(frame) == frame_orig);
    // The OSD goes away: a fresh frame stays as it was.
    osd_set_text(f.osd, "");
    osd_progbar_state none;
    osd_set_progbar(f.osd, &none);
    osd_set_external2(f.osd, nullptr);
    qv_image *fresh = qov_test::target(AV_PIX_FMT_NV12, 640, 360);
    osd_draw_on_image(f.osd, OsdFixture::res(640, 360), 0, 0, fresh);
    EXPECT_TRUE(qov_test::image_raw(fresh) == frame_orig);
    ta_free(fresh);
    ta_free(frame);
    ta_free(straight);
}

} // namespace
