// "screenshot-raw" of a paused 1080p frame on the "null" video output (the
// software screenshot: a copy of the shown frame converted to bgr0 and
// handed back as a byte array) against libswscale converting the same
// decoded frame with the same scaler flags plus one copy of the result.
// Goal: at most 1.5x the reference.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "qov/client.h"
#include "qrb_test/ffmpeg.h"
#include "qrb_test/temp_dir.h"

namespace {

constexpr int kW = 1920, kH = 1080, kReps = 20;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best of three rounds of kReps calls, seconds per call.
template <typename F>
double best_per_call(F f)
{
    double best = 1e30;
    for (int round = 0; round < 3; round++) {
        double t0 = now();
        for (int n = 0; n < kReps; n++)
            f();
        best = std::min(best, (now() - t0) / kReps);
    }
    return best;
}

// The screenshot's conversion: a new scaler per picture, as the player makes
// one per screenshot, with its high-quality flags.
void convert(const std::string &yuv, std::vector<uint8_t> &rgb, std::vector<uint8_t> &copy)
{
    SwsContext *sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGR0,
                                     SWS_LANCZOS | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
    const uint8_t *src[4] = {(const uint8_t *)yuv.data(), (const uint8_t *)yuv.data() + kW * kH,
                             (const uint8_t *)yuv.data() + kW * kH * 5 / 4, nullptr};
    const int src_stride[4] = {kW, kW / 2, kW / 2, 0};
    uint8_t *dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {kW * 4, 0, 0, 0};
    sws_scale(sws, src, src_stride, 0, kH, dst, dst_stride);
    sws_freeContext(sws);
    memcpy(copy.data(), rgb.data(), rgb.size());
}

bool screenshot(qov_handle *h)
{
    const char *args[] = {"screenshot-raw", "video", "bgr0", nullptr};
    qov_node res = {};
    bool ok = qov_command_ret(h, args, &res) == 0;
    qov_free_node_contents(&res);
    return ok;
}

// A paused player showing the clip's first frame; null on failure.
qov_handle *paused_player(const std::string &file)
{
    qov_handle *h = qov_create();
    if (!h)
        return nullptr;
    qov_set_option_string(h, "vo", "null");
    qov_set_option_string(h, "ao", "null");
    qov_set_option_string(h, "pause", "yes");
    qov_initialize(h);
    const char *args[] = {"loadfile", file.c_str(), nullptr};
    qov_command(h, args);
    for (double end = now() + 30; now() < end;) {
        qov_event *ev = qov_wait_event(h, 1);
        if (ev->event_id == QOV_EVENT_PLAYBACK_RESTART)
            return h;
    }
    qov_terminate_destroy(h);
    return nullptr;
}

} // namespace

int main()
{
    qrb_test::TempDir dir("qov-screenshot-bench");
    std::string clip = qrb_test::ffmpeg_file(
        "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p",
        dir.path + "/in.mkv");
    std::string raw = dir.path + "/frame.yuv";
    qrb_test::ffmpeg_line("-i '" + clip + "' -frames:v 1 -f rawvideo -pix_fmt yuv420p '" + raw + "'");
    std::string yuv = qrb_test::read_file(raw);
    qov_handle *h = clip.empty() ? nullptr : paused_player(clip);
    if (yuv.size() != (size_t)kW * kH * 3 / 2 || !h || !screenshot(h)) {
        fprintf(stderr, "engine_screenshot_bench: set-up failed\n");
        return 1;
    }
    std::vector<uint8_t> rgb((size_t)kW * kH * 4), copy(rgb.size());
    double t_ref = best_per_call([&] { convert(yuv, rgb, copy); });
    double t_shot = best_per_call([&] { screenshot(h); });
    qov_terminate_destroy(h);
    printf("screenshot-raw bgr0 of a 1080p frame: %.2f ms, libswscale conversion plus one copy %.2f ms, "
           "ratio %.2fx (goal <= 1.5x)\n",
           t_shot * 1e3, t_ref * 1e3, t_shot / t_ref);
    return 0;
}
