// The renderer's main path run over the libplacebo GPU abstraction and over
// the OpenGL one on the same context: the same picture within one step.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "common/stats.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "video/out/gpu/test/video_fixture.h"
#include "video/out/gpu/video.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/placebo/ra_pl.h"
#include "video/out/placebo/test/pl_gpu_fixture.h"

namespace {

class RaPlRenderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gpu_.ok());
        config_ = m_config_new(nullptr, capture_.log, &qv_opt_root);
        global_ = ta_xnew(nullptr, qov_global);
        global_->log = capture_.log;
        global_->config = config_->shadow;
        stats_global_init(global_);
        const char *opts[][2] = {{"scale", "bilinear"},      {"dscale", "bilinear"},
                                 {"cscale", "bilinear"},     {"dither", "no"},
                                 {"correct-downscaling", "no"}, {"linear-downscaling", "no"},
                                 {"sigmoid-upscaling", "no"}, {"background", "none"},
                                 {"gpu-shader-cache", "no"}};
        for (auto &o : opts)
            ASSERT_GE(m_config_set_option_cli(config_, bstr0(o[0]), bstr0(o[1]), 0), 0) << o[0];
    }
    void TearDown() override
    {
        ta_free(global_);
        ta_free(config_);
    }

    // The image rendered 1:1 (or scaled to dw x dh) into an rgba8 target.
    std::string render(struct ra *ra, struct qv_image *img, int dw, int dh)
    {
        struct gl_video *video = gl_video_init(ra, capture_.log, global_);
        gl_video_config(video, &img->params);
        struct qv_rect src = {0, 0, img->w, img->h}, dst = {0, 0, dw, dh};
        struct osd_res osd = {.w = dw, .h = dh, .display_par = 1.0};
        gl_video_resize(video, &src, &dst, &osd);
        struct ra_tex_params tp = {.dimensions = 2, .w = dw, .h = dh, .d = 1,
                                   .format = ra_find_named_format(ra, "rgba8"), .render_dst = true,
                                   .blit_dst = true, .downloadable = true};
        struct ra_tex *target = ra_tex_create(ra, &tp);
        EXPECT_TRUE(target);
        std::string px((size_t)dw * dh * 4, '\0');
        if (target) {
            struct vo_frame f = {};
            f.current = img;
            f.num_frames = 1;
            f.frames[0] = img;
            f.frame_id = 1;
            f.num_vsyncs = 1;
            f.duration = -1;
            struct ra_fbo fbo = {.tex = target};
            gl_video_render_frame(video, &f, &fbo, 0);
            struct ra_tex_download_params dl = {.tex = target, .dst = px.data(), .stride = dw * 4};
            EXPECT_TRUE(ra->fns->tex_download(ra, &dl));
            ra_tex_free(ra, &target);
        }
        gl_video_uninit(video);
        return px;
    }

    static int max_difference(const std::string &a, const std::string &b)
    {
        int worst = a.size() == b.size() ? 0 : 255;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) {
            if (i % 4 != 3)
                worst = std::max(worst, abs((uint8_t)a[i] - (uint8_t)b[i]));
        }
        return worst;
    }

    qov_test::LogCapture capture_{QV_MSGL_WARN};
    pl_test::PlGpu gpu_{capture_.log};
    struct m_config *config_ = nullptr;
    struct qov_global *global_ = nullptr;
};

TEST_F(RaPlRenderer, MainPathGivesTheSamePictureOverBothAbstractions)
{
    struct {
        const char *pixfmt;
        int dw, dh;
    } cases[] = {{"yuv420p", 64, 48}, {"nv12", 64, 48}, {"yuv420p", 96, 72}, {"rgb24", 48, 36}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pixfmt) + " " + std::to_string(c.dw));
        std::string raw = gl_test::ffmpeg_raw("testsrc2", c.pixfmt, 64, 48);
        struct qv_image *img = gl_test::image_from_raw(raw, c.pixfmt, 64, 48);
        ASSERT_TRUE(img);
        qv_image_params_guess_csp(&img->params);
        struct ra *pl = ra_create_pl(gpu_.gpu(), capture_.log);
        std::string over_pl = render(pl, img, c.dw, c.dh);
        ra_free(&pl);
        struct ra *gl = ra_create_gl(gpu_.target()->gl(), capture_.log);
        ASSERT_TRUE(gl);
        std::string over_gl = render(gl, img, c.dw, c.dh);
        ra_free(&gl);
        EXPECT_LE(max_difference(over_pl, over_gl), 1);
        // Not a blank picture.
        EXPECT_NE(over_gl.find_first_not_of('\0'), std::string::npos);
        qv_image_unrefp(&img);
    }
}

} // namespace
