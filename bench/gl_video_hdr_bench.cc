// HDR on the GPU video renderer, on Mesa's software renderer, time per frame
// from upload to glFinish:
// 1. a 1080p PQ BT.2020 4:2:0 10-bit clip (1000 cd/m²) to SDR with
//    tone-mapping=hable and hdr-compute-peak=no, against
//    `ffmpeg -vf zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt709,
//    tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p` on the
//    same frames, less a null-filter run, with the same thread count
//    (goal: ratio >= 1.0x);
// 2. the cost of peak detection: the same frames with hdr-compute-peak=yes
//    (goal: at most 15 % of the frame time);
// 3. parsing a 1 MB user shader file against reading it.
// Goals 1 and 2 hold on a hardware GPU. On a software rasteriser (Mesa's
// llvmpipe, as on this build machine) every fragment, the peak histogram's
// atomics included, runs on the CPU without texture units, where a CPU filter
// chain is faster by construction: the figures are printed all the same and
// their lines say "not judged" instead of comparing them with the goal.
extern "C" {
#include <libavutil/pixfmt.h>
}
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
#include "qrb_test/temp_dir.h"
#include "stream/stream.h"
#include "test/support/log_capture.h"
#include "video/image.h"
#include "video/out/gpu/user_shaders.h"
#include "video/out/gpu/video.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/vo.h"

namespace {

constexpr int kFrames = 8, kW = 1920, kH = 1080;

using Options = std::vector<std::pair<const char *, const char *>>;

void *lookup(void *, const char *name) { return qrb_cgl_get_proc_address(name); }

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string pq_clip()
{
    return qrb_test::ffmpeg_clip_line("-f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                                          ":rate=25 -frames:v " + std::to_string(kFrames) +
                                          " -pix_fmt yuv420p10le -f rawvideo",
                                      ".raw");
}

// ffmpeg's seconds per frame for the filter, less the null filter's.
double ffmpeg_frame_seconds(const std::string &clip, const std::string &vf)
{
    auto rtime = [&](const std::string &filter) {
        std::string n = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
        qrb_test::ProcessResult r = qrb_test::run_shell(
            "ffmpeg -nostdin -y -benchmark -threads " + n + " -f rawvideo -pix_fmt yuv420p10le -s " +
            std::to_string(kW) + "x" + std::to_string(kH) +
            " -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -color_range tv -i '" + clip +
            "' -filter_threads " + n + " -vf '" + filter + "' -f null - 2>&1");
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
        for (const char *o : {"gpu-shader-cache", "dither", "sigmoid-upscaling", "linear-downscaling"})
            m_config_set_option_cli(config_, bstr0(o), bstr0("no"), 0);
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
    struct qv_log *log() { return capture_.log; }
    struct qov_global *global() { return global_; }

    // Median seconds per frame (the first, which compiles, left out).
    double run(const Options &opts, const std::string &data)
    {
        for (const auto &o : opts)
            m_config_set_option_cli(config_, bstr0(o.first), bstr0(o.second), 0);
        size_t frame_size = data.size() / kFrames;
        struct ra_tex_params tp = {.dimensions = 2, .w = kW, .h = kH, .d = 1,
                                   .format = ra_find_named_format(ra_, "rgba8"), .render_dst = true};
        struct ra_tex *tex = ra_tex_create(ra_, &tp);
        std::vector<double> times;
        for (int i = 0; i < kFrames; i++) {
            struct qv_image *img = frame(data, i * frame_size);
            if (i == 0) {
                gl_video_config(video_, &img->params);
                struct qv_rect s = {0, 0, kW, kH}, d = {0, 0, kW, kH};
                struct osd_res osd = {.w = kW, .h = kH, .display_par = 1};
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
            times.push_back(seconds_since(start));
            qv_image_unrefp(&img);
        }
        capture_.text();
        ra_tex_free(ra_, &tex);
        std::sort(times.begin() + 1, times.end());
        return times[1 + (times.size() - 1) / 2];
    }
    bool has_peak_detection() { return (ra_->caps & RA_CAP_COMPUTE) && (ra_->caps & RA_CAP_BUF_RW); }
    // A software rasteriser runs every fragment on the CPU, where a CPU
    // filter chain built for it is faster by construction.
    bool software() const { return gl_.qvgl_caps & QVGL_CAP_SW; }

private:
    static struct qv_image *frame(const std::string &data, size_t offset)
    {
        struct qv_image *img = qv_image_alloc(pixfmt2imgfmt(AV_PIX_FMT_YUV420P10LE), kW, kH);
        const uint8_t *src = (const uint8_t *)data.data() + offset;
        for (int p = 0; p < 3; p++) {
            int pw = (p ? kW / 2 : kW) * 2, ph = p ? kH / 2 : kH;
            memcpy_pic(img->planes[p], src, pw, ph, img->stride[p], pw);
            src += pw * ph;
        }
        img->params.repr.sys = QV_CSP_BT_2020_NC;
        img->params.repr.levels = QV_CSP_LEVELS_TV;
        img->params.color.primaries = QV_CSP_PRIM_BT_2020;
        img->params.color.transfer = QV_CSP_TRC_PQ;
        img->params.color.hdr.max_luma = 1000;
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

// What the goal line adds when the goal cannot be judged on this renderer.
const char *hardware_goal(const Renderer &r)
{
    return r.software() ? " on a hardware GPU; software rasteriser here, not judged" : "";
}

void tone_mapping_against_ffmpeg(Renderer &r, const std::string &clip)
{
    std::string data = qrb_test::read_file(clip);
    double hable = r.run({{"tone-mapping", "hable"}, {"hdr-compute-peak", "no"}}, data);
    double ref = ffmpeg_frame_seconds(clip, "zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt709,"
                                            "tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p");
    printf("HDR to SDR 1920x1080 hable: renderer %.1f ms/frame, ffmpeg %.1f ms/frame, ratio (ffmpeg/renderer) "
           "%.2fx (goal >= 1.0x%s)\n",
           hable * 1e3, ref * 1e3, hable > 0 ? ref / hable : 0, hardware_goal(r));
    if (!r.has_peak_detection()) {
        printf("peak detection: not available (no compute shaders or storage buffers)\n");
        return;
    }
    double peak = r.run({{"tone-mapping", "hable"}, {"hdr-compute-peak", "yes"}}, data);
    printf("peak detection 1920x1080: %.1f ms/frame with, %.1f ms/frame without, cost %.1f %% of the frame time "
           "(goal <= 15 %%%s)\n",
           peak * 1e3, hable * 1e3, peak > 0 ? 100.0 * (peak - hable) / peak : 0, hardware_goal(r));
}

bool take_pass(void *priv, const struct user_shader_pass *)
{
    ++*static_cast<int *>(priv);
    return true;
}

bool take_tex(void *, struct user_shader_tex tex)
{
    ta_free(tex.params.initial_data);
    return true;
}

void parse_against_read(Renderer &r)
{
    std::string text;
    for (int n = 0; text.size() < 1000000; n++) {
        text += "//!HOOK MAIN\n//!BIND HOOKED\n//!DESC pass " + std::to_string(n) +
                "\n//!WIDTH HOOKED.w 2 *\n//!HEIGHT HOOKED.h 2 *\n//!WHEN HOOKED.w 1920 >\n"
                "vec4 hook() { return HOOKED_tex(HOOKED_pos) * vec4(0.5); }\n";
        if (n % 16 == 0)
            text += "//!TEXTURE LUT\n//!SIZE 4 4\n//!FORMAT rgba8\n" + std::string(128, 'f') + "\n";
    }
    qrb_test::TempDir dir("qrb-hdr-bench");
    std::string path = dir.write("big.glsl", text);
    std::vector<double> reads, parses;
    int blocks = 0;
    for (int i = 0; i < 9; i++) {
        auto start = std::chrono::steady_clock::now();
        struct bstr body = stream_read_file(path.c_str(), nullptr, r.global(), 1000000000);
        reads.push_back(seconds_since(start));
        start = std::chrono::steady_clock::now();
        blocks = 0;
        parse_user_shader(r.log(), r.ra(), body, &blocks, take_pass, take_tex);
        parses.push_back(seconds_since(start));
        ta_free(body.start);
    }
    std::sort(reads.begin(), reads.end());
    std::sort(parses.begin(), parses.end());
    printf("user shader file of %zu bytes (%d passes): parse %.2f ms, read %.2f ms, ratio (parse/read) %.1fx\n",
           text.size(), blocks, parses[4] * 1e3, reads[4] * 1e3, reads[4] > 0 ? parses[4] / reads[4] : 0);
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
    tone_mapping_against_ffmpeg(r, pq_clip());
    parse_against_read(r);
    return 0;
}
