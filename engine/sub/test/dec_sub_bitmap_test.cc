// Bitmap subtitles: DVD and DVB subtitles encoded from synthetic rectangles
// by libavcodec, muxed into Matroska, read through the subtitle decoder
// wrapper and placed on the output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/f_decoder_wrapper.h"
#include "sub/sd_lavc.h"
#include "sub/test/bitmap_sub_fixture.h"
#include "sub/test/sub_env.h"
#include "video/image.h"

namespace {

using qov_test::BitmapEvent;
using qov_test::SubEnv;

const std::vector<BitmapEvent> kEvents = {
    {1.0, 2.0, 100, 400, 64, 32, 0xFFFF0000},   // opaque red, lower half
    {5.0, -1, 200, 100, 32, 16, 0x80FFFFFF},    // half-transparent white, no end
};

osd_res output(int w, int h, int mt, int mb)
{
    return qov_test::output_res(w, h, mt, mb);
}

struct BitmapFile : SubEnv {
    bool open(const char *encoder)
    {
        std::string file = tmp.path + "/" + encoder + ".mkv";
        if (!qov_test::write_bitmap_subs(file, encoder, kEvents) || !open_sub(file))
            return false;
        qv_image_params p = {};
        p.w = 720;
        p.h = 576;
        p.p_w = p.p_h = 1;
        sub_control(sub, SD_CTRL_SET_VIDEO_PARAMS, &p);
        return true;
    }
    // Reads as the core does: up to the time, as far as the decoder wants.
    sub_bitmaps *at(double t, osd_res d)
    {
        bool read = false, updated = false;
        for (int i = 0; i < 100; i++)
            sub_read_packets(sub, t, true, &read, &updated);
        return sub_get_bitmaps(sub, d, SUBBITMAP_BGRA, t);
    }
};

const uint32_t *pixel(const sub_bitmaps *b, int part, int x, int y)
{
    const sub_bitmap &s = b->parts[part];
    return (const uint32_t *)((const uint8_t *)s.bitmap + (ptrdiff_t)y * s.stride) + x;
}

TEST(DecSubBitmap, EncodedStreamsArePlacedOnTheVideoArea)
{
    for (const char *encoder : {"dvdsub", "dvbsub"}) {
        SCOPED_TRACE(encoder);
        BitmapFile env;
        ASSERT_TRUE(env.open(encoder));
        EXPECT_EQ(env.count_driver_logged("lavc", "Using subtitle decoder"), 1) << "the bitmap decoder";
        EXPECT_EQ(env.at(0.5, output(720, 576, 0, 0)), nullptr);
        struct Case {
            osd_res d;
            int x, y, dw, dh;
        } cases[] = {
            {output(720, 576, 0, 0), 100, 400, 64, 32},
            {output(1440, 1152, 0, 0), 200, 800, 128, 64},
            {output(720, 776, 100, 100), 100, 500, 64, 32},  // black bars: follows the video area
        };
        for (const Case &c : cases) {
            sub_bitmaps *b = env.at(1.5, c.d);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(b->num_parts, 1);
            EXPECT_EQ(b->format, SUBBITMAP_BGRA);
            EXPECT_EQ(b->parts[0].x, c.x);
            EXPECT_EQ(b->parts[0].y, c.y);
            EXPECT_EQ(b->parts[0].dw, c.dw);
            EXPECT_EQ(b->parts[0].dh, c.dh);
            uint32_t red = *pixel(b, 0, 10, 10);
            EXPECT_EQ(red >> 24, 0xFFu) << "opaque red stays";
            EXPECT_GE((red >> 16) & 0xff, 0xF0u);
            EXPECT_LE(red & 0xffff, 0x1010u);
            ta_free(b);
        }
        ta_free(env.at(4.5, output(720, 576, 0, 0)));
        double start = 0, end = 0;
        sub_get_times(env.sub, 1.5, &start, &end);
        EXPECT_NEAR(start, 1.0, 0.001);
        EXPECT_GT(end, 2.9) << "its own end, or the next start for a longer DVB page timeout";
        EXPECT_LE(end, 5.0);
        sub_bitmaps *w = env.at(6.0, output(720, 576, 0, 0));
        ASSERT_NE(w, nullptr);
        uint32_t c = *pixel(w, 0, 4, 4);
        int alpha = (int)(c >> 24);
        EXPECT_NEAR(alpha, 0x80, 8) << "DVD alpha has 4 bits";
        for (int shift : {16, 8, 0})
            EXPECT_NEAR((int)((c >> shift) & 0xff), alpha, 2) << "white premultiplied by its alpha";
        ta_free(w);
    }
}

TEST(DecSubBitmap, SubPosMovesLowerHalfUp)
{
    BitmapFile env;
    env.set("sub-pos", "90");
    ASSERT_TRUE(env.open("dvdsub"));
    sub_bitmaps *b = env.at(1.5, output(720, 576, 0, 0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->parts[0].y, 400 - 57) << "up by 10 % of the canvas height";
    ta_free(b);
}

TEST(DecSubBitmap, SteppingOverSeekPoints)
{
    BitmapFile env;
    ASSERT_TRUE(env.open("dvdsub"));
    double step[2] = {0.0, 1};
    EXPECT_EQ(sub_control(env.sub, SD_CTRL_SUB_STEP, step), CONTROL_FALSE) << "no seek points yet";
    ta_free(env.at(6.0, output(720, 576, 0, 0)));
    step[0] = 0.0;
    step[1] = 1;
    ASSERT_EQ(sub_control(env.sub, SD_CTRL_SUB_STEP, step), CONTROL_OK);
    EXPECT_NEAR(step[0], 1.0, 0.001) << "the first subtitle's start";
    step[0] = 1.5;
    step[1] = 1;
    ASSERT_EQ(sub_control(env.sub, SD_CTRL_SUB_STEP, step), CONTROL_OK);
    EXPECT_NEAR(step[0], 5.0, 0.001);
}

// A hand-built PGS stream: one white 32x4 rectangle at (100, 900) of the
// 1920x1080 canvas, without an end.
TEST(DecSubBitmap, HandBuiltPgsFollowsTheVideoAreaAndEndsAfterAMinute)
{
    BitmapFile env;
    std::string file = env.tmp.path + "/pgs.mkv";
    ASSERT_TRUE(qov_test::write_sub_packets(file, AV_CODEC_ID_HDMV_PGS_SUBTITLE,
                                            {{2.0, qov_test::pgs_display_set(100, 900, 32, 4, 235, 128, 128)}}));
    ASSERT_TRUE(env.open_sub(file));
    EXPECT_EQ(env.count_driver_logged("lavc", "Using subtitle decoder"), 1) << "the bitmap decoder";
    qv_image_params p = {};
    p.w = 1920;
    p.h = 1080;
    p.p_w = p.p_h = 1;
    sub_control(env.sub, SD_CTRL_SET_VIDEO_PARAMS, &p);
    struct Case {
        osd_res d;
        int x, y, dw, dh;
    } cases[] = {
        {output(1920, 1080, 0, 0), 100, 900, 32, 4},
        {output(1920, 1200, 60, 60), 100, 960, 32, 4},  // a window with black bars
    };
    for (const Case &c : cases) {
        sub_bitmaps *b = env.at(30.0, c.d);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->num_parts, 1);
        EXPECT_EQ(b->parts[0].x, c.x);
        EXPECT_EQ(b->parts[0].y, c.y);
        EXPECT_EQ(b->parts[0].dw, c.dw);
        EXPECT_EQ(b->parts[0].dh, c.dh);
        uint32_t white = *pixel(b, 0, 3, 1);
        EXPECT_EQ(white >> 24, 0xFFu);
        EXPECT_GE(white & 0xff, 0xF0u);
        ta_free(b);
    }
    sub_bitmaps *late = env.at(61.5, output(1920, 1080, 0, 0));
    EXPECT_NE(late, nullptr) << "still shown 59.5 s after its start at 2 s";
    ta_free(late);
    EXPECT_EQ(env.at(62.5, output(1920, 1080, 0, 0)), nullptr) << "no end: gone 60 s after its start";
}

TEST(DecSubBitmap, ForcedOnlyShowsForcedRectangles)
{
    for (bool forced : {false, true}) {
        BitmapFile env;
        env.set("sub-forced-events-only", "yes");
        std::string file = env.tmp.path + "/forced.mkv";
        ASSERT_TRUE(qov_test::write_sub_packets(
            file, AV_CODEC_ID_HDMV_PGS_SUBTITLE, {{1.0, qov_test::pgs_display_set(10, 10, 8, 2, 235, 128, 128, forced)}}));
        ASSERT_TRUE(env.open_sub(file));
        sub_bitmaps *b = env.at(1.5, output(1920, 1080, 0, 0));
        EXPECT_EQ(b && b->num_parts == 1, forced) << forced;
        ta_free(b);
    }
}

// Palettes outside 1..256 entries: copied only as far as both the decoder's
// count and the table reach.
TEST(DecSubBitmap, CraftedPaletteSizes)
{
    std::vector<uint32_t> big(300, 0xFF00FF00);
    struct Case {
        int nb_colors;
        uint32_t *data;
        uint32_t want0, want255;
    } cases[] = {
        {0, big.data(), 0, 0},
        {-5, big.data(), 0, 0},
        {300, big.data(), 0xFF00FF00, 0xFF00FF00},
        {2, big.data(), 0xFF00FF00, 0},
    };
    for (const Case &c : cases) {
        AVSubtitleRect r = {};
        r.nb_colors = c.nb_colors;
        r.data[1] = (uint8_t *)c.data;
        uint32_t out[256];
        sd_lavc_convert_palette(&r, false, out);
        EXPECT_EQ(out[0], c.want0) << c.nb_colors;
        EXPECT_EQ(out[255], c.want255) << c.nb_colors;
    }
}

}  // namespace
