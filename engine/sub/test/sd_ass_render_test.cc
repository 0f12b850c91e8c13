// Text subtitle rendering: override modes, legacy colour correction and reconfiguration after option changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "options/m_option.h"
#include "sub/test/ass_fixture.h"
#include "sub/test/sub_env.h"
#include "video/csputils.h"
#include "video/image_params.h"

namespace {

using qov_test::SubEnv;

const char *const kAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,40,&H000000FF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,2,10,10,"
    "10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.00,0:00:05.00,Default,,0,0,0,,{\\c&H00FF00&}Hello\n";

const char *const kSrt = "1\n00:00:01,000 --> 00:00:05,000\nHello\n";

struct RenderEnv : SubEnv {
    qov_test::FontsDir fonts;
    RenderEnv()
    {
        set("sub-font", "DejaVu Sans");
        set("sub-font-provider", "none");
        set("sub-fonts-dir", fonts.dir.path.c_str());
    }
    bool open_text(const char *name, const char *text)
    {
        if (!open_sub(write(name, text)))
            return false;
        read_to(10);
        video(QV_CSP_RGB, QV_CSP_LEVELS_PC);
        return true;
    }
    void video(qv_csp sys, qv_csp_levels levels)
    {
        qv_image_params p = {};
        p.w = 640;
        p.h = 360;
        p.p_w = p.p_h = 1;
        p.repr.sys = sys;
        p.repr.levels = levels;
        sub_control(sub, SD_CTRL_SET_VIDEO_PARAMS, &p);
    }
    void update(uint64_t flags = UPDATE_OSD) { sub_control(sub, SD_CTRL_UPDATE_OPTS, &flags); }
    sub_bitmaps *render(int w, int h, int mt = 0, int mb = 0)
    {
        return sub_get_bitmaps(sub, qov_test::output_res(w, h, mt, mb), SUBBITMAP_LIBASS, 2.0);
    }
};

std::set<uint32_t> colors(const sub_bitmaps *b)
{
    std::set<uint32_t> c;
    for (int i = 0; b && i < b->num_parts; i++)
        c.insert(b->parts[i].color);
    return c;
}

// {top, bottom} of all bitmaps.
std::pair<int, int> rows(const sub_bitmaps *b)
{
    int top = 1 << 30, bottom = 0;
    for (int i = 0; b && i < b->num_parts; i++) {
        top = std::min(top, b->parts[i].y);
        bottom = std::max(bottom, b->parts[i].y + b->parts[i].dh);
    }
    return {top, bottom};
}

TEST(SdAssRender, StripShowsPlainTextInTheDefaultStyle)
{
    RenderEnv env;
    ASSERT_TRUE(env.open_text("in.ass", kAss));
    sub_bitmaps *styled = env.render(640, 360);
    ASSERT_NE(styled, nullptr);
    EXPECT_TRUE(colors(styled).count(0x00FF0000)) << "the override tag's green";
    ta_free(styled);
    env.set("sub-ass-override", "strip");
    env.update(UPDATE_SUB_HARD);
    sub_redecode_cached_packets(env.sub);
    sub_bitmaps *plain = env.render(640, 360);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(colors(plain).count(0x00FF0000)) << "override tags have no effect";
    EXPECT_TRUE(colors(plain).count(0xFFFFFF00)) << "the subtitle style's white";
    ta_free(plain);
}

TEST(SdAssRender, VsfilterColourCorrectionChangesColoursAndLogsOnce)
{
    RenderEnv env;
    ASSERT_TRUE(env.open_text("in.ass", kAss));
    sub_bitmaps *rgb = env.render(640, 360);
    EXPECT_TRUE(colors(rgb).count(0x00FF0000)) << "RGB video: unchanged";
    ta_free(rgb);
    env.video(QV_CSP_BT_709, QV_CSP_LEVELS_TV);
    for (int i = 0; i < 2; i++) {
        sub_bitmaps *b = env.render(640, 360);
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(colors(b).count(0x00FF0000)) << "BT.601 script on BT.709 video";
        ta_free(b);
    }
    EXPECT_EQ(env.count_logged("mangling colors like vsfilter: RGB -> bt.601 limited -> bt.709 limited -> RGB\n"),
              1);
}

TEST(SdAssRender, SubPosChangeReconfigures)
{
    RenderEnv env;
    ASSERT_TRUE(env.open_text("in.srt", kSrt));
    sub_bitmaps *low = env.render(640, 360);
    ASSERT_NE(low, nullptr);
    env.set("sub-pos", "50");
    env.update();
    sub_bitmaps *mid = env.render(640, 360);
    ASSERT_NE(mid, nullptr);
    EXPECT_LT(rows(mid).second, rows(low).second - 100) << "moved up towards the middle";
    ta_free(low);
    ta_free(mid);
}

TEST(SdAssRender, FontScalesWithTheWindowOverBorders)
{
    RenderEnv env;
    env.set("sub-outline-size", "0");
    env.set("sub-shadow-offset", "0");
    env.set("sub-use-margins", "no");  // libass sizes the text by the video rows alone
    ASSERT_TRUE(env.open_text("in.srt", kSrt));
    auto height = [&](int h, int border) {
        sub_bitmaps *b = env.render(1920, h, border, border);
        EXPECT_NE(b, nullptr);
        std::pair<int, int> r = rows(b);
        ta_free(b);
        return r.second - r.first;
    };
    // The text on 800 rows of video and on 1080.
    int small = height(800, 0), full = height(1080, 0);
    ASSERT_GT(full, small + 4);
    // 800 rows of video between 140-pixel borders: the font scale of
    // 1080/800 brings the text to its size on the whole output.
    EXPECT_NEAR(height(1080, 140), full, 1);
    env.set("sub-scale-with-window", "no");
    env.update();
    EXPECT_NEAR(height(1080, 140), small, 1);
}

}  // namespace
