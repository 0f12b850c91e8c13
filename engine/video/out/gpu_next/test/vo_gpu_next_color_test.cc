// The "gpu-next" output's options and colour on the test context: its own
// option group through the option system, the equalizer, the published
// target colour, ICC profiles and film grain, on a libx264 clip made by
// ffmpeg.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/film_grain_params.h>
}

#include <string>
#include <vector>

#include "test/support/temp_dir.h"
#include "video/out/gpu_next/test/icc_bytes.h"
#include "video/out/gpu_next/test/next_vo.h"
#include "video/out/gpu_next/vo_gpu_next.h"
#include "video/out/test/gpu_clip.h"

namespace {

using gpu_next_test::log_text;
using gpu_next_test::mean_bgr0;
using gpu_next_test::NextVo;
using gpu_next_test::occurrences;

// A .cube LUT of size 2 giving every colour `rgb`.
std::string constant_cube(const char *rgb)
{
    std::string cube = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; i++)
        cube += std::string(rgb) + "\n";
    return cube;
}

TEST(VoGpuNext, OwnOptionsReachTheOutputThroughTheOptionSystem)
{
    qov_test::GpuClip clip;
    qov_test::TempDir dir("qov-gpu-next-opts");
    std::string red = dir.write("red.cube", constant_cube("1 0 0"));
    NextVo n;
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    std::string pic = n.show(clip.frames[0]);
    EXPECT_GT(qov_test::psnr_bgr0(pic, clip.refs[0]), 40.0);
    // "target-lut" is an option of the output's own group: set through the
    // option system, it turns the picture red.
    n.env.set("target-lut", red.c_str());
    EXPECT_EQ(vo_control(n.v, VO_CTRL_UPDATE_RENDER_OPTS, nullptr), VO_RES_TRUE);
    pic = n.show(clip.frames[0]);
    ASSERT_EQ(pic.size(), 64u * 48 * 4);
    for (size_t px : {(size_t)0, (size_t)(24 * 64 + 32), (size_t)(64 * 48 - 1)}) {
        EXPECT_NEAR((uint8_t)pic[px * 4 + 2], 255, 2) << px;
        EXPECT_NEAR((uint8_t)pic[px * 4 + 1], 0, 2) << px;
        EXPECT_NEAR((uint8_t)pic[px * 4 + 0], 0, 2) << px;
    }
    EXPECT_NE(log_text(n.env).find("Loading custom LUT"), std::string::npos);
    // "libplacebo-opts" is accepted and named unavailable once.
    n.env.set("libplacebo-opts", "deband=yes");
    EXPECT_EQ(vo_control(n.v, VO_CTRL_UPDATE_RENDER_OPTS, nullptr), VO_RES_TRUE);
    n.show(clip.frames[0]);
    EXPECT_EQ(occurrences(log_text(n.env), "libplacebo-opts is not available"), 1);
    n.env.set("libplacebo-opts", "deband=no");
    EXPECT_EQ(vo_control(n.v, VO_CTRL_UPDATE_RENDER_OPTS, nullptr), VO_RES_TRUE);
    n.show(clip.frames[0]);
    EXPECT_EQ(occurrences(log_text(n.env), "libplacebo-opts is not available"), 0) << "logged once only";
}

// Whether every pixel of a "bgr0" picture is grey (within tol).
bool all_grey(const std::string &pic, int tol)
{
    for (size_t i = 0; i + 3 < pic.size(); i += 4) {
        int b = (uint8_t)pic[i], g = (uint8_t)pic[i + 1], r = (uint8_t)pic[i + 2];
        if (std::abs(r - g) > tol || std::abs(g - b) > tol)
            return false;
    }
    return true;
}

TEST(VoGpuNext, EqualizerAndGammaFactorReachThePicture)
{
    qov_test::GpuClip clip;
    NextVo n;
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    ASSERT_FALSE(all_grey(clip.refs[0], 4)) << "the clip has colour";
    auto with = [&](std::vector<std::pair<const char *, const char *>> set) {
        for (auto &o : set)
            n.env.set(o.first, o.second);
        EXPECT_EQ(vo_control(n.v, VO_CTRL_UPDATE_RENDER_OPTS, nullptr), VO_RES_TRUE);
        std::string pic = n.show(clip.frames[0]);
        for (auto &o : set)
            n.env.set(o.first, strcmp(o.first, "gamma-factor") == 0 ? "1" : "0");
        return pic;
    };
    EXPECT_GT(mean_bgr0(with({{"brightness", "100"}})), 250);
    EXPECT_LT(mean_bgr0(with({{"brightness", "-100"}})), 5);
    EXPECT_TRUE(all_grey(with({{"saturation", "-100"}}), 3));
    // The equalizer's gamma times the gamma factor: gamma 33.33 gives 2,
    // as does a factor of 2 alone; both differ from the plain picture.
    std::string plain = with({}), by_factor = with({{"gamma-factor", "2"}}), by_eq = with({{"gamma", "33.3333"}});
    EXPECT_GT(qov_test::psnr_bgr0(by_factor, by_eq), 45.0);
    EXPECT_LT(qov_test::psnr_bgr0(by_factor, plain), 35.0);
    EXPECT_LT(qov_test::psnr_bgr0(with({{"gamma-factor", "2"}, {"gamma", "33.3333"}}), by_factor), 35.0);
}

TEST(VoGpuNext, PublishedTargetColourFollowsTheOptions)
{
    qov_test::GpuClip clip;
    NextVo n;
    n.env.set("target-prim", "bt.2020");
    n.env.set("target-trc", "pq");
    n.env.set("video-output-levels", "limited");
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    n.show(clip.frames[0]);
    vo_wait_frame(n.v);
    struct qv_image_params target = vo_get_target_params(n.v);
    EXPECT_EQ(target.color.primaries, QV_CSP_PRIM_BT_2020);
    EXPECT_EQ(target.color.transfer, QV_CSP_TRC_PQ);
    EXPECT_EQ(target.repr.levels, QV_CSP_LEVELS_TV);
    EXPECT_EQ(target.w, 64);
}

TEST(VoGpuNext, SdrGammaOfTheTarget)
{
    struct {
        const char *adjust, *target_trc, *power22;
        qv_csp_trc expected;
    } cases[] = {
        // The clip is untagged SDR video (BT.1886); the test context's
        // swapchain names no transfer, so "target-trc" makes it sRGB.
        {"auto", "srgb", "no", QV_CSP_TRC_SRGB},
        {"no", "srgb", "no", QV_CSP_TRC_BT_1886},
        {"yes", "srgb", "no", QV_CSP_TRC_SRGB},
        {"yes", "srgb", "output", QV_CSP_TRC_GAMMA22},
        {"auto", "srgb", "both", QV_CSP_TRC_GAMMA22},
        {"yes", "srgb", "input", QV_CSP_TRC_SRGB},
        {"yes", "bt.1886", "output", QV_CSP_TRC_BT_1886},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.adjust) + " " + c.target_trc + " " + c.power22);
        qov_test::GpuClip clip;
        NextVo n;
        n.env.set("sdr-adjust-gamma", c.adjust);
        n.env.set("target-trc", c.target_trc);
        n.env.set("treat-srgb-as-power22", c.power22);
        ASSERT_TRUE(n.open_with_clip(clip, 1));
        n.show(clip.frames[0]);
        vo_wait_frame(n.v);
        EXPECT_EQ(vo_get_target_params(n.v).color.transfer, c.expected);
    }
}

TEST(VoGpuNext, ScreenshotsCarryTheirTargetColour)
{
    qov_test::GpuClip clip;
    NextVo n;
    n.env.set("target-prim", "bt.2020");
    n.env.set("target-trc", "pq");
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    n.show(clip.frames[0]);
    struct {
        bool scaled;
        qv_csp_prim prim;
        qv_csp_trc trc;
    } cases[] = {{true, QV_CSP_PRIM_BT_2020, QV_CSP_TRC_PQ}, {false, QV_CSP_PRIM_BT_709, QV_CSP_TRC_SRGB}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.scaled);
        screenshot_request req = {.scaled = c.scaled, .subs = false, .osd = false, .high_bit_depth = false,
                                  .res = nullptr, .native_csp = false};
        EXPECT_EQ(vo_control(n.v, VO_CTRL_SCREENSHOT, &req), VO_RES_TRUE);
        ASSERT_TRUE(req.res);
        EXPECT_EQ(req.res->params.color.primaries, c.prim);
        EXPECT_EQ(req.res->params.color.transfer, c.trc);
        qv_image_unrefp(&req.res);
    }
}

// The picture with its red and green bytes exchanged ("bgr0").
std::string swap_red_green(std::string pic)
{
    for (size_t i = 0; i + 3 < pic.size(); i += 4)
        std::swap(pic[i + 1], pic[i + 2]);
    return pic;
}

TEST(VoGpuNext, IccProfileOfTheDisplayIsApplied)
{
    qov_test::GpuClip clip;
    qov_test::TempDir dir("qov-gpu-next-icc");
    // sRGB's primaries (D50) with the display's red and green swapped: the
    // picture's red must be sent to the green channel and back.
    const gpu_next_test::Xyz red = {0.4361, 0.2225, 0.0139}, green = {0.3851, 0.7169, 0.0971},
                             blue = {0.1431, 0.0606, 0.7141};
    std::string path = dir.write("swapped.icc", gpu_next_test::icc_profile(green, red, blue, 2.2));
    NextVo n;
    n.env.set("icc-profile", path.c_str());
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    std::string pic = n.show(clip.frames[0]);
    ASSERT_EQ(pic.size(), clip.refs[0].size());
    std::string swapped = swap_red_green(clip.refs[0]);
    ASSERT_LT(qov_test::psnr_bgr0(swapped, clip.refs[0]), 25.0) << "the clip's red and green differ";
    EXPECT_GT(qov_test::psnr_bgr0(pic, swapped), 25.0);
    EXPECT_LT(qov_test::psnr_bgr0(pic, clip.refs[0]), 25.0);
    EXPECT_NE(log_text(n.env).find("Opening ICC profile"), std::string::npos);
    // Without the option the profile goes: the picture is the plain one.
    n.env.set("icc-profile", "");
    EXPECT_EQ(vo_control(n.v, VO_CTRL_UPDATE_RENDER_OPTS, nullptr), VO_RES_TRUE);
    EXPECT_GT(qov_test::psnr_bgr0(n.show(clip.frames[0]), clip.refs[0]), 40.0);
}

TEST(VoGpuNext, AutomaticIccProfileAsksTheContext)
{
    NextVo n;
    n.env.set("icc-profile-auto", "yes");
    ASSERT_TRUE(n.open());
    EXPECT_EQ(vo_control(n.v, VO_CTRL_UPDATE_RENDER_OPTS, nullptr), VO_RES_TRUE);
    std::string log = log_text(n.env);
    EXPECT_EQ(occurrences(log, "Querying ICC profile...\n"), 1) << log;
    // The test context answers no display requests.
    EXPECT_EQ(occurrences(log, "icc-profile-auto not implemented on this platform.\n"), 1) << log;
    // Turned off, it asks no more.
    n.env.set("icc-profile-auto", "no");
    EXPECT_EQ(vo_control(n.v, VO_CTRL_UPDATE_RENDER_OPTS, nullptr), VO_RES_TRUE);
    EXPECT_EQ(occurrences(log_text(n.env), "Querying ICC profile...\n"), 0) << "no new query";
}

// A reference to img carrying strong AV1 film grain.
qv_image *with_av1_grain(qv_image *img)
{
    qv_image *res = qv_image_new_ref(img);
    res->film_grain = av_buffer_allocz(sizeof(AVFilmGrainParams));
    auto *g = reinterpret_cast<AVFilmGrainParams *>(res->film_grain->data);
    g->type = AV_FILM_GRAIN_PARAMS_AV1;
    g->seed = 4321;
    AVFilmGrainAOMParams *a = &g->codec.aom;
    a->num_y_points = 2;
    a->y_points[0][0] = 0;
    a->y_points[0][1] = 255;
    a->y_points[1][0] = 255;
    a->y_points[1][1] = 255;
    a->scaling_shift = 8;
    a->ar_coeff_shift = 6;
    return res;
}

TEST(VoGpuNext, Av1FilmGrainIsRendered)
{
    qov_test::GpuClip clip;
    NextVo n;
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    EXPECT_GT(qov_test::psnr_bgr0(n.show(clip.frames[0]), clip.refs[0]), 40.0);
    qv_image *grainy = with_av1_grain(clip.frames[0]);
    std::string pic = n.show(grainy);
    qv_image_unrefp(&grainy);
    double psnr = qov_test::psnr_bgr0(pic, clip.refs[0]);
    EXPECT_LT(psnr, 38.0) << "grain changes the picture";
    EXPECT_GT(psnr, 12.0) << "but keeps it";
}

// The share of a "bgr0" picture's colour bytes that lie on the levels of a
// `bits`-bit signal stored in 8 bits.
double share_on_grid(const std::string &pic, int bits)
{
    double levels = (1 << bits) - 1;
    size_t on = 0, all = 0;
    for (size_t i = 0; i < pic.size(); i++) {
        if (i % 4 == 3)
            continue;
        int b = (uint8_t)pic[i];
        on += lround(lround(b * levels / 255) * 255 / levels) == b;
        all++;
    }
    return all ? (double)on / all : 0;
}

TEST(VoGpuNext, DitherDepthAutoTakesTheDisplaysDepth)
{
    struct Case {
        int display_depth; // -1: none reported
        const char *option;
        int grid_bits; // the coarsest grid every byte lies on
    } cases[] = {
        {4, "auto", 4},
        {6, "auto", 6},
        {-1, "auto", 8}, // nothing reported: 8 bits
        {4, "6", 6},     // a set depth wins over the display's
    };
    qov_test::GpuClip clip;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " on a display of " + std::to_string(c.display_depth));
        NextVo n;
        n.scope.set_color_depth(c.display_depth);
        n.env.set("dither", "ordered");
        n.env.set("dither-depth", c.option);
        if (clip.frames.empty()) {
            ASSERT_TRUE(n.open_with_clip(clip, 1));
        } else {
            ASSERT_TRUE(n.open());
            ASSERT_EQ(vo_reconfig(n.v, &clip.frames[0]->params), 0);
        }
        std::string pic = n.show(clip.frames[0]);
        ASSERT_EQ(pic.size(), clip.refs[0].size());
        EXPECT_EQ(share_on_grid(pic, c.grid_bits), 1.0);
        if (c.grid_bits > 4) {
            EXPECT_LT(share_on_grid(pic, 4), 0.5) << "finer than 4 bits";
        }
        EXPECT_GT(qov_test::psnr_bgr0(pic, clip.refs[0]), c.grid_bits == 4 ? 20.0 : 28.0) << "still the picture";
    }
}

TEST(VoGpuNext, TheContextMayTakeTheColourSpace)
{
    qov_test::GpuClip clip;
    for (bool take : {false, true}) {
        SCOPED_TRACE(take);
        NextVo n;
        struct pl_color_space display = pl_color_space_hdr10;
        display.hdr.max_luma = 1000;
        n.scope.set_display_csp(display);
        n.scope.take_color_space(take);
        if (clip.frames.empty()) {
            ASSERT_TRUE(n.open_with_clip(clip, 1));
        } else {
            ASSERT_TRUE(n.open());
            ASSERT_EQ(vo_reconfig(n.v, &clip.frames[0]->params), 0);
        }
        n.show(clip.frames[0]);
        vo_wait_frame(n.v);
        struct pl_color_space offered = {};
        EXPECT_GT(n.scope.color_space_offers(&offered), 0);
        EXPECT_EQ(offered.transfer, PL_COLOR_TRC_PQ) << "the display's, in the default \"target\" mode";
        EXPECT_EQ(offered.primaries, PL_COLOR_PRIM_BT_2020);
        // Taken: the output reports the colour space the context shows;
        // else the swapchain frame's own, which this swapchain keeps SDR.
        struct qv_image_params target = vo_get_target_params(n.v);
        EXPECT_EQ(target.color.transfer == QV_CSP_TRC_PQ, take);
        EXPECT_EQ(target.color.primaries == QV_CSP_PRIM_BT_2020, take);
    }
    // Without a display transfer the hint is not used: nothing is offered.
    NextVo n;
    ASSERT_TRUE(n.open());
    ASSERT_EQ(vo_reconfig(n.v, &clip.frames[0]->params), 0);
    n.show(clip.frames[0]);
    struct pl_color_space offered = {};
    EXPECT_EQ(n.scope.color_space_offers(&offered), 0);
}

TEST(VoGpuNext, UnscaledScreenshotsMayKeepTheVideosColourSpace)
{
    qov_test::GpuClip clip;
    NextVo n;
    ASSERT_TRUE(n.open_with_clip(clip, 1));
    qv_image *hdr = qv_image_new_ref(clip.frames[0]);
    hdr->params.color.transfer = QV_CSP_TRC_PQ;
    hdr->params.color.primaries = QV_CSP_PRIM_BT_2020;
    n.show(hdr);
    qv_image_unrefp(&hdr); // the output holds its own reference
    vo_wait_frame(n.v);
    for (bool native : {false, true}) {
        SCOPED_TRACE(native);
        screenshot_request req = {};
        req.native_csp = native;
        EXPECT_EQ(vo_control(n.v, VO_CTRL_SCREENSHOT, &req), VO_RES_TRUE);
        ASSERT_TRUE(req.res) << log_text(n.env);
        EXPECT_EQ(req.res->params.color.transfer, native ? QV_CSP_TRC_PQ : QV_CSP_TRC_SRGB);
        EXPECT_EQ(req.res->params.color.primaries, native ? QV_CSP_PRIM_BT_2020 : QV_CSP_PRIM_BT_709);
        qv_image_unrefp(&req.res);
    }
}

} // namespace
