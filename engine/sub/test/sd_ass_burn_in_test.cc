// A native, styled and animated ASS file rendered through the subtitle
// decoder and blended by the software blender onto frames of testsrc2, next
// to ffmpeg's ass filter burning the same file into the same frames.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "sub/draw_bmp.h"
#include "sub/test/ass_fixture.h"
#include "sub/test/blend_check.h"
#include "sub/test/sub_env.h"
#include "video/csputils.h"
#include "video/image_params.h"

namespace {

constexpr int kW = 640, kH = 360, kFps = 4, kFrames = 12;

const char *const kStyledAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\nScaledBorderAndShadow: yes\n\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,36,&H0000FFFF,&H000000FF,&H00402000,&H80000000,0,0,0,0,100,100,0,0,1,2.5,2,2,20,"
    "20,24,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:03.00,Default,,0,0,0,,{\\fad(400,0)}Styled {\\c&HFF8000&}subtitle{\\r} line\n"
    "Dialogue: 1,0:00:00.50,0:00:02.75,Default,,0,0,0,,{\\move(60,80,560,120)\\frz8\\bord1}moving\n";

struct BurnInEnv : qov_test::SubEnv {
    qov_test::FontsDir fonts;
    BurnInEnv()
    {
        set("sub-font-provider", "none");
        set("sub-fonts-dir", fonts.dir.path.c_str());
    }
};

// The frames of testsrc2 as rgb24 raw video, with or without the filter.
std::string frames(const std::string &filter)
{
    return qov_test::run_ffmpeg({"-f", "lavfi", "-i",
                                 "testsrc2=s=" + qov_test::size_arg(kW, kH) + ":r=" + std::to_string(kFps) +
                                     ":d=" + std::to_string(kFrames / kFps),
                                 "-vf", "format=rgb24" + filter, "-f", "rawvideo", "-"});
}

// PSNR over the pixels that either renderer changed.
double changed_psnr(const uint8_t *orig, const uint8_t *ours, const uint8_t *ref, size_t bytes, long *changed)
{
    double se = 0;
    long n = 0;
    for (size_t i = 0; i + 3 <= bytes; i += 3) {
        bool touched = false;
        for (int c = 0; c < 3; c++)
            touched |= ours[i + c] != orig[i + c] || ref[i + c] != orig[i + c];
        if (!touched)
            continue;
        for (int c = 0; c < 3; c++) {
            double e = double(ours[i + c]) - ref[i + c];
            se += e * e;
        }
        n += 3;
    }
    *changed = n / 3;
    return se > 0 ? 10 * log10(255.0 * 255.0 * n / se) : 100;
}

TEST(SdAssBurnIn, SoftwareBlendMatchesFfmpegAssFilter)
{
    BurnInEnv env;
    std::string file = env.write("styled.ass", kStyledAss);
    std::string plain = frames("");
    std::string burned = frames(",ass=" + file + ":fontsdir=" + env.fonts.dir.path);
    const size_t frame_bytes = size_t(kW) * kH * 3;
    ASSERT_EQ(plain.size(), frame_bytes * kFrames);
    ASSERT_EQ(burned.size(), frame_bytes * kFrames);

    ASSERT_TRUE(env.open_sub(file));
    env.read_to(10);
    qv_image_params vp = {};
    vp.w = kW;
    vp.h = kH;
    vp.p_w = vp.p_h = 1;
    vp.repr.sys = QV_CSP_RGB;
    vp.repr.levels = QV_CSP_LEVELS_PC;
    sub_control(env.sub, SD_CTRL_SET_VIDEO_PARAMS, &vp);
    qv_draw_sub_cache *cache = qv_draw_sub_alloc(nullptr, env.global);
    qv_image *img = qv_image_alloc(IMGFMT_RGB24, kW, kH);
    ASSERT_TRUE(img);
    for (int i = 0; i < kFrames; i++) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const char *orig = plain.data() + i * frame_bytes;
        qov_test::image_from_raw(img, orig);
        sub_bitmaps *b = sub_get_bitmaps(env.sub, qov_test::output_res(kW, kH), SUBBITMAP_LIBASS, double(i) / kFps);
        sub_bitmaps *items[1] = {b};
        sub_bitmap_list list = {.change_id = i + 1, .w = kW, .h = kH, .items = items, .num_items = b ? 1 : 0};
        ASSERT_TRUE(qv_draw_sub_bitmaps(cache, img, &list));
        ta_free(b);
        std::string ours = qov_test::image_raw(img);
        long changed = 0;
        double psnr = changed_psnr((const uint8_t *)orig, (const uint8_t *)ours.data(),
                                   (const uint8_t *)burned.data() + i * frame_bytes, frame_bytes, &changed);
        if (i >= 2) { // text shows once the fade-in is under way
            EXPECT_GT(changed, 2000);
        }
        EXPECT_GE(psnr, 40.0); // about 55 dB here: the same libass, font and frames
    }
    ta_free(img);
    ta_free(cache);
}

} // namespace
