// The render interface:
// 1. the hand-off of one frame between the VO thread and a client thread
//    (draw_frame to the client seeing the update, plus the client's swap
//    report to flip_page returning) against a bare condition-variable
//    hand-off there and back between two threads (goal: at most 2x, and a
//    p99 far below a 60 Hz period);
// 2. a render call handing out a qualifying 3840x2160 frame with
//    block-for-target-time 0 (goal: p99 at most 10 us, no pixel copy,
//    counted as backend draws) beside the same call drawing a software
//    frame of that size;
// 3. "sw" converting 1080p 4:2:0 to bgr0 against `ffmpeg -benchmark` with
//    the same scaler flags on the same frames as rawvideo, less a `-vf null`
//    run (goal: at least 0.95x the tool's throughput).
#include <CoreFoundation/CoreFoundation.h>
#include <CoreVideo/CoreVideo.h>
#include <stdio.h>
#include <time.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/log.h>
}

#include "engine_bench_env.h"
#include "player/client_internal.h"
#include "qov/render.h"
#include "qrb_test/ffmpeg.h"
#include "video/image.h"
#include "video/out/render_backend.h"
#include "video/out/render_context.h"
#include "video/out/vo.h"
#include "video/out/vo_internal.h"
#include "video/vt_frames.h"

namespace {

constexpr int kHandoffs = 2000;
const char *const kSwsFlags = "lanczos+accurate_rnd+full_chroma_int+full_chroma_inp";

int64_t pct(std::vector<int64_t> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, (size_t)(p * v.size()))];
}

// Two threads passing a token there and back over one condition variable.
std::vector<int64_t> bare_handoffs(int count)
{
    std::mutex m;
    std::condition_variable cv;
    int turn = 0; // even: ping side, odd: pong side
    int64_t sent = 0;
    std::vector<int64_t> out;
    std::thread pong([&] {
        std::unique_lock<std::mutex> g(m);
        for (int n = 0; n < count; n++) {
            cv.wait(g, [&] { return turn % 2 == 1; });
            int64_t forth = qv_time_ns() - sent;
            sent = qv_time_ns();
            turn++;
            cv.notify_all();
            out.push_back(forth);
        }
    });
    std::unique_lock<std::mutex> g(m);
    for (int n = 0; n < count; n++) {
        sent = qv_time_ns();
        turn++;
        cv.notify_all();
        cv.wait(g, [&] { return turn % 2 == 0; });
        out[n] += qv_time_ns() - sent;
    }
    g.unlock();
    pong.join();
    return out;
}

struct Player {
    qov_handle *h = qov_create();
    qov_render_context *rc = nullptr;
    vo *v = nullptr;

    Player()
    {
        qov_render_param params[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)"sw"}, {QOV_RENDER_PARAM_INVALID, nullptr}};
        if (qov_render_context_create(&rc, h, params) < 0)
            abort();
        vo_extra e = {};
        e.wakeup_cb = [](void *) {};
        v = vo_create(false, qv_client_get_global(h), &e, "libqov");
        if (!v)
            abort();
    }
    ~Player()
    {
        vo_destroy(v);
        qov_render_context_free(rc);
        qov_terminate_destroy(h);
    }
    void configure(int w, int hgt, int imgfmt)
    {
        qv_image_params p = {};
        p.imgfmt = imgfmt;
        p.w = w;
        p.h = hgt;
        p.p_w = p.p_h = 1;
        qv_image_params_guess_csp(&p);
        vo_reconfig(v, &p);
    }
};

vo_frame *frame_of(qv_image *img, int num_vsyncs)
{
    static vo_frame empty = {};
    vo_frame *f = vo_frame_ref(&empty);
    f->duration = -1;
    f->num_frames = 1;
    f->frames[0] = f->current = qv_image_new_ref(img);
    f->display_synced = num_vsyncs > 0;
    f->num_vsyncs = num_vsyncs;
    return f;
}

struct SwTarget {
    int size[2];
    char format[8] = "bgr0";
    size_t stride;
    uint8_t *mem;
    SwTarget(int w, int h) : size{w, h}, stride((size_t)w * 4), mem((uint8_t *)aligned_alloc(64, stride * h)) {}
    ~SwTarget() { free(mem); }
    std::vector<qov_render_param> params(std::vector<qov_render_param> extra = {})
    {
        extra.push_back({QOV_RENDER_PARAM_SW_SIZE, size});
        extra.push_back({QOV_RENDER_PARAM_SW_FORMAT, format});
        extra.push_back({QOV_RENDER_PARAM_SW_STRIDE, &stride});
        extra.push_back({QOV_RENDER_PARAM_SW_POINTER, mem});
        extra.push_back({QOV_RENDER_PARAM_INVALID, nullptr});
        return extra;
    }
};

// Hand-offs of a display-synced frame repeated kHandoffs times.
std::vector<int64_t> render_handoffs()
{
    Player p;
    p.configure(32, 18, IMGFMT_420P);
    SwTarget target(32, 18);
    struct Updates {
        std::mutex m;
        std::condition_variable cv;
        int64_t drawn_at = 0; // when draw_frame ran the update callback
        static void on_update(void *ctx)
        {
            Updates *u = (Updates *)ctx;
            std::lock_guard<std::mutex> g(u->m);
            u->drawn_at = qv_time_ns();
            u->cv.notify_all();
        }
    } u;
    std::mutex &m = u.m;
    std::condition_variable &cv = u.cv;
    int64_t &drawn_at = u.drawn_at;
    qov_render_context_set_update_callback(p.rc, Updates::on_update, &u);
    qv_image *img = qv_image_alloc(IMGFMT_420P, 32, 18);
    qv_image_params_guess_csp(&img->params);
    vo_queue_frame(p.v, frame_of(img, kHandoffs * 4));
    std::vector<int64_t> out;
    int64_t swap_at = 0, last_flip = 0;
    std::vector<qov_render_param> params = target.params();
    while ((int)out.size() < kHandoffs) {
        int64_t drawn;
        {
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return drawn_at != 0; });
            drawn = drawn_at;
            drawn_at = 0;
        }
        if (!(qov_render_context_update(p.rc) & QOV_RENDER_UPDATE_FRAME))
            continue;
        int64_t seen = qv_time_ns() - drawn;
        pthread_mutex_lock(&p.v->in->lock);
        int64_t flipped = p.v->in->last_vsync_time;
        pthread_mutex_unlock(&p.v->in->lock);
        if (swap_at && flipped != last_flip)
            out.push_back(seen + (flipped - swap_at));
        last_flip = flipped;
        qov_render_context_render(p.rc, params.data());
        swap_at = qv_time_ns();
        qov_render_context_report_swap(p.rc);
    }
    qov_render_context_set_update_callback(p.rc, nullptr, nullptr);
    vo_seek_reset(p.v);
    ta_free(img);
    return out;
}

qv_image *vt_frame_4k()
{
    CFDictionaryRef surface =
        CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const void *keys[] = {kCVPixelBufferIOSurfacePropertiesKey};
    const void *values[] = {surface};
    CFDictionaryRef attrs =
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CVPixelBufferRef pb = nullptr;
    CVPixelBufferCreate(nullptr, 3840, 2160, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, attrs, &pb);
    CFRelease(attrs);
    CFRelease(surface);
    AVBufferRef *frames = qv_vt_frames_ctx_new(IMGFMT_NV12, 3840, 2160);
    qv_image *img = qv_vt_image_wrap(frames, pb);
    CVPixelBufferRelease(pb);
    av_buffer_unref(&frames);
    img->params.p_w = img->params.p_h = 1;
    img->params.repr.sys = QV_CSP_BT_709;
    img->params.repr.levels = QV_CSP_LEVELS_TV;
    img->params.color.primaries = QV_CSP_PRIM_BT_709;
    img->params.color.transfer = QV_CSP_TRC_BT_1886;
    return img;
}

// The backend's draws, counted: a wrapper over the "sw" table.
std::atomic<int> backend_draws{0};
render_backend_fns counting_sw;

int counting_render(render_backend *ctx, qov_render_param *params, vo_frame *frame)
{
    backend_draws++;
    return render_backend_sw.render(ctx, params, frame);
}

// Per-call times of `calls` render calls on the frame last taken (redraws).
std::vector<int64_t> render_calls(Player &p, qv_image *img, int imgfmt, bool direct, int calls)
{
    p.configure(img->w, img->h, imgfmt);
    SwTarget target(3840, 2160);
    qov_ostrel_frame out = {};
    int zero = 0;
    std::vector<qov_render_param> extra = {{QOV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &zero}};
    if (direct)
        extra.push_back({QOV_RENDER_PARAM_DIRECT_FRAME, &out});
    std::vector<qov_render_param> params = target.params(extra);
    vo_queue_frame(p.v, frame_of(img, 0));
    while (!qov_render_context_update(p.rc))
        qv_sleep_ns(100000);
    std::vector<int64_t> t;
    for (int n = 0; n < calls; n++) {
        out = {};
        int64_t t0 = qv_time_ns();
        qov_render_context_render(p.rc, params.data());
        t.push_back(qv_time_ns() - t0);
        if (out.buffer)
            CVPixelBufferRelease((CVPixelBufferRef)out.buffer);
        else if (direct)
            abort(); // the frame must be handed out
    }
    vo_wait_frame(p.v);
    return t;
}

// CPU seconds (user and system) that ffmpeg -benchmark reports for the
// graph on the raw frames; CPU time, not real time, so that the shared
// machine's load does not decide the ratio.
double ffmpeg_cpu(const std::string &raw, const std::string &vf, int filter_threads)
{
    std::string threads = filter_threads ? " -filter_threads " + std::to_string(filter_threads) : std::string();
    std::string cmd = "/usr/bin/ffmpeg -nostdin -benchmark -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i '" + raw +
                      "' -sws_flags " + kSwsFlags + threads + " -vf " + vf + " -f null - 2>&1";
    FILE *f = popen(cmd.c_str(), "r");
    char line[512];
    double cpu = -1;
    while (f && fgets(line, sizeof(line), f)) {
        const char *u = strstr(line, "utime="), *st = strstr(line, "stime=");
        if (u && st)
            cpu = atof(u + 6) + atof(st + 6);
    }
    if (f)
        pclose(f);
    return cpu;
}

double thread_cpu_s()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double sw_1080p_seconds(qov_global *global, const std::vector<qv_image *> &frames)
{
    render_backend *rb = ta_xnew(nullptr, render_backend);
    *rb = render_backend{.global = global, .log = qv_null_log, .fns = &render_backend_sw};
    render_backend &r = *rb;
    qov_render_param api[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)"sw"}, {QOV_RENDER_PARAM_INVALID, nullptr}};
    r.fns->init(&r, api);
    r.fns->reconfig(&r, &frames[0]->params);
    qv_rect rc = {0, 0, 1920, 1080};
    osd_res osd = {};
    osd.w = 1920;
    osd.h = 1080;
    r.fns->resize(&r, &rc, &rc, &osd);
    SwTarget target(1920, 1080);
    std::vector<qov_render_param> params = target.params();
    vo_frame *f = frame_of(frames[0], 0);
    f->current = frames[0];
    r.fns->render(&r, params.data(), f); // sets the scaler up
    double t0 = thread_cpu_s();
    for (qv_image *img : frames) {
        f->current = img;
        r.fns->render(&r, params.data(), f);
    }
    double t = thread_cpu_s() - t0;
    f->current = f->frames[0];
    ta_free(f);
    r.fns->destroy(&r);
    ta_free(rb);
    return t;
}

void bench_sw(qov_global *global)
{
    const int count = 60;
    qrb_test::TempDir dir("qov-render-bench");
    std::string raw = dir / "frames.yuv";
    if (qrb_test::ffmpeg_line("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(count) +
                              " -pix_fmt yuv420p -f rawvideo '" + raw + "'")
            .status != 0)
        abort();
    std::string data = qrb_test::read_file(raw);
    std::vector<qv_image *> frames;
    size_t size = (size_t)1920 * 1080 * 3 / 2;
    for (int n = 0; n < count; n++) {
        qv_image *img = qv_image_alloc(IMGFMT_420P, 1920, 1080);
        img->params.p_w = img->params.p_h = 1;
        qv_image_params_guess_csp(&img->params);
        const char *src = data.data() + n * size;
        for (int pl = 0; pl < 3; pl++) {
            int w = qv_image_plane_w(img, pl), h = qv_image_plane_h(img, pl);
            memcpy_pic(img->planes[pl], src, w, h, img->stride[pl], w);
            src += (size_t)w * h;
        }
        frames.push_back(img);
    }
    // CPU time on both sides. The engine's scaler runs on one thread; the
    // tool's scale filter uses as many as the graph has: compared with one,
    // and shown with its own.
    double ours = 1e9, tool = 1e9, tool_threaded = 1e9;
    for (int r = 0; r < 5; r++) { // interleaved, so both see the same load
        double null = ffmpeg_cpu(raw, "null", 0);
        double scale = ffmpeg_cpu(raw, "scale,format=bgr0", 1);
        double threaded = ffmpeg_cpu(raw, "scale,format=bgr0", 0);
        if (scale > 0 && null >= 0)
            tool = std::min(tool, scale - null);
        if (threaded > 0 && null >= 0)
            tool_threaded = std::min(tool_threaded, threaded - null);
        ours = std::min(ours, sw_1080p_seconds(global, frames));
    }
    printf("\"sw\" 1080p yuv420p -> bgr0, %d frames: %.2f ms CPU/frame; ffmpeg -benchmark scale less -vf null, "
           "one filter thread: %.2f ms CPU/frame, throughput ratio %.2fx (goal >= 0.95x); with the tool's default "
           "threads: %.2f ms CPU/frame (%.2fx)\n",
           count, ours * 1e3 / count, tool * 1e3 / count, tool / ours, tool_threaded * 1e3 / count,
           tool_threaded / ours);
    for (qv_image *img : frames)
        ta_free(img);
}

} // namespace

int main()
{
    av_log_set_level(AV_LOG_ERROR); // the scaler's set-up notes
    BenchEngine engine;
    std::vector<int64_t> bare = bare_handoffs(kHandoffs);
    std::vector<int64_t> ours = render_handoffs();
    printf("hand-off per frame (draw_frame -> update seen, swap report -> flip_page return) over %zu frames: "
           "p50 %.1f us, p99 %.1f us; bare condition-variable round trip p50 %.1f us, p99 %.1f us; ratio p50 "
           "%.2fx, p99 %.2fx (goal <= 2x; p99 vs a 60 Hz period: %.4f)\n",
           ours.size(), pct(ours, 0.5) / 1e3, pct(ours, 0.99) / 1e3, pct(bare, 0.5) / 1e3, pct(bare, 0.99) / 1e3,
           (double)pct(ours, 0.5) / pct(bare, 0.5), (double)pct(ours, 0.99) / pct(bare, 0.99),
           pct(ours, 0.99) / (1e9 / 60));

    {
        Player p;
        counting_sw = render_backend_sw;
        counting_sw.render = counting_render;
        p.rc->renderer->fns = &counting_sw;
        qv_image *vt = vt_frame_4k();
        std::vector<int64_t> direct = render_calls(p, vt, IMGFMT_VIDEOTOOLBOX, true, 5000);
        int direct_draws = backend_draws.exchange(0);
        qv_image *sw = qv_image_alloc(IMGFMT_NV12, 3840, 2160);
        sw->params = vt->params;
        sw->params.imgfmt = IMGFMT_NV12;
        sw->params.hw_subfmt = 0;
        std::vector<int64_t> normal = render_calls(p, sw, IMGFMT_NV12, false, 20);
        printf("direct 3840x2160 frame, block-for-target-time 0: p50 %.2f us, p99 %.2f us per call over %zu calls, "
               "%d backend draws (goal: p99 <= 10 us, no pixel copy); the same call drawing a software 3840x2160 "
               "frame: p50 %.2f ms (%d draws)\n",
               pct(direct, 0.5) / 1e3, pct(direct, 0.99) / 1e3, direct.size(), direct_draws, pct(normal, 0.5) / 1e6,
               backend_draws.load());
        p.rc->renderer->fns = &render_backend_sw;
        vo_seek_reset(p.v);
        ta_free(vt);
        ta_free(sw);
    }
    bench_sw(engine.global);
    return 0;
}
