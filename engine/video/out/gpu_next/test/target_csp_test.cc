// The gpu-next output colour space: the display's reported colour space
// named and cleaned, the hint used or not, and the options on top.
#include "video/out/gpu_next/target_csp.h"

#include <gtest/gtest.h>

#include "video/csputils_pl.h"
#include "video/out/gpu_next/test/config_env.h"

namespace {

struct pl_color_space raw_only(enum pl_color_primaries named)
{
    struct pl_color_space csp = {};
    csp.hdr.prim = *pl_raw_primaries_get(named);
    return csp;
}

TEST(GpuNextTargetCsp, RawPrimariesGetTheirName)
{
    struct {
        const char *what;
        struct pl_color_space csp;
        enum pl_color_primaries expected;
    } cases[] = {
        {"Display P3", raw_only(PL_COLOR_PRIM_DISPLAY_P3), PL_COLOR_PRIM_DISPLAY_P3},
        {"BT.709", raw_only(PL_COLOR_PRIM_BT_709), PL_COLOR_PRIM_BT_709},
        {"BT.2020", raw_only(PL_COLOR_PRIM_BT_2020), PL_COLOR_PRIM_BT_2020},
        {"invalid", {}, PL_COLOR_PRIM_UNKNOWN},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        struct pl_color_space csp = c.csp;
        name_primaries(&csp);
        EXPECT_EQ(csp.primaries, c.expected);
    }
    // Slightly inside BT.2020 and outside every smaller set: BT.2020.
    struct pl_color_space inside = raw_only(PL_COLOR_PRIM_BT_2020);
    inside.hdr.prim.green.y -= 0.01f;
    name_primaries(&inside);
    EXPECT_EQ(inside.primaries, PL_COLOR_PRIM_BT_2020);
    // Wider than any named set: BT.2020.
    struct pl_color_space wide = raw_only(PL_COLOR_PRIM_BT_2020);
    wide.hdr.prim.red = {0.75f, 0.26f};
    wide.hdr.prim.green = {0.10f, 0.90f};
    wide.hdr.prim.blue = {0.13f, 0.02f};
    name_primaries(&wide);
    EXPECT_EQ(wide.primaries, PL_COLOR_PRIM_BT_2020);
}

class GpuNextHint : public ::testing::Test {
protected:
    void TearDown() override { ta_free(opts_); }
    const gl_video_opts *opts()
    {
        ta_free(opts_);
        opts_ = env_.video_opts();
        return opts_;
    }
    void set(const char *name, const char *value) { env_.set(name, value); }

    gpu_next_test::ConfigEnv env_{QV_MSGL_WARN};
    gl_video_opts *opts_ = nullptr;
    gl_next_opts next_;
};

TEST_F(GpuNextHint, SdrDisplayKeepsOnlyLowMinimumLuminance)
{
    struct pl_color_space image = pl_color_space_bt709;
    image.transfer = PL_COLOR_TRC_BT_1886;
    struct {
        float min_luma, expected;
    } cases[] = {{0.5f, 0.0f}, {0.2f, 0.2f}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.min_luma);
        struct pl_color_space display = pl_color_space_srgb;
        display.hdr.min_luma = c.min_luma;
        display.hdr.max_luma = 300;
        display.hdr.max_fall = 100;
        struct output_csp out = choose_output_csp(opts(), &next_, &display, &image);
        EXPECT_TRUE(out.hint_used);
        EXPECT_TRUE(out.hinted);
        EXPECT_EQ(out.target.hdr.max_fall, 0);
        EXPECT_EQ(out.target.hdr.max_cll, out.target.hdr.max_luma);
        // Not hinted without a picture: the minimum comes from the display.
        out = choose_output_csp(opts(), &next_, &display, nullptr);
        EXPECT_FALSE(out.hinted);
        EXPECT_FLOAT_EQ(out.min_luma, c.expected);
    }
}

TEST_F(GpuNextHint, DisplayPrimariesReachTheTarget)
{
    struct pl_color_space image = pl_color_space_bt709;
    struct pl_color_space display = raw_only(PL_COLOR_PRIM_DISPLAY_P3);
    display.transfer = PL_COLOR_TRC_SRGB;
    struct output_csp out = choose_output_csp(opts(), &next_, &display, &image);
    EXPECT_EQ(out.target.primaries, PL_COLOR_PRIM_DISPLAY_P3);
    EXPECT_EQ(out.target.transfer, PL_COLOR_TRC_SRGB);
    // "source" keeps the picture's.
    next_.target_hint_mode = TARGET_HINT_MODE_SOURCE;
    out = choose_output_csp(opts(), &next_, &display, &image);
    EXPECT_EQ(out.target.primaries, PL_COLOR_PRIM_BT_709);
    // "target-prim" wins over both.
    set("target-prim", "bt.2020");
    out = choose_output_csp(opts(), &next_, &display, &image);
    EXPECT_EQ(out.target.primaries, PL_COLOR_PRIM_BT_2020);
}

TEST_F(GpuNextHint, AutoWithoutADisplayTransferHintsNothing)
{
    struct pl_color_space image = pl_color_space_bt709;
    struct output_csp out = choose_output_csp(opts(), &next_, nullptr, &image);
    EXPECT_FALSE(out.hint_used);
    EXPECT_FALSE(out.hinted);
    // "yes" with an unknown display: an SDR picture keeps its colour space,
    // an HDR one is hinted against PQ.
    next_.target_hint = 1;
    out = choose_output_csp(opts(), &next_, nullptr, &image);
    EXPECT_TRUE(out.hinted);
    EXPECT_EQ(out.target.transfer, image.transfer);
    struct pl_color_space hdr = pl_color_space_bt709;
    hdr.transfer = PL_COLOR_TRC_HLG;
    out = choose_output_csp(opts(), &next_, nullptr, &hdr);
    EXPECT_TRUE(out.hinted);
    EXPECT_EQ(out.target.transfer, PL_COLOR_TRC_PQ);
}

TEST(GpuNextTargetCsp, ColourValuesTranslateBack)
{
    // Every engine value libplacebo knows comes back; the others are unknown
    // to libplacebo and come back as "auto".
    for (int v = QV_CSP_PRIM_AUTO + 1; v < QV_CSP_PRIM_COUNT; v++) {
        bool known = v != QV_CSP_PRIM_ACES_AP0 && v != QV_CSP_PRIM_ACES_AP1;
        EXPECT_EQ(qv_csp_prim_from_pl(qv_csp_prim_to_pl((qv_csp_prim)v)), known ? v : QV_CSP_PRIM_AUTO) << v;
    }
    for (int v = QV_CSP_TRC_AUTO + 1; v < QV_CSP_TRC_COUNT; v++)
        EXPECT_EQ(qv_csp_trc_from_pl(qv_csp_trc_to_pl((qv_csp_trc)v)), v == QV_CSP_TRC_ST428 ? QV_CSP_TRC_AUTO : v)
            << v;
    for (int v = QV_CSP_AUTO + 1; v < QV_CSP_COUNT; v++) {
        bool known = v != QV_CSP_YCGCO_RE && v != QV_CSP_YCGCO_RO;
        EXPECT_EQ(qv_csp_from_pl(qv_csp_to_pl((qv_csp)v)), known ? v : QV_CSP_AUTO) << v;
    }
    EXPECT_EQ(qv_csp_levels_from_pl(PL_COLOR_LEVELS_LIMITED), QV_CSP_LEVELS_TV);
    EXPECT_EQ(qv_csp_levels_from_pl(PL_COLOR_LEVELS_FULL), QV_CSP_LEVELS_PC);
    struct pl_color_space pq = pl_color_space_hdr10;
    pq.hdr.max_cll = 1000;
    qv_color_space back = qv_color_space_from_pl(&pq);
    EXPECT_EQ(back.primaries, QV_CSP_PRIM_BT_2020);
    EXPECT_EQ(back.transfer, QV_CSP_TRC_PQ);
    EXPECT_FLOAT_EQ(back.hdr.max_cll, 1000);
}

TEST(GpuNextTargetCsp, PrimariesClipIntoTheGamut)
{
    const struct pl_raw_primaries *bt709 = pl_raw_primaries_get(PL_COLOR_PRIM_BT_709);
    const struct pl_raw_primaries *bt2020 = pl_raw_primaries_get(PL_COLOR_PRIM_BT_2020);
    // Wider primaries land inside BT.709: clipping BT.2020 gives BT.709's
    // corners (each nearest point of the triangle is its corner here).
    struct pl_raw_primaries clipped = qv_pl_primaries_clip(bt709, bt2020);
    EXPECT_TRUE(pl_primaries_superset(bt709, &clipped));
    EXPECT_NEAR(clipped.red.x, bt709->red.x, 0.02);
    EXPECT_NEAR(clipped.green.y, bt709->green.y, 0.05);
    EXPECT_FLOAT_EQ(clipped.white.x, bt2020->white.x);
    // Narrower ones stay as they are.
    struct pl_raw_primaries same = qv_pl_primaries_clip(bt2020, bt709);
    EXPECT_FLOAT_EQ(same.red.x, bt709->red.x);
    EXPECT_FLOAT_EQ(same.blue.y, bt709->blue.y);
}

TEST_F(GpuNextHint, TargetGamutAndContrast)
{
    struct pl_color_space image = pl_color_space_bt709;
    next_.target_hint = 1;
    set("target-prim", "bt.2020");
    set("target-gamut", "bt.709");
    struct output_csp out = choose_output_csp(opts(), &next_, nullptr, &image);
    EXPECT_EQ(out.target.primaries, PL_COLOR_PRIM_BT_2020);
    EXPECT_TRUE(pl_primaries_superset(pl_raw_primaries_get(PL_COLOR_PRIM_BT_709), &out.target.hdr.prim));
    EXPECT_FALSE(pl_primaries_superset(&out.target.hdr.prim, pl_raw_primaries_get(PL_COLOR_PRIM_BT_2020)));
    struct {
        const char *contrast, *peak;
        float min_luma;
    } cases[] = {{"inf", "auto", 1e-7f}, {"1000", "400", 0.4f}, {"2000", "auto", 203.0f / 2000}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.contrast);
        set("target-contrast", c.contrast);
        set("target-peak", c.peak);
        out = choose_output_csp(opts(), &next_, nullptr, &image);
        EXPECT_NEAR(out.target.hdr.min_luma, c.min_luma, c.min_luma * 1e-3);
        EXPECT_NEAR(out.min_luma, c.min_luma, c.min_luma * 1e-3);
    }
}

} // namespace
