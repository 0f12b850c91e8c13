// Hardware frames of the gpu-next output: an interop whose mapper hands out
// textures of the libplacebo GPU abstraction, whose planes are copied into
// the queue's textures, and the picture equals the one of the same data
// uploaded as a software frame; the mapper is kept while only the colour
// metadata changes; the acquire callbacks crash this libplacebo.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <string>

#include "options/m_config_core.h"
#include "video/image.h"
#include "video/out/gpu_next/test/config_env.h"
#include "video/out/gpu_next/vo_gpu_next.h"
#include "video/out/placebo/ra_pl.h"
#include "video/out/placebo/test/pl_gpu_fixture.h"

namespace {

int g_mapper_inits = 0;

// The test interop: "hardware" images are NV12 data under a VAAPI format;
// mapping uploads the planes into new textures.
int mapper_init(struct ra_hwdec_mapper *mapper)
{
    g_mapper_inits++;
    mapper->dst_params.imgfmt = mapper->src_params.hw_subfmt;
    mapper->dst_params.hw_subfmt = 0;
    return 0;
}

void mapper_unmap(struct ra_hwdec_mapper *mapper)
{
    for (struct ra_tex *&tex : mapper->tex)
        ra_tex_free(mapper->ra, &tex);
}

int mapper_map(struct ra_hwdec_mapper *mapper)
{
    struct qv_image *img = mapper->src;
    for (int n = 0; n < 2; n++) {
        struct ra_tex_params params = {};
        params.dimensions = 2;
        params.d = 1;
        params.w = n ? img->w / 2 : img->w;
        params.h = n ? img->h / 2 : img->h;
        params.format = ra_find_unorm_format(mapper->ra, 1, n ? 2 : 1);
        params.render_src = true;
        params.src_linear = true;
        params.host_mutable = true;
        params.blit_src = true;
        mapper->tex[n] = ra_tex_create(mapper->ra, &params);
        if (!mapper->tex[n])
            return -1;
        struct ra_tex_upload_params up = {};
        up.tex = mapper->tex[n];
        up.src = img->planes[n];
        up.stride = img->stride[n];
        if (!mapper->ra->fns->tex_upload(mapper->ra, &up))
            return -1;
    }
    return 0;
}

const struct ra_hwdec_mapper_driver test_mapper = {
    .priv_size = 0,
    .init = mapper_init,
    .uninit = [](struct ra_hwdec_mapper *) {},
    .map = mapper_map,
    .unmap = mapper_unmap,
};

const struct ra_hwdec_driver test_interop = {
    .name = "test",
    .priv_size = 0,
    .imgfmts = {IMGFMT_VAAPI, 0},
    .device_type = 0,
    .init = nullptr,
    .uninit = nullptr,
    .mapper = &test_mapper,
};

class GpuNextHwFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gpu_.ok());
        ra_ctx_.ra = ra_create_pl(gpu_.gpu(), env_.capture.log);
        hw_ = ra_hwdec{.driver = &test_interop, .log = env_.capture.log, .ra_ctx = &ra_ctx_};
        hwdecs_[0] = &hw_;
        p_->log = env_.capture.log;
        p_->global = env_.global;
        p_->gpu = gpu_.gpu();
        p_->pllog = gpu_.log();
        p_->ra_ctx = &ra_ctx_;
        p_->hwdec_ctx = ra_hwdec_ctx{.ra_ctx = &ra_ctx_, .hwdecs = hwdecs_, .num_hwdecs = 1};
        p_->opts_cache = m_config_cache_alloc(nullptr, env_.global, &gl_video_conf);
        pthread_mutex_init(&p_->dr_lock, nullptr);
        p_->rr = pl_renderer_create(gpu_.log(), gpu_.gpu());
        p_->queue = pl_queue_create(gpu_.gpu());
        vo_.priv = p_;
        sw_ = qv_image_alloc(IMGFMT_NV12, 32, 16);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 32; x++)
                sw_->planes[0][y * sw_->stride[0] + x] = (uint8_t)(16 + x * 7);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 32; x++)
                sw_->planes[1][y * sw_->stride[1] + x] = (uint8_t)(x % 2 ? 90 + y * 10 : 180 - y * 8);
        g_mapper_inits = 0;
    }
    void TearDown() override
    {
        pl_queue_destroy(&p_->queue);
        ra_hwdec_mapper_free(&p_->hwdec_mapper);
        pl_renderer_destroy(&p_->rr);
        pthread_mutex_destroy(&p_->dr_lock);
        ta_free(p_->opts_cache);
        ta_free(p_->queued_pts);
        ra_free(&ra_ctx_.ra);
        qv_image_unrefp(&sw_);
        delete p_;
    }
    // A "hardware" reference to the software picture.
    qv_image *hw_image()
    {
        qv_image *img = qv_image_new_ref(sw_);
        img->imgfmt = img->params.imgfmt = IMGFMT_VAAPI;
        img->params.hw_subfmt = IMGFMT_NV12;
        return img;
    }
    // `img` pushed alone into a fresh queue and mapped by it.
    struct pl_frame_mix map_alone(qv_image *img)
    {
        p_->want_reset = true;
        struct vo_frame f = {};
        f.frame_id = 1;
        f.frames[0] = f.current = img;
        f.num_frames = 1;
        push_frames(&vo_, &f);
        struct pl_queue_params qp = {};
        qp.pts = (float)img->pts;
        struct pl_frame_mix mix = {};
        EXPECT_EQ(pl_queue_update(p_->queue, &mix, &qp), PL_QUEUE_OK);
        return mix;
    }
    // `img` pushed alone into a fresh queue and rendered: RGBA bytes.
    std::string render(qv_image *img) { return render_mix(map_alone(img)); }
    std::string render_mix(struct pl_frame_mix mix)
    {
        pl_fmt fmt = pl_find_named_fmt(gpu_.gpu(), "rgba8");
        struct pl_tex_params tp = {};
        tp.w = 32;
        tp.h = 16;
        tp.format = fmt;
        tp.renderable = true;
        tp.host_readable = true;
        pl_tex tex = pl_tex_create(gpu_.gpu(), &tp);
        struct pl_frame target = rgba_target(tex);
        EXPECT_TRUE(pl_render_image_mix(p_->rr, &mix, &target, &pl_render_default_params));
        std::string px(32 * 16 * 4, '\0');
        struct pl_tex_transfer_params dl = {};
        dl.tex = tex;
        dl.ptr = px.data();
        EXPECT_TRUE(pl_tex_download(gpu_.gpu(), &dl));
        pl_tex_destroy(gpu_.gpu(), &tex);
        return px;
    }

    gpu_next_test::ConfigEnv env_{QV_MSGL_WARN};
    pl_test::PlGpu gpu_{env_.capture.log};
    struct ra_ctx ra_ctx_ = {};
    struct ra_hwdec hw_ = {};
    struct ra_hwdec *hwdecs_[1] = {};
    vo_gpu_next_state *p_ = new vo_gpu_next_state();
    struct vo vo_ = {};
    qv_image *sw_ = nullptr;
};

int max_difference(const std::string &a, const std::string &b)
{
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        worst = std::max(worst, abs((uint8_t)a[i] - (uint8_t)b[i]));
    return a.size() == b.size() ? worst : 256;
}

TEST_F(GpuNextHwFrames, MappedTexturesGiveTheSoftwarePicture)
{
    std::string soft = render(sw_);
    ASSERT_GT(max_difference(soft, std::string(soft.size(), soft[0])), 40) << "a picture with detail";
    EXPECT_EQ(g_mapper_inits, 0);
    qv_image *hw = hw_image();
    std::string hard = render(hw);
    EXPECT_EQ(g_mapper_inits, 1);
    EXPECT_LE(max_difference(soft, hard), 2);
    // Changed colour metadata keeps the mapper.
    hw->params.color.hdr.max_cll = 400;
    render(hw);
    EXPECT_EQ(g_mapper_inits, 1);
    qv_image_unrefp(&hw);
    EXPECT_EQ(env_.capture.text().find("hardware"), std::string::npos) << env_.capture.text();
}

// Handing libplacebo the frame with acquire and release callbacks, which
// attach the mapper's textures, is how the planes should reach it; the
// libplacebo of this system (4.208) reads the planes' textures before it
// calls acquire, and crashes on the empty planes. The output copies the
// mapped planes into the queue's textures instead. This stops passing once
// the library acquires first: then the callbacks can be handed over.
TEST_F(GpuNextHwFrames, AcquireCallbacksCrashThisLibplacebo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qv_image *hw = hw_image();
    auto render_with_callbacks = [&] {
        struct pl_frame_mix mix = map_alone(hw);
        if (mix.num_frames < 1)
            return;
        struct pl_frame frame = *mix.frames[0];
        for (struct pl_plane &plane : frame.planes)
            plane.texture = nullptr;
        describe_hw_planes(p_, &frame);
        const struct pl_frame *frames[1] = {&frame};
        mix.frames = frames;
        mix.num_frames = 1;
        render_mix(mix);
    };
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer catches the crash, reports it and exits with its status.
    EXPECT_EXIT(render_with_callbacks(), testing::ExitedWithCode(1), "AddressSanitizer: SEGV");
#elif defined(__SANITIZE_THREAD__)
    EXPECT_EXIT(render_with_callbacks(), testing::ExitedWithCode(66), "ThreadSanitizer: SEGV");
#else
    EXPECT_EXIT(render_with_callbacks(), [](int status) { return WIFSIGNALED(status); }, "");
#endif
    qv_image_unrefp(&hw);
}

} // namespace
