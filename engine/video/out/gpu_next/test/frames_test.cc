// The gpu-next frame queue's push: each frame id queued once, again from
// the start after a reset, queued images referenced until libplacebo drops
// them; direct rendering declined on a GPU that is not thread-safe.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/buffer.h>
}

#include "video/image.h"
#include "video/out/vo_drivers.h"
#include "video/out/gpu_next/vo_gpu_next.h"
#include "video/out/placebo/test/pl_gpu_fixture.h"

namespace {

int refs(qv_image *img)
{
    return av_buffer_get_ref_count(img->bufs[0]);
}

class GpuNextQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gpu_.ok());
        state_->log = capture_.log;
        state_->gpu = gpu_.gpu();
        state_->rr = pl_renderer_create(gpu_.log(), gpu_.gpu());
        state_->queue = pl_queue_create(gpu_.gpu());
        vo_.priv = state_;
        for (int i = 0; i < 3; i++) {
            images_[i] = qv_image_alloc(IMGFMT_420P, 16, 16);
            images_[i]->pts = i * 0.04;
        }
    }
    void TearDown() override
    {
        pl_queue_destroy(&state_->queue);
        pl_renderer_destroy(&state_->rr);
        for (qv_image *&img : images_)
            qv_image_unrefp(&img);
        delete state_;
    }
    void push(int64_t first_id, std::initializer_list<int> which)
    {
        struct vo_frame f = {};
        f.frame_id = first_id;
        for (int i : which)
            f.frames[f.num_frames++] = images_[i];
        f.current = f.frames[0];
        push_frames(&vo_, &f);
    }

    qov_test::LogCapture capture_{QV_MSGL_WARN};
    pl_test::PlGpu gpu_{capture_.log};
    vo_gpu_next_state *state_ = new vo_gpu_next_state();
    struct vo vo_ = {};
    qv_image *images_[3] = {};
};

TEST_F(GpuNextQueue, IdsAreQueuedOnceAndAgainAfterAReset)
{
    push(1, {0, 1});
    EXPECT_EQ(state_->last_id, 2u);
    EXPECT_EQ(refs(images_[0]), 2);
    EXPECT_EQ(refs(images_[1]), 2);
    push(1, {0, 1}); // all queued before: nothing
    EXPECT_EQ(refs(images_[0]), 2);
    push(2, {1, 2}); // only id 3 is new
    EXPECT_EQ(refs(images_[1]), 2);
    EXPECT_EQ(refs(images_[2]), 2);
    EXPECT_EQ(state_->last_id, 3u);
    state_->want_reset = true;
    push(1, {0});
    EXPECT_FALSE(state_->want_reset);
    EXPECT_EQ(state_->last_id, 1u);
    EXPECT_EQ(refs(images_[0]), 2); // dropped by the reset, queued again
    EXPECT_EQ(refs(images_[1]), 1);
    EXPECT_EQ(refs(images_[2]), 1);
    pl_queue_destroy(&state_->queue);
    EXPECT_EQ(refs(images_[0]), 1);
}

TEST_F(GpuNextQueue, DirectRenderingDeclinedWithoutAThreadSafeGpu)
{
    ASSERT_FALSE(gpu_.gpu()->limits.thread_safe) << "a thread-safe GPU needs the other path tested";
    EXPECT_EQ(video_out_gpu_next.get_image_ts(&vo_, IMGFMT_420P, 64, 48, 64, 0), nullptr);
}

} // namespace
