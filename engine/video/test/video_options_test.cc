// The equalizer and software-scaler option groups in the player's option
// storage: their mapping to conversion parameters and scaler flags, and
// rebuilds of the scaler when an option changes.
#include <gtest/gtest.h>

#include <math.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "common/global.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "ta/ta.h"
#include "video/csputils_opts.h"
#include "video/sws_utils.h"

namespace {

struct Player {
    m_config *config = m_config_new(nullptr, nullptr, &qv_opt_root);
    qov_global global = {.log = nullptr, .config = config->shadow, .configdir = nullptr, .stats = nullptr};
    ~Player() { ta_free(config); }
    void set(const char *name, const char *value)
    {
        ASSERT_GE(m_config_set_option_cli(config, bstr0(name), bstr0(value), 0), 0) << name;
    }
};

TEST(VideoOptions, EqualizerParameters)
{
    Player player;
    qv_csp_equalizer_state *eq = qv_csp_equalizer_create(nullptr, &player.global);
    qv_csp_params p = qv_csp_params_neutral();
    qv_csp_equalizer_state_get(eq, &p);
    EXPECT_FLOAT_EQ(p.brightness, 0);
    EXPECT_FLOAT_EQ(p.contrast, 1);
    EXPECT_FLOAT_EQ(p.hue, 0);
    EXPECT_FLOAT_EQ(p.saturation, 1);
    EXPECT_FLOAT_EQ(p.gamma, 1);
    EXPECT_FALSE(qv_csp_equalizer_state_changed(eq));

    player.set("gamma", "100");
    player.set("hue", "100");
    player.set("video-output-levels", "limited");
    EXPECT_TRUE(qv_csp_equalizer_state_changed(eq));
    EXPECT_FALSE(qv_csp_equalizer_state_changed(eq));
    qv_csp_equalizer_state_get(eq, &p);
    EXPECT_FLOAT_EQ(p.gamma, 8);
    EXPECT_FLOAT_EQ(p.hue, (float)M_PI);
    EXPECT_EQ(p.levels_out, QV_CSP_LEVELS_TV);
    player.set("gamma", "-100");
    player.set("brightness", "-50");
    qv_csp_equalizer_state_get(eq, &p);
    EXPECT_FLOAT_EQ(p.gamma, 1.0f / 8);
    EXPECT_FLOAT_EQ(p.brightness, -0.5f);
    ta_free(eq);
}

TEST(VideoOptions, ScalerFollowsOptions)
{
    Player player;
    qv_sws_context *ctx = qv_sws_alloc(nullptr);
    qv_sws_enable_cmdline_opts(ctx, &player.global);
    EXPECT_EQ(ctx->flags, SWS_LANCZOS | 0x47000);
    EXPECT_TRUE(ctx->allow_zimg);

    qv_image *src = qv_image_alloc(IMGFMT_420P, 64, 32), *dst = qv_image_alloc(IMGFMT_420P, 32, 16);
    ASSERT_EQ(qv_sws_scale(ctx, dst, src), 0);
    ASSERT_EQ(qv_sws_scale(ctx, dst, src), 0);
    EXPECT_EQ(ctx->reinit_count, 1);
    player.set("sws-scaler", "bicubic");
    ASSERT_EQ(qv_sws_scale(ctx, dst, src), 0);
    EXPECT_EQ(ctx->reinit_count, 2);
    EXPECT_EQ(ctx->flags, SWS_BICUBIC | 0x47000);
    player.set("sws-fast", "yes");
    player.set("sws-bitexact", "yes");
    ASSERT_EQ(qv_sws_scale(ctx, dst, src), 0);
    EXPECT_EQ(ctx->flags, SWS_BICUBIC | 0x1000 | SWS_BITEXACT);
    ASSERT_EQ(qv_sws_scale(ctx, dst, src), 0);
    EXPECT_EQ(ctx->reinit_count, 3);
    ta_free(src);
    ta_free(dst);
    ta_free(ctx);
}

}  // namespace
