// The renderer's passes each end with the GPU error check under their own
// label, so that with "gpu-debug" an error is tied to the pass that made
// it: a drawn pass "after rendering", a compute pass "after dispatching
// compute shader", both before the frame's own check.
#include <algorithm>
#include <string>
#include <vector>

#include "video/out/gpu/test/video_fixture.h"

namespace {

using gl_test::GlVideoTest;
using gl_test::Picture;

inline std::vector<std::string> markers;

void recording_debug_marker(struct ra *, const char *msg)
{
    markers.push_back(msg);
}

class GlVideoPassChecks : public GlVideoTest {
protected:
    void SetUp() override
    {
        GlVideoTest::SetUp();
        if (HasFatalFailure())
            return;
        real_fns_ = ra_->fns;
        fns_ = *ra_->fns;
        fns_.debug_marker = recording_debug_marker;
        ra_->fns = &fns_;
        markers.clear();
    }
    void TearDown() override
    {
        gl_video_uninit(video_);
        video_ = nullptr;
        if (real_fns_)
            ra_->fns = real_fns_;
        GlVideoTest::TearDown();
    }
    int count(const char *label) const { return (int)std::count(markers.begin(), markers.end(), label); }
    // Position of the first `label`, or the list's size.
    size_t first(const char *label) const
    {
        return std::find(markers.begin(), markers.end(), label) - markers.begin();
    }

    const struct ra_fns *real_fns_ = nullptr;
    struct ra_fns fns_ = {};
};

TEST_F(GlVideoPassChecks, EveryPassIsCheckedUnderItsLabel)
{
    std::string raw = gl_test::ffmpeg_raw("testsrc2", "yuv420p", 320, 180);
    struct qv_image *img = gl_test::image_from_raw(raw, "yuv420p", 320, 180);
    ASSERT_TRUE(img);
    struct Case {
        const char *scale;
        bool compute;
    } cases[] = {{"bilinear", false}, {"ewa_lanczos", true}};
    int64_t id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        if (c.compute && !(ra_->caps & RA_CAP_COMPUTE)) {
            printf("compute passes: skipped (no compute shaders on this context)\n");
            continue;
        }
        set("scale", c.scale);
        struct ra_tex *target = make_target("rgba8", 640, 360);
        ASSERT_TRUE(target);
        prepare(img, 640, 360);
        markers.clear();
        render(img, id++, target);
        ra_tex_free(ra_, &target);
        EXPECT_GE(count("after rendering"), 1);
        EXPECT_EQ(count("after dispatching compute shader") > 0, c.compute);
        size_t frame = first("after video rendering");
        ASSERT_LT(frame, markers.size());
        EXPECT_LT(first("after rendering"), frame);
        if (c.compute) {
            EXPECT_LT(first("after dispatching compute shader"), frame);
        }
    }
    qv_image_unrefp(&img);
}

} // namespace
