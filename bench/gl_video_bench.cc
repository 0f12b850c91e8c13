// The GPU video renderer on Mesa's software renderer: time per frame from
// upload to glFinish for 720p and 1080p 4:2:0 at 1:1 and 720p shown at
// 1080p (bilinear), against the ffmpeg tool's scale filter on the same
// frames (less a run with the null filter) with the same thread count; a
// cached redraw against a plain texture blit; shader compiles after the
// first frame, counted.
#include <OpenGL/OpenGL.h>
#include <sim/cgl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "options/m_config_frontend.h"
#include "options/options.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/log_capture.h"
#include "video/image.h"
#include "video/out/gpu/video.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/vo.h"

namespace {

constexpr int kFrames = 20;

void *lookup(void *, const char *name) { return qrb_cgl_get_proc_address(name); }

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string raw_clip(int w, int h)
{
    return qrb_test::ffmpeg_clip_line("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                                          ":rate=25 -frames:v " + std::to_string(kFrames) +
                                          " -pix_fmt yuv420p -f rawvideo",
                                      ".raw");
}

// ffmpeg's real time for the filter over the clip.
double ffmpeg_seconds(const std::string &clip, int w, int h, const std::string &vf)
{
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::string line = "-benchmark -threads " + std::to_string(threads) + " -f rawvideo -pix_fmt yuv420p -s " +
                       std::to_string(w) + "x" + std::to_string(h) + " -i '" + clip + "' -filter_threads " +
                       std::to_string(threads) + " -vf '" + vf + "' -f null - 2>&1";
    qrb_test::ProcessResult r = qrb_test::run_shell(std::string("ffmpeg -nostdin -y ") + line);
    size_t at = r.out.find("rtime=");
    return at == std::string::npos ? 0 : atof(r.out.c_str() + at + 6);
}

struct Bench {
    qov_test::LogCapture capture{QV_MSGL_DEBUG};
    GL gl{};
    struct ra *ra = nullptr;
    struct m_config *config = nullptr;
    struct qov_global *global = ta_xnew(nullptr, qov_global);
    struct gl_video *video = nullptr;

    Bench()
    {
        qvgl_load_functions2(&gl, lookup, nullptr, nullptr, capture.log);
        ra = ra_create_gl(&gl, capture.log);
        config = m_config_new(nullptr, capture.log, &qv_opt_root);
        global->log = capture.log;
        global->config = config->shadow;
        for (const char *o : {"scale", "dscale", "cscale"})
            m_config_set_option_cli(config, bstr0(o), bstr0("bilinear"), 0);
        // The full pipeline, not the dumb mode plain options would give.
        for (const char *o : {"dither", "correct-downscaling", "linear-downscaling", "sigmoid-upscaling",
                              "gpu-shader-cache", "gpu-dumb-mode"})
            m_config_set_option_cli(config, bstr0(o), bstr0("no"), 0);
        video = gl_video_init(ra, capture.log, global);
    }
    ~Bench()
    {
        gl_video_uninit(video);
        ra_free(&ra);
        ta_free(config);
        ta_free(global);
    }

    struct ra_tex *target(int w, int h)
    {
        struct ra_tex_params p = {.dimensions = 2, .w = w, .h = h, .d = 1, .format = ra_find_named_format(ra, "rgba8"),
                                  .render_dst = true, .blit_src = true, .blit_dst = true};
        return ra_tex_create(ra, &p);
    }

    // Seconds per frame over the clip's frames, each uploaded once.
    double run(const std::string &clip, int w, int h, int dw, int dh, int *compiles_after_first)
    {
        std::string data = qrb_test::read_file(clip);
        size_t frame_size = data.size() / kFrames;
        struct ra_tex *tex = target(dw, dh);
        std::vector<double> times;
        capture.text();
        for (int i = 0; i < kFrames; i++) {
            struct qv_image *img = qv_image_alloc(IMGFMT_420P, w, h);
            const uint8_t *src = (const uint8_t *)data.data() + i * frame_size;
            for (int p = 0; p < 3; p++) {
                int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
                memcpy_pic(img->planes[p], src, pw, ph, img->stride[p], pw);
                src += pw * ph;
            }
            img->params.repr.sys = QV_CSP_BT_709;
            if (i == 0) {
                gl_video_config(video, &img->params);
                struct qv_rect s = {0, 0, w, h}, d = {0, 0, dw, dh};
                struct osd_res osd = {.w = dw, .h = dh, .display_par = 1};
                gl_video_resize(video, &s, &d, &osd);
            }
            struct vo_frame f = {};
            f.current = img;
            f.frame_id = 1000 + i;
            f.num_vsyncs = 1;
            struct ra_fbo fbo = {.tex = tex};
            auto start = std::chrono::steady_clock::now();
            gl_video_render_frame(video, &f, &fbo, 0);
            gl.Finish();
            times.push_back(seconds_since(start));
            if (i == 0)
                capture.text();
            qv_image_unrefp(&img);
        }
        std::string log = capture.text();
        int n = 0;
        for (size_t at = 0; (at = log.find("shader source:", at)) != std::string::npos; at++)
            n++;
        *compiles_after_first = n;
        ra_tex_free(ra, &tex);
        std::sort(times.begin() + 1, times.end());
        return times[1 + (times.size() - 1) / 2];
    }

    // A redraw of a repeated frame from the cache, and a plain blit.
    void redraw_vs_blit(int w, int h)
    {
        struct qv_image *img = qv_image_alloc(IMGFMT_420P, w, h);
        img->params.repr.sys = QV_CSP_BT_709;
        gl_video_config(video, &img->params);
        struct ra_tex *tex = target(w, h), *other = target(w, h);
        struct vo_frame f = {};
        f.current = img;
        f.frame_id = 1;
        f.num_vsyncs = 2;
        f.display_synced = true;
        struct ra_fbo fbo = {.tex = tex};
        gl_video_render_frame(video, &f, &fbo, 0);
        std::vector<double> redraw, blit;
        struct qv_rect rc = {0, 0, w, h};
        for (int i = 0; i < 20; i++) {
            auto start = std::chrono::steady_clock::now();
            gl_video_render_frame(video, &f, &fbo, 0);
            gl.Finish();
            redraw.push_back(seconds_since(start));
            start = std::chrono::steady_clock::now();
            ra->fns->blit(ra, tex, other, &rc, &rc);
            gl.Finish();
            blit.push_back(seconds_since(start));
        }
        std::sort(redraw.begin(), redraw.end());
        std::sort(blit.begin(), blit.end());
        printf("cached redraw %dx%d: %.3f ms, blit %.3f ms, ratio %.2f\n", w, h, redraw[10] * 1e3, blit[10] * 1e3,
               redraw[10] / blit[10]);
        ra_tex_free(ra, &tex);
        ra_tex_free(ra, &other);
        qv_image_unrefp(&img);
    }
};

}  // namespace

int main()
{
    const CGLPixelFormatAttribute attributes[] = {
        kCGLPFAOpenGLProfile, static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_3_2_Core), kCGLPFATerminator};
    CGLPixelFormatObj pix = nullptr;
    GLint count = 0;
    CGLContextObj ctx = nullptr;
    if (CGLChoosePixelFormat(attributes, &pix, &count) || !pix || CGLCreateContext(pix, nullptr, &ctx) ||
        CGLSetCurrentContext(ctx)) {
        fprintf(stderr, "no OpenGL context\n");
        return 1;
    }
    {
        Bench b;
        struct Case {
            int w, h, dw, dh;
        } cases[] = {{1280, 720, 1280, 720}, {1920, 1080, 1920, 1080}, {1280, 720, 1920, 1080}};
        for (const Case &c : cases) {
            std::string clip = raw_clip(c.w, c.h);
            int compiles = 0;
            double gpu = b.run(clip, c.w, c.h, c.dw, c.dh, &compiles);
            std::string vf = "scale=" + std::to_string(c.dw) + ":" + std::to_string(c.dh) + ":flags=bilinear,format=rgba";
            double ref = (ffmpeg_seconds(clip, c.w, c.h, vf) - ffmpeg_seconds(clip, c.w, c.h, "null")) / kFrames;
            printf("%dx%d -> %dx%d: renderer %.2f ms/frame, ffmpeg %.2f ms/frame, ratio (ffmpeg/renderer) %.2fx; "
                   "shader compiles after the first frame: %d\n",
                   c.w, c.h, c.dw, c.dh, gpu * 1e3, ref * 1e3, gpu > 0 ? ref / gpu : 0, compiles);
        }
        b.redraw_vs_blit(1920, 1080);
    }
    CGLSetCurrentContext(nullptr);
    CGLDestroyContext(ctx);
    CGLDestroyPixelFormat(pix);
    return 0;
}
