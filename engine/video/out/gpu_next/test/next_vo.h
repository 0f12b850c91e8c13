// The "gpu-next" output opened on the test context with the options both
// sides of a comparison with ffmpeg's zscale use, and helpers for reading
// its log and pictures.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "sub/test/osd_env.h"
#include "video/out/gpu_next/test/pl_test_context.h"
#include "video/out/test/gpu_clip.h"
#include "video/out/test/render_fixture.h"
#include "video/image.h"
#include "video/out/vo.h"
#include "video/test/vo_fixture.h"

namespace gpu_next_test {

using qov_test::frame_of;
using qov_test::OsdEnv;
using qov_test::RenderFixture;

inline std::string log_text(OsdEnv &env)
{
    std::string s;
    for (auto &e : env.entries())
        s += e.text;
    return s;
}

// "gpu-next" on the test context with the options both sides of the
// comparison use: bilinear scaling and chroma, no dithering, no cache.
struct NextVo {
    OsdEnv env;
    gpu_next_test::ContextScope scope;
    vo *v = nullptr;

    NextVo()
    {
        const char *opts[][2] = {{"gpu-shader-cache", "no"}, {"cscale", "bilinear"}, {"scale", "bilinear"},
                                 {"dscale", "bilinear"},     {"dither", "no"}};
        for (auto &o : opts)
            env.set(o[0], o[1]);
    }
    ~NextVo()
    {
        if (v)
            vo_destroy(v);
    }
    NextVo(const NextVo &) = delete;
    NextVo &operator=(const NextVo &) = delete;

    bool open(struct osd_state *osd = nullptr)
    {
        vo_extra e = {};
        e.osd = osd;
        e.wakeup_cb = [](void *) {};
        v = vo_create(false, env.global, &e, "gpu-next");
        return v != nullptr;
    }
    // A clip of `frames` frames made by ffmpeg, and the output opened and
    // configured for it.
    ::testing::AssertionResult open_with_clip(qov_test::GpuClip &clip, int frames, struct osd_state *osd = nullptr)
    {
        qov_test::make_gpu_clip(clip, 64, 48, frames);
        if ((int)clip.frames.size() != frames)
            return ::testing::AssertionFailure() << "a clip of " << clip.frames.size() << " frames";
        if (!open(osd))
            return ::testing::AssertionFailure() << log_text(env);
        if (vo_reconfig(v, &clip.frames[0]->params) != 0)
            return ::testing::AssertionFailure() << "reconfig failed";
        return ::testing::AssertionSuccess();
    }
    // Shows img and waits for it to be presented.
    std::string show(qv_image *img) { return show_frame(frame_of(img, qv_time_ns())); }
    // Queues the frame (taking it) and waits for it to be presented.
    std::string show_frame(vo_frame *frame)
    {
        int64_t before = scope.swaps();
        vo_wait_frame(v);
        vo_queue_frame(v, frame);
        EXPECT_TRUE(RenderFixture::wait_for([&] { return scope.swaps() > before; }));
        return scope.last_frame();
    }
};

inline int occurrences(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The mean of the colour bytes of a "bgr0" picture.
inline double mean_bgr0(const std::string &pic)
{
    double sum = 0;
    for (size_t i = 0; i < pic.size(); i++)
        sum += i % 4 == 3 ? 0 : (uint8_t)pic[i];
    return sum / (pic.size() / 4 * 3);
}

// An 8-bit RGB screenshot as a "bgr0" picture, top row first.
inline std::string screenshot_bgr0(const qv_image *shot)
{
    std::string pic;
    for (int y = 0; y < shot->h; y++) {
        const uint8_t *row = shot->planes[0] + (ptrdiff_t)y * shot->stride[0];
        for (int x = 0; x < shot->w; x++)
            pic += {(char)row[x * 4 + 2], (char)row[x * 4 + 1], (char)row[x * 4], 0};
    }
    return pic;
}

} // namespace gpu_next_test
