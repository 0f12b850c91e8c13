// The "gpu" video output per frame at 1280x720 on the test GPU context over
// Mesa's surfaceless EGL (queued frame to presented framebuffer, read back),
// against the renderer called directly on a context of the same kind with
// the same frames, options and read-back. Goal: the output adds at most 10%.
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine_bench_env.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/raw_image.h"
#include "video/image.h"
#include "video/out/gpu/test/ra_ctx_egl.h"
#include "video/out/gpu/video.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/vo.h"

namespace {

constexpr int kW = 1280, kH = 720, kFrames = 25, kRounds = 4;

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

std::vector<qv_image *> load_clip()
{
    std::string raw = qrb_test::ffmpeg_clip_line("-f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                                                     std::to_string(kH) + ":rate=25 -frames:v " +
                                                     std::to_string(kFrames) + " -pix_fmt yuv420p -f rawvideo",
                                                 ".yuv");
    std::string data = qrb_test::read_file(raw);
    size_t size = (size_t)kW * kH * 3 / 2;
    std::vector<qv_image *> frames;
    for (size_t n = 0; (n + 1) * size <= data.size(); n++) {
        qv_image *img = qv_image_alloc(IMGFMT_420P, kW, kH);
        img->params.p_w = img->params.p_h = 1;
        qv_image_params_guess_csp(&img->params);
        qov_test::image_from_raw(img, data.data() + n * size);
        frames.push_back(img);
    }
    return frames;
}

void set_options(m_config *config)
{
    for (auto [name, value] : {std::pair{"gpu-shader-cache", "no"}, {"gpu-context", "egltest"}})
        m_config_set_option_cli(config, bstr0(name), bstr0(value), 0);
}

// The renderer drawing straight into the framebuffer of a context on this
// thread, each picture read back as the output's swapchain does.
struct Direct {
    gpu_test::EglFboTarget target;
    struct ra *ra;
    gl_video *video;
    ra_tex *fb;

    Direct(BenchEngine &e, const qv_image_params &params) : target(e.global->log)
    {
        target.resize(kW, kH);
        ra = ra_create_gl(target.gl(), e.global->log);
        video = gl_video_init(ra, e.global->log, e.global);
        fb = ra_create_wrapped_fb(ra, target.fbo(), kW, kH);
        gl_video_config(video, &params);
        qv_rect rect = {0, 0, kW, kH};
        osd_res osd = {.w = kW, .h = kH, .display_par = 1};
        gl_video_resize(video, &rect, &rect, &osd);
    }
    ~Direct()
    {
        ra_tex_free(ra, &fb);
        gl_video_uninit(video);
        ra_free(&ra);
    }
    double frame(qv_image *img, int64_t id)
    {
        vo_frame f = {};
        f.current = f.frames[0] = img;
        f.num_frames = 1;
        f.frame_id = id;
        ra_fbo fbo = {.tex = fb};
        auto start = std::chrono::steady_clock::now();
        gl_video_render_frame(video, &f, &fbo, RENDER_FRAME_DEF);
        target.read_bgr0();
        return seconds_since(start);
    }
};

vo_frame *frame_of(qv_image *img, int64_t id)
{
    static vo_frame empty = {};
    vo_frame *f = vo_frame_ref(&empty); // a node that frees its images
    f->pts = qv_time_ns();
    f->duration = 1e7;
    f->num_frames = 1;
    f->frames[0] = f->current = qv_image_new_ref(img);
    f->frame_id = id;
    return f;
}

// The output on the test context: queued frame to presented picture.
struct ThroughVo {
    gpu_test::EglTestKind &kind;
    vo *v;

    ThroughVo(BenchEngine &e, gpu_test::EglTestKind &k, const qv_image_params &params) : kind(k)
    {
        kind.set_size(kW, kH);
        vo_extra extra = {};
        extra.wakeup_cb = [](void *) {};
        v = vo_create(false, e.global, &extra, "gpu");
        if (!v || vo_reconfig(v, &params) < 0) {
            fprintf(stderr, "the gpu output did not open on the test context\n");
            exit(1);
        }
    }
    ~ThroughVo() { vo_destroy(v); }
    double frame(qv_image *img, int64_t id)
    {
        int64_t before = kind.swaps();
        auto start = std::chrono::steady_clock::now();
        vo_queue_frame(v, frame_of(img, id));
        while (kind.swaps() == before)
            qv_sleep_ns(20000);
        double t = seconds_since(start);
        vo_wait_frame(v);
        return t;
    }
};

} // namespace

int main()
{
    BenchEngine e;
    gpu_test::EglTestKind kind; // registered before its name is set
    set_options(e.config);
    std::vector<qv_image *> frames = load_clip();
    if ((int)frames.size() != kFrames) {
        fprintf(stderr, "ffmpeg made %zu frames\n", frames.size());
        return 1;
    }
    std::vector<double> direct_times, vo_times;
    {
        Direct direct(e, frames[0]->params);
        ThroughVo through_vo(e, kind, frames[0]->params);
        // Frame by frame in turn, so that the machine's load falls on both
        // alike; the first round compiles the shaders and is not counted.
        int64_t id = 1;
        for (int r = 0; r < kRounds; r++) {
            for (qv_image *img : frames) {
                double d = direct.frame(img, id), t = through_vo.frame(img, id);
                id++;
                if (r > 0) {
                    direct_times.push_back(d);
                    vo_times.push_back(t);
                }
            }
        }
    }
    for (qv_image *img : frames)
        ta_free(img);
    double direct = median(direct_times), through_vo = median(vo_times), ratio = through_vo / direct;
    printf("gpu output 1280x720 on surfaceless EGL: %.2f ms/frame, the renderer called directly %.2f ms/frame: "
           "%.2fx (goal <= 1.10x) %s\n",
           through_vo * 1e3, direct * 1e3, ratio, ratio <= 1.10 ? "met" : "NOT MET");
    return 0;
}
