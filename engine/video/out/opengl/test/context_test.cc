// The OpenGL swapchain glue over a Mesa context: the wrapped target, flips,
// early flushes and the fences kept by swapchain-depth.
#include <gtest/gtest.h>

#include <memory>

#include "options/m_config_frontend.h"
#include "video/out/vo.h"
#include "video/out/opengl/context.h"
#include "video/out/opengl/ra_gl_private.h"
#include "video/out/opengl/test/egl_context.h"
#include "test/support/log_capture.h"

namespace {

int swaps;
void count_swap(struct ra_ctx *) { swaps++; }

// Counts glFlush through the function table.
int flushes;
PFNGLFLUSHPROC real_flush;
void APIENTRY counted_flush()
{
    flushes++;
    real_flush();
}

class GlSwapchain : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_ = std::make_unique<gl_test::EglContext>(false);
        ASSERT_TRUE(context_->ok());
        config_ = m_config_new(nullptr, capture_.log, &qv_opt_root);
        global_ = ta_xnew(nullptr, qov_global);
        global_->log = capture_.log;
        global_->config = config_->shadow;
        qvgl_load_functions2(&gl_, gl_test::egl_get_proc, nullptr, nullptr, capture_.log);
        real_flush = gl_.Flush;
        gl_.Flush = counted_flush;
    }
    void TearDown() override
    {
        ra_gl_ctx_uninit(&ctx_);
        ta_free(gl_.extensions);
        ta_free(global_);
        ta_free(config_);
    }
    void set(const char *name, const char *value)
    {
        ASSERT_GE(m_config_set_option_cli(config_, bstr0(name), bstr0(value), 0), 0) << name;
    }
    void init()
    {
        ctx_ = ra_ctx{.global = global_, .log = capture_.log, .opts = {.allow_sw = true}};
        struct ra_gl_ctx_params params = {};
        params.swap_buffers = count_swap;
        ASSERT_TRUE(ra_gl_ctx_init(&ctx_, &gl_, params)) << capture_.text();
    }

    qov_test::LogCapture capture_{QV_MSGL_V};
    std::unique_ptr<gl_test::EglContext> context_;
    m_config *config_ = nullptr;
    qov_global *global_ = nullptr;
    GL gl_{};
    struct ra_ctx ctx_ = {};
};

TEST_F(GlSwapchain, SameFramebufferAndSizeKeepTheTarget)
{
    init();
    EXPECT_NE(capture_.text().find("Suspected software renderer or indirect context.\n"), std::string::npos);
    struct ra_swapchain *sw = ctx_.swapchain;
    GLuint fbos[2];
    gl_.GenFramebuffers(2, fbos);
    ra_gl_ctx_resize(sw, 64, 32, fbos[0]);
    struct ra_fbo first = {}, again = {}, other = {};
    ASSERT_TRUE(ra_gl_ctx_start_frame(sw, &first));
    EXPECT_TRUE(first.flip);  // Mesa's framebuffers are not flipped
    EXPECT_EQ(first.tex->params.w, 64);
    ra_gl_ctx_resize(sw, 64, 32, fbos[0]);
    ASSERT_TRUE(ra_gl_ctx_start_frame(sw, &again));
    EXPECT_EQ(again.tex, first.tex);
    ra_gl_ctx_resize(sw, 64, 32, fbos[1]);
    ASSERT_TRUE(ra_gl_ctx_start_frame(sw, &other));
    // A new framebuffer name: a new target (its memory may be the old one's).
    EXPECT_EQ(static_cast<ra_tex_gl *>(other.tex->priv)->fbo, fbos[1]);
    gl_.DeleteFramebuffers(2, fbos);
}

TEST_F(GlSwapchain, EarlyFlushAutoSkipsDisplaySyncedFrames)
{
    set("opengl-early-flush", "auto");
    init();
    struct vo_frame synced = {}, plain = {};
    synced.display_synced = true;
    flushes = 0;
    EXPECT_TRUE(ra_gl_ctx_submit_frame(ctx_.swapchain, &synced));
    EXPECT_EQ(flushes, 0);
    EXPECT_TRUE(ra_gl_ctx_submit_frame(ctx_.swapchain, &plain));
    EXPECT_EQ(flushes, 1);
}

TEST_F(GlSwapchain, SwapchainDepthTwoLeavesAtMostOneFenceAfterEachSwap)
{
    set("swapchain-depth", "2");
    init();
    struct vo_frame frame = {};
    swaps = 0;
    for (int n = 0; n < 5; n++) {
        ra_gl_ctx_submit_frame(ctx_.swapchain, &frame);
        ra_gl_ctx_swap_buffers(ctx_.swapchain);
        EXPECT_LE(ra_gl_ctx_num_fences(ctx_.swapchain), 1) << "after swap " << n;
    }
    EXPECT_EQ(swaps, 5);
    EXPECT_EQ(ra_gl_ctx_num_fences(ctx_.swapchain), 1);
}

TEST_F(GlSwapchain, RefusedWhenProbingWithoutSoftwareRenderers)
{
    ctx_ = ra_ctx{.global = global_, .log = capture_.log, .opts = {.probing = true}};
    struct ra_gl_ctx_params params = {};
    params.swap_buffers = count_swap;
    EXPECT_FALSE(ra_gl_ctx_init(&ctx_, &gl_, params));
    EXPECT_EQ(ctx_.ra, nullptr);
}

}  // namespace
