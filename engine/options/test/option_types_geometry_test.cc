// Geometry, size, rectangle, colour, format and channel option types.
#include <limits.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "common/common.h"
#include "options/test/option_row.h"
#include "options/test/option_values.h"
#include "video/img_format.h"

using namespace optest;

namespace {

const qov_test::OptionRow row;

TEST(OptionTypesGeometry, GeometryTexts)
{
    m_option opt = row(&m_option_type_geometry);
    run_table(opt, {
                       {"50%x50%+10+10", 1, "50%x50%+10+10"},
                       {"640x480", 1, "640x480"},
                       {"640", 1, "640x0"},
                       {"x480", 1, "0x480"},
                       {"-10-20", 1, "-10-20"},
                       {"+0+0/2", 1, "+0+0/2"},
                       {"50%:50%", 1, "+50%+50%"},
                       {"10:-20", 1, "+10+-20"},
                       {"", 1, ""},
                       {"640x480/2", -3},
                       {"200%x100", -3},
                       {"1:2:3", -3},
                       {"10:", -3},
                       {"abc", -3},
                       {"99999999999x1", -3},
                       {"+0+0/0", -3},
                       {"640x480+5", -3},
                       {"640x480*5+5", -3},
                       {"help", -6},
                   },
              "1x1");
    Value v(opt);
    ASSERT_EQ(parse(opt, "50%:50%", v), 1);
    EXPECT_TRUE(v.v.geometry.xy_valid);
    EXPECT_FALSE(v.v.geometry.wh_valid);
    EXPECT_TRUE(v.v.geometry.x_per && v.v.geometry.y_per);
    ASSERT_EQ(parse(opt, "", v), 1);
    EXPECT_EQ(v.v.geometry.x, INT_MIN);
    EXPECT_EQ(v.v.geometry.y, INT_MIN);

    m_option size = row(&m_option_type_size_box);
    run_table(size, {{"1280x720", 1, "1280x720"}, {"50%", 1, "50%x0"}, {"1280x720+0+0", -3}, {"help", -6}},
              "1x1");

    m_option rect = row(&m_option_type_rect);
    run_table(rect, {
                        {"100x100+10+10", 1, "100x100+10+10"},
                        {"0x0+10+10", 1, "0x0+10+10"},
                        {"+10+20", 1, "+10+20"},
                        {"100x100-10+10", -3},
                        {"0x0", -3},
                        {"-5x10", -3},
                        {"10x10+0+0/1", -3},
                    },
              "1x1");
}

TEST(OptionTypesGeometry, ApplyingGeometries)
{
    m_option opt = row(&m_option_type_geometry);
    struct Case {
        const char *text;
        int x, y, w, h; // window before
        int scrw, scrh;
        bool center;
        int ex, ey, ew, eh;
    } cases[] = {
        {"50%x50%", 0, 0, 800, 600, 1920, 1080, true, -80, 30, 960, 540},
        {"640", 0, 0, 800, 600, 1920, 1080, false, 0, 0, 640, 480},
        {"x300", 0, 0, 800, 600, 1920, 1080, false, 0, 0, 400, 300},
        {"-10+20", 5, 5, 100, 100, 1000, 1000, false, 890, 20, 100, 100},
        {"50%:50%", 0, 0, 100, 100, 1000, 1000, false, 450, 450, 100, 100},
        {"200x100+0-0", 50, 50, 100, 100, 1000, 1000, true, 0, 900, 200, 100},
        {"640", 0, 0, 0, 0, 1920, 1080, false, 0, 0, 640, 0}, // no aspect to keep
    };
    for (const Case &c : cases) {
        Value v(opt);
        ASSERT_EQ(parse(opt, c.text, v), 1) << c.text;
        int x = c.x, y = c.y, w = c.w, h = c.h;
        m_geometry_apply(&x, &y, &w, &h, c.scrw, c.scrh, c.center, &v.v.geometry);
        EXPECT_EQ(x, c.ex) << c.text;
        EXPECT_EQ(y, c.ey) << c.text;
        EXPECT_EQ(w, c.ew) << c.text;
        EXPECT_EQ(h, c.eh) << c.text;
    }

    m_option rect = row(&m_option_type_rect);
    struct RectCase {
        const char *text;
        int w, h;
        qv_rect expect;
    } rects[] = {
        {"+10+20", 100, 100, {10, 20, 90, 80}},
        {"50x40+10+20", 100, 100, {10, 20, 60, 60}},
        {"50x40", 100, 100, {25, 30, 75, 70}},
        {"", 100, 100, {0, 0, 100, 100}},
        {"50x40", 0, 100, {0, 0, 0, 100}},
    };
    for (const RectCase &c : rects) {
        Value v(rect);
        ASSERT_EQ(parse(rect, c.text, v), 1) << c.text;
        qv_rect rc;
        m_rect_apply(&rc, c.w, c.h, &v.v.geometry);
        EXPECT_TRUE(qv_rect_equals(&rc, &c.expect))
            << c.text << ": " << rc.x0 << "," << rc.y0 << "," << rc.x1 << "," << rc.y1;
    }
}

TEST(OptionTypesGeometry, Colors)
{
    m_option opt = row(&m_option_type_color);
    run_table(opt, {
                       {"#FF000080", 1, "#FF000080"},
                       {"#102030", 1, "#FF102030"},
                       {"#aabbccdd", 1, "#AABBCCDD"},
                       {"0.5", 1, "#FF7F7F7F"},
                       {"0.5/0.25", 1, "#3F7F7F7F"},
                       {"1/0/0", 1, "#FFFF0000"},
                       {"1/0/0/0.5", 1, "#7FFF0000"},
                       {"1/1/1/1/1", -3},
                       {"#12345", -3},
                       {"#1234567g", -3},
                       {"#+12345", -3},
                       {"2", -3},
                       {"nan", -3},
                       {"0.5/", -3},
                       {"", -2},
                       {"help", -6},
                   },
              "#FF000000");
    Value v(opt);
    ASSERT_EQ(parse(opt, "#FF000080", v), 1);
    EXPECT_EQ(v.v.color.r, 0);
    EXPECT_EQ(v.v.color.g, 0);
    EXPECT_EQ(v.v.color.b, 128);
    EXPECT_EQ(v.v.color.a, 255);
}

TEST(OptionTypesGeometry, Formats)
{
    m_option img = row(&m_option_type_imgfmt);
    run_table(img, {
                       {"yuv420p", 1, "yuv420p"},
                       {"gray16", 1, "gray16"},
                       {"gray16le", 1, "gray16"},
                       {"gray16be", 1, "gray16be"},
                       {"yap8", 1, "yap8"},
                       {"videotoolbox", 1, "videotoolbox"},
                       {"no", 1, "no"},
                       {"none", -3},
                       {"bogus", -3},
                       {"", -2},
                       {"help", -6},
                   },
              "nv12");
    Value v(img);
    ASSERT_EQ(parse(img, "yuv420p", v), 1);
    EXPECT_EQ(v.v.int_, IMGFMT_420P); // the engine's own number for yuv420p
    ASSERT_EQ(parse(img, "gray16be", v), 1);
    EXPECT_EQ(v.v.int_, IMGFMT_AVPIXFMT_START + AV_PIX_FMT_GRAY16BE);

    m_option fourcc = row(&m_option_type_fourcc);
    run_table(fourcc, {{"avc1", 1, "31637661"}, {"31637661", 1, "31637661"}, {"1f", 1, "0000001f"},
                       {"xyz", -3}, {"12345g", -3}, {"", -2}},
              "abcd");

    m_option afmt = row(&m_option_type_afmt);
    run_table(afmt, {{"s16", 1, "s16"}, {"floatp", 1, "floatp"}, {"spdif-truehd", 1, "spdif-truehd"},
                     {"no", -3}, {"S16", -3}, {"", -2}, {"help", -6}},
              "u8");
    int none = 0;
    EXPECT_EQ(print(afmt, &none), "no");
    EXPECT_EQ(print(img, &none), "no");
}

TEST(OptionTypesGeometry, Channels)
{
    m_option opt = row(&m_option_type_channels);
    run_table(opt, {
                       {"stereo", 1, "stereo"},
                       {"5.1,stereo", 1, "5.1,stereo"},
                       {"fl-fr-fc-lfe-bl-br", 1, "5.1"},
                       {"fr-fl", 1, "fr-fl"},
                       {"6", 1, "5.1"},
                       {"unknown3", 1, "unknown3"},
                       {"12", 1, "unknown12"},
                       {"sp20-fl", 1, "sp20-fl"},
                       {"fl-fr-na-na", 1, "fl-fr-na-na"},
                       {"empty", 1, "auto"},
                       {"auto", 1, "auto"},
                       {"auto-safe", 1, "auto-safe"},
                       {"", 1, ""},
                       {"fl-fl", -3},
                       {"0", -3},
                       {"65", -3},
                       {"sp65", -3},
                       {"stereo,bogus", -3},
                       {"help", -6},
                   },
              "mono");

    m_option limited = row(&m_option_type_channels, 0, 0, nullptr, OPTF_CHANNELS_LIMITED);
    run_table(limited, {{"stereo", 1, "stereo"}, {"auto", -3}, {"auto-safe", -3}, {"empty", -3},
                        {"stereo,5.1", -3}, {"help", -6}},
              "mono");

    // Copies own their maps.
    Value a(opt), b(opt);
    ASSERT_EQ(parse(opt, "stereo,5.1", a), 1);
    m_option_type_channels.copy(&opt, &b.v, &a.v);
    EXPECT_NE(a.v.channels.chmaps, b.v.channels.chmaps);
    a.clear();
    EXPECT_EQ(print(opt, &b.v), "stereo,5.1");
    EXPECT_FALSE(m_option_type_channels.equal(&opt, &a.v, &b.v));
}

} // namespace
