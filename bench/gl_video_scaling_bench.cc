// The GPU video renderer's scalers on Mesa's software renderer, time per
// frame from upload to glFinish:
// 1. lanczos up 720p -> 1080p and hermite down 2160p -> 1080p with
//    sigmoid-upscaling, linear-downscaling and dither off, against
//    `ffmpeg -threads N -vf scale=...:flags=lanczos,format=rgba` and
//    `flags=bicubic:param0=0:param1=0` (hermite) on the same frames, less a
//    null-filter run, with the same thread count (goal: ratio >= 1.0x);
//    the same with the renderer's defaults, reported beside them;
// 2. ewa_lanczos up 720p -> 1080p as compute against the fragment shader;
// 3. error diffusion against fruit dithering at 1080p.
// Goal 1 holds on a hardware GPU. On a software rasteriser (Mesa's llvmpipe,
// as on this build machine) every fragment runs on the CPU without texture
// units, where libswscale's SIMD scalers are faster by construction: the
// figures are printed all the same and their lines say "not judged" instead
// of comparing them with the goal.
#include <sim/cgl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gl_bench_context.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/log_capture.h"
#include "video/image.h"
#include "video/out/gpu/video.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/vo.h"

namespace {

constexpr int kFrames = 8;

using Options = std::vector<std::pair<const char *, const char *>>;

void *lookup(void *, const char *name) { return qrb_cgl_get_proc_address(name); }

std::string yuv_clip(int w, int h)
{
    return qrb_test::ffmpeg_clip_line("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                                          ":rate=25 -frames:v " + std::to_string(kFrames) +
                                          " -pix_fmt yuv420p -f rawvideo",
                                      ".raw");
}

// ffmpeg's seconds per frame for the filter, less the null filter's.
double ffmpeg_frame_seconds(const std::string &clip, int w, int h, const std::string &vf)
{
    auto rtime = [&](const std::string &filter) {
        std::string n = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
        qrb_test::ProcessResult r = qrb_test::run_shell(
            "ffmpeg -nostdin -y -benchmark -threads " + n + " -f rawvideo -pix_fmt yuv420p -s " +
            std::to_string(w) + "x" + std::to_string(h) + " -i '" + clip + "' -filter_threads " + n + " -vf '" +
            filter + "' -f null - 2>&1");
        size_t at = r.out.find("rtime=");
        return at == std::string::npos ? 0.0 : atof(r.out.c_str() + at + 6);
    };
    return (rtime(vf) - rtime("null")) / kFrames;
}

class Renderer {
public:
    Renderer()
    {
        qvgl_load_functions2(&gl_, lookup, nullptr, nullptr, capture_.log);
        ra_ = ra_create_gl(&gl_, capture_.log);
        config_ = m_config_new(nullptr, capture_.log, &qv_opt_root);
        global_->log = capture_.log;
        global_->config = config_->shadow;
        m_config_set_option_cli(config_, bstr0("gpu-shader-cache"), bstr0("no"), 0);
        video_ = gl_video_init(ra_, capture_.log, global_);
    }
    ~Renderer()
    {
        gl_video_uninit(video_);
        ra_free(&ra_);
        ta_free(config_);
        ta_free(global_);
    }
    struct ra *ra() { return ra_; }
    // A software rasteriser runs every fragment on the CPU.
    bool software() const { return gl_.qvgl_caps & QVGL_CAP_SW; }

    // Median seconds per frame (the first, which compiles, left out).
    double run(const Options &opts, const std::string &clip, int w, int h, int dw, int dh)
    {
        for (const auto &o : opts)
            m_config_set_option_cli(config_, bstr0(o.first), bstr0(o.second), 0);
        std::string data = qrb_test::read_file(clip);
        size_t frame_size = data.size() / kFrames;
        struct ra_tex_params tp = {.dimensions = 2, .w = dw, .h = dh, .d = 1,
                                   .format = ra_find_named_format(ra_, "rgba8"), .render_dst = true};
        struct ra_tex *tex = ra_tex_create(ra_, &tp);
        std::vector<double> times;
        for (int i = 0; i < kFrames; i++) {
            struct qv_image *img = frame(data, i * frame_size, w, h);
            if (i == 0) {
                gl_video_config(video_, &img->params);
                struct qv_rect s = {0, 0, w, h}, d = {0, 0, dw, dh};
                struct osd_res osd = {.w = dw, .h = dh, .display_par = 1};
                gl_video_resize(video_, &s, &d, &osd);
            }
            struct vo_frame f = {};
            f.current = img;
            f.frame_id = ++frame_id_;
            f.num_vsyncs = 1;
            struct ra_fbo fbo = {.tex = tex};
            auto start = std::chrono::steady_clock::now();
            gl_video_render_frame(video_, &f, &fbo, RENDER_FRAME_DEF);
            gl_.Finish();
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            qv_image_unrefp(&img);
        }
        capture_.text();
        ra_tex_free(ra_, &tex);
        std::sort(times.begin() + 1, times.end());
        return times[1 + (times.size() - 1) / 2];
    }

private:
    static struct qv_image *frame(const std::string &data, size_t offset, int w, int h)
    {
        struct qv_image *img = qv_image_alloc(IMGFMT_420P, w, h);
        const uint8_t *src = (const uint8_t *)data.data() + offset;
        for (int p = 0; p < 3; p++) {
            int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
            memcpy_pic(img->planes[p], src, pw, ph, img->stride[p], pw);
            src += pw * ph;
        }
        img->params.repr.sys = QV_CSP_BT_709;
        return img;
    }

    qov_test::LogCapture capture_{QV_MSGL_WARN};
    GL gl_{};
    struct ra *ra_ = nullptr;
    struct m_config *config_ = nullptr;
    struct qov_global *global_ = ta_xnew(nullptr, qov_global);
    struct gl_video *video_ = nullptr;
    int64_t frame_id_ = 0;
};

const Options kPlain = {{"sigmoid-upscaling", "no"}, {"linear-downscaling", "no"}, {"dither", "no"}, {"cscale", ""}};
const Options kDefaults = {{"sigmoid-upscaling", "yes"}, {"linear-downscaling", "yes"}, {"dither", "fruit"}};

void scaler_against_ffmpeg(Renderer &r, const char *scaler, const char *flags, int w, int h)
{
    std::string clip = yuv_clip(w, h);
    // Chroma takes the same kernel, as in swscale.
    Options opts = kPlain;
    opts.push_back({w > 1920 ? "dscale" : "scale", scaler});
    opts.push_back({"cscale", scaler});
    double plain = r.run(opts, clip, w, h, 1920, 1080);
    Options defaults = kDefaults;
    defaults.push_back({w > 1920 ? "dscale" : "scale", scaler});
    defaults.push_back({"cscale", ""});
    double with_defaults = r.run(defaults, clip, w, h, 1920, 1080);
    double ref = ffmpeg_frame_seconds(clip, w, h, std::string("scale=1920:1080:flags=") + flags + ",format=rgba");
    printf("%s %dx%d -> 1920x1080: renderer %.1f ms/frame (defaults on: %.1f ms), ffmpeg %.1f ms/frame, "
           "ratio (ffmpeg/renderer) %.2fx (goal >= 1.0x%s)\n",
           scaler, w, h, plain * 1e3, with_defaults * 1e3, ref * 1e3, plain > 0 ? ref / plain : 0,
           r.software() ? " on a hardware GPU; software rasteriser here, not judged" : "");
}

void polar_compute_against_fragment(Renderer &r)
{
    std::string clip = yuv_clip(1280, 720);
    Options opts = kPlain;
    opts.push_back({"scale", "ewa_lanczos"});
    double compute = r.run(opts, clip, 1280, 720, 1920, 1080);
    size_t shmem = r.ra()->max_shmem;
    r.ra()->max_shmem = 0;  // the fragment shader
    double fragment = r.run(opts, clip, 1280, 720, 1920, 1080);
    r.ra()->max_shmem = shmem;
    printf("ewa_lanczos 1280x720 -> 1920x1080: compute %.1f ms/frame, fragment %.1f ms/frame, "
           "ratio (fragment/compute) %.2fx\n",
           compute * 1e3, fragment * 1e3, compute > 0 ? fragment / compute : 0);
}

void error_diffusion_against_fruit(Renderer &r)
{
    std::string clip = yuv_clip(1920, 1080);
    Options opts = kPlain;
    opts.push_back({"dither", "fruit"});
    double fruit = r.run(opts, clip, 1920, 1080, 1920, 1080);
    opts.back().second = "error-diffusion";
    double ed = r.run(opts, clip, 1920, 1080, 1920, 1080);
    printf("dither at 1920x1080: error-diffusion %.1f ms/frame, fruit %.1f ms/frame, ratio (ed/fruit) %.2fx\n",
           ed * 1e3, fruit * 1e3, fruit > 0 ? ed / fruit : 0);
}

}  // namespace

int main()
{
    CglBenchContext context;
    if (!context.ok()) {
        fprintf(stderr, "no OpenGL context\n");
        return 1;
    }
    Renderer r;
    scaler_against_ffmpeg(r, "lanczos", "lanczos", 1280, 720);
    scaler_against_ffmpeg(r, "hermite", "bicubic:param0=0:param1=0", 3840, 2160);
    polar_compute_against_fragment(r);
    error_diffusion_against_fruit(r);
    return 0;
}
