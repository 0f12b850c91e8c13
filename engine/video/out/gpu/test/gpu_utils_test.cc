// The GPU utilities' transforms, ambient-light curve and render-target resize.
#include <gtest/gtest.h>

#include <string>

#include "options/m_config_frontend.h"
#include "options/options.h"
#include "video/out/gpu/context.h"
#include "video/out/gpu/spirv.h"
#include "video/out/gpu/utils.h"
#include "video/out/opengl/test/ra_gl_fixture.h"

namespace {

void apply(const gl_transform &t, float x, float y, float *ox, float *oy)
{
    *ox = x;
    *oy = y;
    gl_transform_vec(t, ox, oy);
}

TEST(GpuTransforms, OrthoOfAFramebufferFlippedAndNot)
{
    struct ra_tex tex = {};
    tex.params.w = 100;
    tex.params.h = 50;
    struct ra_fbo fbo = {};
    fbo.tex = &tex;
    gl_transform t = {};
    float x, y;

    gl_transform_ortho_fbo(&t, &fbo);
    apply(t, 0, 0, &x, &y);
    EXPECT_FLOAT_EQ(x, -1);
    EXPECT_FLOAT_EQ(y, -1);
    apply(t, 100, 50, &x, &y);
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 1);

    fbo.flip = true;
    gl_transform_ortho_fbo(&t, &fbo);
    apply(t, 0, 0, &x, &y);
    EXPECT_FLOAT_EQ(x, -1);
    EXPECT_FLOAT_EQ(y, 1);
    apply(t, 100, 50, &x, &y);
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, -1);
}

TEST(GpuTransforms, TransAppliesAfter)
{
    gl_transform scale = {{{2, 0}, {0, 3}}, {1, 1}};
    gl_transform shift = {{{1, 0}, {0, 1}}, {10, 20}};
    gl_transform x = scale;
    gl_transform_trans(shift, &x);  // shift after scale
    float ox, oy;
    apply(x, 1, 1, &ox, &oy);
    EXPECT_FLOAT_EQ(ox, 2 + 1 + 10);
    EXPECT_FLOAT_EQ(oy, 3 + 1 + 20);
}

TEST(GpuTransforms, AmbientLuxCurve)
{
    EXPECT_DOUBLE_EQ(gl_video_scale_ambient_lux(16, 256, 1.0, 1.2, 16), 1.0);
    EXPECT_NEAR(gl_video_scale_ambient_lux(16, 256, 1.0, 1.2, 256), 1.2, 1e-6);
    EXPECT_NEAR(gl_video_scale_ambient_lux(16, 256, 1.0, 1.2, 64), 1.1, 1e-6);
    EXPECT_DOUBLE_EQ(gl_video_scale_ambient_lux(16, 256, 1.0, 1.2, 2), 1.0);
    EXPECT_NEAR(gl_video_scale_ambient_lux(16, 256, 1.0, 1.2, 5000), 1.2, 1e-6);
}

using GpuTexResize = gl_test::RaGlTest;

TEST_F(GpuTexResize, KeepsAMatchingTextureAndRefusesUnrenderableFormats)
{
    const struct ra_format *fmt = ra_find_named_format(ra_, "rgba8");
    ASSERT_TRUE(fmt);
    struct ra_tex *tex = nullptr;
    ASSERT_TRUE(ra_tex_resize(ra_, capture_.log, &tex, 16, 8, fmt));
    ASSERT_TRUE(tex);
    EXPECT_TRUE(tex->params.render_dst && tex->params.render_src && tex->params.blit_src && tex->params.src_linear);
    struct ra_tex *first = tex;
    EXPECT_TRUE(ra_tex_resize(ra_, capture_.log, &tex, 16, 8, fmt));
    EXPECT_EQ(tex, first);
    EXPECT_NE(capture_.text().find("Resizing texture: 16x8"), std::string::npos);

    EXPECT_FALSE(ra_tex_resize(ra_, capture_.log, &tex, 32, 8, nullptr));
    EXPECT_NE(capture_.text().find("Format (unset) not supported."), std::string::npos) << capture_.text();
    EXPECT_TRUE(tex);  // the old texture stays

    ASSERT_TRUE(ra_tex_resize(ra_, capture_.log, &tex, 32, 8, fmt));
    EXPECT_EQ(tex->params.w, 32);
    ra_tex_free(ra_, &tex);
}

TEST(GpuSpirv, ThereIsNoCompilerToInitialise)
{
    qov_test::LogCapture capture;
    m_config *config = m_config_new(nullptr, capture.log, &qv_opt_root);
    ASSERT_GE(m_config_set_option_cli(config, bstr0("spirv-compiler"), bstr0("auto"), 0), 0);
    EXPECT_LT(m_config_set_option_cli(config, bstr0("spirv-compiler"), bstr0("shaderc"), 0), 0);
    qov_global *global = ta_xnew(nullptr, qov_global);
    global->log = capture.log;
    global->config = config->shadow;
    ra_ctx ctx{.global = global, .log = capture.log};
    EXPECT_FALSE(spirv_compiler_init(&ctx));
    EXPECT_NE(capture.text().find("Failed initializing SPIR-V compiler!"), std::string::npos) << capture.text();
    ta_free(global);
    ta_free(config);
}

}  // namespace
