// The render context with the "libqov" output: creation over the backends
// and registration, the mailbox seen through update and get_info, blocking
// for the target time, skipping, redraws, a client thread receiving every
// frame of a libx264 clip once and in order, and drops for a stalled client.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qrb_test/ffmpeg.h"
#include "test/support/raw_image.h"
#include "test/support/temp_dir.h"
#include "video/out/test/render_fixture.h"

namespace {

using qov_test::frame_of;
using qov_test::kMs;
using qov_test::player_errors;
using qov_test::RenderFixture;
using qov_test::SwClient;

std::string log_text(qov_test::OsdEnv &env)
{
    std::string s;
    for (auto &e : env.entries())
        s += e.text;
    return s;
}

qv_image *test_image(int w, int h, int seed)
{
    qv_image *img = qv_image_alloc(IMGFMT_420P, w, h);
    img->params.p_w = img->params.p_h = 1;
    qv_image_params_guess_csp(&img->params);
    for (int p = 0; p < img->num_planes; p++) {
        for (int y = 0; y < qv_image_plane_h(img, p); y++) {
            for (int x = 0; x < qv_image_plane_w(img, p); x++)
                img->planes[p][y * img->stride[p] + x] = (uint8_t)(16 + (x * 3 + y * 5 + seed * 40 + p * 60) % 200);
        }
    }
    return img;
}

TEST(RenderContext, CreationOverTheBackendsAndRegistration)
{
    RenderFixture f;
    qov_request_log_messages(f.h, "error");
    EXPECT_EQ(f.create(nullptr), QOV_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(f.create("vulkan"), QOV_ERROR_NOT_IMPLEMENTED);
    ASSERT_EQ(f.create("sw"), 0);
    qov_render_context *first = f.rc;
    // One render context per player.
    EXPECT_EQ(f.create("sw"), QOV_ERROR_GENERIC);
    EXPECT_NE(player_errors(f.h).find("There is already a qov_render_context set.\n"), std::string::npos);
    f.rc = first;
    // One "libqov" VO at a time; another may attach after it closed.
    ASSERT_TRUE(f.open_vo());
    vo_extra e = {};
    e.wakeup_cb = [](void *) {};
    EXPECT_EQ(vo_create(false, f.env.global, &e, "libqov"), nullptr);
    f.close_vo();
    // An empty "vo" list autoprobes and ends at "libqov" (gpu-next and gpu
    // cannot open in this build).
    vo *probed = init_best_video_out(f.env.global, &e);
    ASSERT_TRUE(probed);
    EXPECT_STREQ(probed->driver->name, "libqov");
    vo_destroy(probed);
    ASSERT_TRUE(f.open_vo());
    // Formats the "sw" backend converts are offered.
    unsigned char formats[VO_NUM_IMGFMTS];
    vo_query_formats(f.v, formats);
    EXPECT_TRUE(formats[IMGFMT_420P - IMGFMT_START]);
    EXPECT_FALSE(formats[IMGFMT_VIDEOTOOLBOX - IMGFMT_START]);
    // Requests the driver does not handle go to the absent control callback.
    EXPECT_EQ(vo_control(f.v, VO_CTRL_GET_DISPLAY_NAMES, nullptr), VO_RES_NOT_IMPLEMENTED);
    EXPECT_EQ(vo_control(f.v, VO_CTRL_RESET, nullptr), VO_RES_TRUE);
}

// With advanced control, screenshots and performance data run on the render
// thread while it updates; "sw" offers neither, so both answer -3.
TEST(RenderContext, AdvancedControlRunsRequestsOnTheRenderThread)
{
    RenderFixture f;
    ASSERT_EQ(f.create("sw", 1), 0);
    ASSERT_TRUE(f.open_vo());
    std::atomic<bool> done{false};
    std::thread render_thread([&] {
        while (!done) {
            qov_render_context_update(f.rc);
            qv_sleep_ns(kMs);
        }
    });
    char request[64] = {};
    EXPECT_EQ(vo_control(f.v, VO_CTRL_PERFORMANCE_DATA, request), VO_RES_NOT_IMPLEMENTED);
    EXPECT_EQ(vo_control(f.v, VO_CTRL_SCREENSHOT, request), VO_RES_NOT_IMPLEMENTED);
    done = true;
    render_thread.join();
}

TEST(RenderContext, MailboxInfoBlockingSkipAndRedraw)
{
    RenderFixture f;
    ASSERT_EQ(f.create(), 0);
    SwClient c(f.rc, 64, 48);
    qov_render_frame_info info = {7, 7};
    EXPECT_EQ(qov_render_context_get_info(f.rc, {QOV_RENDER_PARAM_NEXT_FRAME_INFO, &info}), 0);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(qov_render_context_get_info(f.rc, {QOV_RENDER_PARAM_SW_SIZE, &info}), QOV_ERROR_NOT_IMPLEMENTED);
    // No record to fill is the caller's error, not a crash.
    EXPECT_EQ(qov_render_context_get_info(f.rc, {QOV_RENDER_PARAM_NEXT_FRAME_INFO, nullptr}),
              QOV_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(qov_render_context_update(f.rc), 0u);
    // Nothing ever queued: black, and nothing to wait for.
    ASSERT_EQ(c.render(), 0);
    EXPECT_EQ(c.picture(), std::string(64 * 48 * 4, '\0'));

    ASSERT_TRUE(f.open_vo());
    ASSERT_EQ(f.configure(64, 48), 0);
    qv_image *img = test_image(64, 48, 1);
    int zero = 0, one = 1;
    struct {
        const char *name;
        std::vector<qov_render_param> params;
        bool blocks, draws;
    } steps[] = {
        {"block-for-target-time 0", {{QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &zero}}, false, true},
        {"default: blocks until presented", {}, true, true},
        {"skip-rendering", {{QOV_RENDER_PARAM_SKIP_RENDERING, &one}}, true, false},
    };
    for (auto &s : steps) {
        SCOPED_TRACE(s.name);
        int seen = c.update_count();
        int64_t pts = qv_time_ns() + 1500 * kMs;
        vo_wait_frame(f.v);
        vo_queue_frame(f.v, frame_of(img, pts));
        ASSERT_TRUE(c.wait_update(seen));
        EXPECT_EQ(qov_render_context_update(f.rc), (uint64_t)QOV_RENDER_UPDATE_FRAME);
        ASSERT_EQ(qov_render_context_get_info(f.rc, {QOV_RENDER_PARAM_NEXT_FRAME_INFO, &info}), 0);
        EXPECT_EQ(info.flags, (uint64_t)QOV_RENDER_FRAME_INFO_PRESENT);
        EXPECT_EQ(info.target_time, pts);
        std::fill(c.mem.begin(), c.mem.end(), 0x55);
        int64_t presented = f.present_count();
        ASSERT_EQ(c.render(s.params), 0);
        EXPECT_EQ(qov_render_context_update(f.rc), 0u); // taken
        if (s.blocks) {
            EXPECT_GE(qv_time_ns(), pts);
            EXPECT_EQ(f.present_count(), presented + 1);
        } else {
            EXPECT_EQ(f.present_count(), presented); // the VO presents only at pts
        }
        EXPECT_EQ(c.picture() == qov_test::sws_reference(f.env.global, img, 64, 48), s.draws);
    }
    // A redraw while paused is flagged and does not block.
    vo_wait_frame(f.v);
    vo_set_paused(f.v, true);
    int seen = c.update_count();
    vo_redraw(f.v);
    ASSERT_TRUE(c.wait_update(seen));
    ASSERT_TRUE(qov_test::RenderFixture::wait_for([&] { return qov_render_context_update(f.rc) != 0; }));
    ASSERT_EQ(qov_render_context_get_info(f.rc, {QOV_RENDER_PARAM_NEXT_FRAME_INFO, &info}), 0);
    EXPECT_EQ(info.flags, (uint64_t)(QOV_RENDER_FRAME_INFO_PRESENT | QOV_RENDER_FRAME_INFO_REDRAW));
    ASSERT_EQ(c.render(), 0);
    EXPECT_EQ(c.picture(), qov_test::sws_reference(f.env.global, img, 64, 48));
    ta_free(img);
}

// The frames of a libx264 clip, decoded by ffmpeg to raw 4:2:0.
std::vector<qv_image *> clip_frames(int w, int h, int count)
{
    std::string clip = qrb_test::ffmpeg_clip_line("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                                                      std::to_string(h) + ":rate=25 -frames:v " +
                                                      std::to_string(count) + " -c:v libx264 -pix_fmt yuv420p",
                                                  ".mp4");
    qov_test::TempDir dir("qov-render");
    std::string raw = dir.path + "/frames.yuv";
    EXPECT_EQ(qrb_test::ffmpeg_line("-i '" + clip + "' -f rawvideo -pix_fmt yuv420p '" + raw + "'").status, 0);
    std::string data = qrb_test::read_file(raw);
    size_t size = (size_t)w * h * 3 / 2;
    std::vector<qv_image *> frames;
    for (size_t off = 0; off + size <= data.size(); off += size) {
        qv_image *img = test_image(w, h, 0);
        qov_test::image_from_raw(img, data.data() + off);
        img->pts = frames.size() / 25.0;
        frames.push_back(img);
    }
    return frames;
}

TEST(RenderContext, ClientThreadGetsEveryFrameOnceInOrder)
{
    const int w = 128, h = 72, count = 12;
    std::vector<qv_image *> frames = clip_frames(w, h, count);
    ASSERT_EQ((int)frames.size(), count);
    RenderFixture f;
    ASSERT_EQ(f.create(), 0);
    SwClient c(f.rc, w, h);
    std::vector<std::string> got;
    std::thread client([&] {
        for (int seen = 0; (int)got.size() < count && c.wait_update(seen);) {
            seen = c.update_count();
            while (qov_render_context_update(f.rc) & QOV_RENDER_UPDATE_FRAME) {
                ASSERT_EQ(c.render(), 0);
                got.push_back(c.picture());
            }
        }
    });
    ASSERT_TRUE(f.open_vo());
    ASSERT_EQ(f.configure(w, h), 0);
    for (qv_image *img : frames) {
        vo_wait_frame(f.v);
        vo_queue_frame(f.v, frame_of(img, qv_time_ns() + 5 * kMs));
    }
    vo_wait_frame(f.v);
    client.join();
    ASSERT_EQ((int)got.size(), count);
    for (int n = 0; n < count; n++)
        EXPECT_TRUE(got[n] == qov_test::sws_reference(f.env.global, frames[n], w, h)) << "frame " << n;
    EXPECT_EQ(vo_get_drop_count(f.v), 0);
    for (qv_image *img : frames)
        ta_free(img);
}

TEST(RenderContext, StalledClientCostsOneDropPerFrame)
{
    RenderFixture f;
    ASSERT_EQ(f.create(), 0);
    SwClient c(f.rc, 64, 48);
    ASSERT_TRUE(f.open_vo());
    ASSERT_EQ(f.configure(64, 48), 0);
    qv_image *img = test_image(64, 48, 2);
    for (int n = 0; n < 3; n++) {
        int seen = c.update_count();
        vo_queue_frame(f.v, frame_of(img, qv_time_ns()));
        ASSERT_TRUE(c.wait_update(seen));
        qv_sleep_ns(300 * kMs); // past the VO's 200 ms wait
        vo_wait_frame(f.v);
        EXPECT_EQ(vo_get_drop_count(f.v), n + 1);
        // The dropped frame is what a late render shows.
        ASSERT_EQ(c.render(), 0);
        EXPECT_TRUE(c.picture() == qov_test::sws_reference(f.env.global, img, 64, 48));
    }
    EXPECT_NE(log_text(f.env).find("qov_render_context_render() not being called or stuck.\n"), std::string::npos);
    ta_free(img);
}

} // namespace
