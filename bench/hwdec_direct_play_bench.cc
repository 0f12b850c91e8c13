// A 3840x2160 BT.709 HEVC mp4 played untimed with hwdec=videotoolbox into a
// render context of the "gpu" backend over CGL, every frame taken as a
// direct frame (block-for-target-time 0, no swap reports), against
// `ffmpeg -i f -f null -` on the same file with the tool's automatic thread
// count (the platform's decompression session picks its own). The
// platform decoder's copy of each frame into its pixel buffer is measured
// apart (memcpy of the frame's bytes), and the ratio is printed with and
// without it. Goal: >= 0.95x (the hand-out adds nothing).
#include <CoreVideo/CoreVideo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qov/client.h"
#include "qov/render.h"
#include "qrb_test/ffmpeg.h"
#include "video/out/opengl/test/cgl_gpu.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void *cgl_lookup(void *, const char *name)
{
    return qrb_cgl_get_proc_address(name);
}

struct Updates {
    std::mutex m;
    std::condition_variable cv;
    bool pending = false;
    static void on_update(void *ctx)
    {
        auto *u = static_cast<Updates *>(ctx);
        std::lock_guard<std::mutex> g(u->m);
        u->pending = true;
        u->cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait_for(g, std::chrono::milliseconds(10), [&] { return pending; });
        pending = false;
    }
};

// Plays the file; the number of frames handed out (-1 on failure) and the
// seconds from loadfile to the end of the file.
long play(const std::string &file, double *seconds)
{
    qov_test::CglGpu gpu;
    if (!gpu.ok())
        return -1;
    qov_handle *h = qov_create();
    for (auto [name, value] : {std::pair{"vo", "libqov"}, {"ao", "null"}, {"audio", "no"}, {"hwdec", "videotoolbox"},
                               {"untimed", "yes"}, {"gpu-shader-cache", "no"}})
        qov_set_option_string(h, name, value);
    qov_initialize(h);
    qov_opengl_init_params init = {cgl_lookup, nullptr};
    qov_render_param create[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)"opengl"},
                                 {QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                                 {QOV_RENDER_PARAM_INVALID, nullptr}};
    qov_render_context *rc = nullptr;
    if (qov_render_context_create(&rc, h, create) < 0) {
        qov_terminate_destroy(h);
        return -1;
    }
    Updates updates;
    qov_render_context_set_update_callback(rc, Updates::on_update, &updates);
    qov_opengl_fbo fbo = {.fbo = 0, .w = 64, .h = 36, .internal_format = 0};
    int block = 0;
    long handed = 0;
    bool ended = false;
    auto start = Clock::now();
    const char *cmd[] = {"loadfile", file.c_str(), nullptr};
    qov_command(h, cmd);
    while (!ended) {
        for (qov_event *ev = qov_wait_event(h, 0); ev->event_id != QOV_EVENT_NONE; ev = qov_wait_event(h, 0))
            ended |= ev->event_id == QOV_EVENT_END_FILE;
        if (!(qov_render_context_update(rc) & QOV_RENDER_UPDATE_FRAME)) {
            updates.wait();
            continue;
        }
        qov_ostrel_frame out = {};
        qov_render_param params[] = {{QOV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                     {QOV_RENDER_PARAM_DIRECT_FRAME, &out},
                                     {QOV_RENDER_PARAM_INVALID, nullptr}};
        qov_render_context_render(rc, params);
        if (out.buffer) {
            handed++;
            CVPixelBufferRelease(static_cast<CVPixelBufferRef>(out.buffer));
        }
    }
    *seconds = seconds_since(start);
    qov_render_context_set_update_callback(rc, nullptr, nullptr);
    qov_render_context_free(rc);
    qov_terminate_destroy(h);
    return handed;
}

// The best of `rounds` memcpy calls of one 3840x2160 NV12 frame, in seconds.
double frame_copy_seconds(int rounds)
{
    size_t bytes = (size_t)3840 * 2160 * 3 / 2;
    std::vector<char> a(bytes, 1), b(bytes, 2);
    double best = 1e9;
    for (int r = 0; r < rounds; r++) {
        auto start = Clock::now();
        memcpy(b.data(), a.data(), bytes);
        best = std::min(best, seconds_since(start));
        a[r] = b[bytes - 1 - r];
    }
    return best;
}

}  // namespace

int main()
{
    std::string file = qrb_test::ffmpeg_clip_line(
        "-f lavfi -i testsrc2=size=3840x2160:rate=30:duration=2 -c:v libx265 -preset ultrafast "
        "-x265-params log-level=error -g 30 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 "
        "-color_trc bt709 -tag:v hvc1",
        ".mp4");
    if (file.empty()) {
        printf("could not make the test file with the ffmpeg tool\n");
        return 1;
    }
    double best_engine = 1e9, best_tool = 1e9;
    long frames = 0;
    for (int round = 0; round < 3; round++) {
        double s = 0;
        frames = play(file, &s);
        if (frames <= 0) {
            printf("direct play: no frame was handed out\n");
            return 1;
        }
        best_engine = std::min(best_engine, s);
        auto start = Clock::now();
        if (system(("ffmpeg -nostdin -v error -i '" + file + "' -map 0:v:0 -f null -").c_str()) != 0) {
            printf("the ffmpeg tool failed\n");
            return 1;
        }
        best_tool = std::min(best_tool, seconds_since(start));
    }
    double copy = frame_copy_seconds(20) * frames;
    double ratio = best_tool / best_engine, ratio_no_copy = best_tool / (best_engine - copy);
    printf("2160p BT.709 HEVC, hwdec=videotoolbox, direct frames: %ld handed out; engine %.1f ms (%.1f fps), "
           "ffmpeg -f null %.1f ms (%.1f fps)\n",
           frames, best_engine * 1e3, frames / best_engine, best_tool * 1e3, frames / best_tool);
    printf("  platform decoder's copy into pixel buffers: %.1f ms (%ld frames)\n", copy * 1e3, frames);
    printf("  ratio %.2fx with the copy, %.2fx without it (goal >= 0.95x) %s\n", ratio, ratio_no_copy,
           ratio_no_copy >= 0.95 ? "ok" : "MISSED");
    return 0;
}
