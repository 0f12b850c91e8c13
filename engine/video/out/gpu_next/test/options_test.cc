// The gpu-next output's option translation into libplacebo render
// parameters, as a table of option settings and what they give.
#include "video/out/gpu_next/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "video/out/gpu_next/test/config_env.h"

namespace {

struct Mapped {
    std::string log;
    bool want_alpha;
    int frames;
    struct gpu_next_pars pars;
};

// The options set on top of the defaults, translated.
Mapped map(const std::vector<std::pair<const char *, const char *>> &set, const gl_next_opts &next = {})
{
    gpu_next_test::ConfigEnv env(QV_MSGL_V);
    for (auto &o : set)
        env.set(o.first, o.second);
    gl_video_opts *opts = env.video_opts();
    Mapped m;
    struct gpu_next_unavailable u;
    gpu_next_map_options(env.capture.log, &u, opts, &next, &m.pars);
    m.want_alpha = gpu_next_want_alpha(opts, &next);
    m.frames = gpu_next_frames_wanted(&m.pars);
    m.log = env.capture.text();
    ta_free(opts);
    return m;
}

TEST(GpuNextOptions, MappingCases)
{
    gl_next_opts border_none;
    border_none.border_background = BACKGROUND_NONE;
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> set;
        gl_next_opts next;
        std::function<void(const Mapped &)> check;
    } cases[] = {
        {"opaque colour background", {{"background", "color"}}, {},
         [](const Mapped &m) {
             EXPECT_FALSE(m.want_alpha);
             EXPECT_FALSE(m.pars.params.skip_target_clearing);
             EXPECT_FLOAT_EQ(m.pars.params.background_transparency, 0);
         }},
        {"translucent colour background", {{"background", "color"}, {"background-color", "#80FF0000"}}, {},
         [](const Mapped &m) {
             EXPECT_TRUE(m.want_alpha);
             EXPECT_FLOAT_EQ(m.pars.params.background_color[0], 1);
             EXPECT_NEAR(m.pars.params.background_transparency, 1 - 128 / 255.0, 1e-6);
         }},
        {"border none alone", {{"background", "color"}}, border_none,
         [](const Mapped &m) {
             EXPECT_TRUE(m.want_alpha);
             EXPECT_NE(m.log.find("border-background is not available"), std::string::npos) << m.log;
         }},
        {"no background", {{"background", "none"}}, {},
         [](const Mapped &m) {
             EXPECT_TRUE(m.want_alpha);
             EXPECT_TRUE(m.pars.params.skip_target_clearing);
         }},
        {"tiles of 16 are 32 pixels", {{"background", "tiles"}, {"background-tile-size", "16"}}, {},
         [](const Mapped &m) {
             EXPECT_TRUE(m.pars.params.blend_against_tiles);
             EXPECT_EQ(m.pars.params.tile_size, 32);
         }},
        {"no interpolation: two frames", {}, {},
         [](const Mapped &m) {
             EXPECT_EQ(m.frames, 2);
             EXPECT_EQ(m.pars.params.frame_mixer, nullptr);
         }},
        {"mixer of radius 1: four frames",
         {{"interpolation", "yes"}, {"tscale", "triangle"}, {"correct-downscaling", "yes"}}, {},
         [](const Mapped &m) {
             ASSERT_NE(m.pars.params.frame_mixer, nullptr);
             EXPECT_EQ(m.frames, 4);
         }},
        {"radius 1 without anti-aliasing: three frames",
         {{"interpolation", "yes"}, {"tscale", "triangle"}, {"correct-downscaling", "no"}}, {},
         [](const Mapped &m) { EXPECT_EQ(m.frames, 3); }},
        {"wide mixer capped at ten",
         {{"interpolation", "yes"}, {"tscale", "sinc"}, {"tscale-radius", "16"}, {"correct-downscaling", "yes"}},
         {}, [](const Mapped &m) { EXPECT_EQ(m.frames, 10); }},
        // This libplacebo has no error diffusion: every kernel falls back.
        {"error-diffusion kernel falls back to blue noise",
         {{"dither", "error-diffusion"}, {"error-diffusion", "stucki"}, {"dither-depth", "8"}}, {},
         [](const Mapped &m) {
             EXPECT_NE(m.log.find("warn: Could not find error diffusion kernel 'stucki', falling back to "
                                  "fruit.\n"),
                       std::string::npos)
                 << m.log;
             ASSERT_NE(m.pars.params.dither_params, nullptr);
             EXPECT_EQ(m.pars.params.dither_params->method, PL_DITHER_BLUE_NOISE);
         }},
        {"dither-depth no disables dithering", {{"dither", "fruit"}, {"dither-depth", "no"}}, {},
         [](const Mapped &m) { EXPECT_EQ(m.pars.params.dither_params, nullptr); }},
        {"ordered dither", {{"dither", "ordered"}, {"dither-depth", "auto"}}, {},
         [](const Mapped &m) {
             ASSERT_NE(m.pars.params.dither_params, nullptr);
             EXPECT_EQ(m.pars.params.dither_params->method, PL_DITHER_ORDERED_FIXED);
         }},
        {"auto tone mapping is spline", {{"tone-mapping", "auto"}}, {},
         [](const Mapped &m) { EXPECT_EQ(m.pars.color_map.tone_mapping_function, &pl_tone_map_spline); }},
        {"unset tone-mapping parameter is 0", {{"tone-mapping", "mobius"}}, {},
         [](const Mapped &m) {
             EXPECT_EQ(m.pars.color_map.tone_mapping_function, &pl_tone_map_mobius);
             EXPECT_EQ(m.pars.color_map.tone_mapping_param, 0);
         }},
        {"ST 2094 is unavailable", {{"tone-mapping", "st2094-40"}}, {},
         [](const Mapped &m) {
             EXPECT_EQ(m.pars.color_map.tone_mapping_function, &pl_tone_map_spline);
             EXPECT_NE(m.log.find("ST 2094 tone mapping is not available"), std::string::npos);
         }},
        {"gamut warn highlights", {{"gamut-mapping-mode", "warn"}}, {},
         [](const Mapped &m) { EXPECT_EQ(m.pars.color_map.gamut_mode, PL_GAMUT_WARN); }},
        {"deband scaled", {{"deband", "yes"}, {"deband-threshold", "32.768"}, {"deband-grain", "16.384"}}, {},
         [](const Mapped &m) {
             ASSERT_NE(m.pars.params.deband_params, nullptr);
             EXPECT_NEAR(m.pars.deband.threshold, 2.0, 1e-4);
             EXPECT_NEAR(m.pars.deband.grain, 2.0, 1e-4);
         }},
        {"fixed and preset scalers",
         {{"scale", "bicubic_fast"}, {"dscale", "mitchell"}, {"cscale", "lanczos"}, {"scale-antiring", "0.5"}}, {},
         [](const Mapped &m) {
             EXPECT_EQ(m.pars.params.upscaler, &pl_filter_bicubic);
             ASSERT_NE(m.pars.params.downscaler, nullptr);
             EXPECT_EQ(m.pars.params.downscaler->kernel->weight, pl_filter_mitchell.kernel->weight);
             EXPECT_EQ(m.pars.params.plane_upscaler->window->weight, pl_filter_lanczos.window->weight);
             EXPECT_FLOAT_EQ(m.pars.params.antiringing_strength, 0.5f);
         }},
        {"kernel parameters on a copy", {{"scale", "bicubic"}, {"scale-param1", "0.5"}}, {},
         [](const Mapped &m) {
             ASSERT_NE(m.pars.params.upscaler, nullptr);
             EXPECT_FLOAT_EQ(m.pars.params.upscaler->kernel->params[0], 0.5f);
             EXPECT_NE(pl_filter_bicubic.kernel->params[0], 0.5f);
         }},
        {"radius of a fixed-size kernel", {{"scale", "bicubic"}, {"scale-radius", "3"}}, {},
         [](const Mapped &m) {
             EXPECT_NE(m.log.find("warn: Filter radius specified but filter 'bicubic' is not resizable, ignoring\n"),
                       std::string::npos)
                 << m.log;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mapped m = map(c.set, c.next);
        c.check(m);
    }
}

} // namespace
