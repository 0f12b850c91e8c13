// The libplacebo GPU layer and the "gpu-next" output on Mesa's surfaceless
// EGL. First the GPU abstraction over libplacebo against the OpenGL one on
// the same context: a 1920x1080 NV12 upload and a full-frame render pass
// (goal: at least 0.9x the OpenGL abstraction's throughput). Then
// "gpu-next" on its test context, queued frame to presented picture,
// against the renderer's main path called directly with the same frames,
// options and read-back (goal: at least 0.8x its frames per second).
#include <libplacebo/opengl.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "gpu_output_bench.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/raw_image.h"
#include "video/image.h"
#include "video/out/gpu/test/ra_ctx_egl.h"
#include "video/out/gpu/video.h"
#include "video/out/gpu_next/test/pl_test_context.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/placebo/ra_pl.h"
#include "video/out/vo.h"

namespace {

using gpu_bench::Direct;
using gpu_bench::frame_of;
using gpu_bench::median;
using gpu_bench::seconds_since;

constexpr int kW = 1280, kH = 720, kFrames = 25, kRounds = 4;

// --- The GPU abstractions -------------------------------------------------

const char *kVertex = "#version 330\nin vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
const char *kFragment = "#version 330\nuniform sampler2D luma;\nout vec4 color;\n"
                        "void main() { color = vec4(texelFetch(luma, ivec2(gl_FragCoord.xy), 0).r); }\n";

// One NV12 upload and one pass over a 1080p target, through `ra`.
struct AbstractionWork {
    struct ra *ra;
    std::function<void()> finish;
    struct ra_tex *luma = nullptr, *chroma = nullptr, *target = nullptr;
    struct ra_renderpass *pass = nullptr;
    std::vector<uint8_t> frame = std::vector<uint8_t>((size_t)1920 * 1080 * 3 / 2);

    AbstractionWork(struct ra *r, std::function<void()> f) : ra(r), finish(std::move(f))
    {
        for (size_t i = 0; i < frame.size(); i++)
            frame[i] = (uint8_t)(i * 31 >> 3);
        struct ra_tex_params p = {.dimensions = 2, .w = 1920, .h = 1080, .d = 1,
                                  .format = ra_find_named_format(ra, "r8"), .render_src = true,
                                  .host_mutable = true};
        luma = ra_tex_create(ra, &p);
        p.w = 960;
        p.h = 540;
        p.format = ra_find_named_format(ra, "rg8");
        chroma = ra_tex_create(ra, &p);
        struct ra_tex_params t = {.dimensions = 2, .w = 1920, .h = 1080, .d = 1,
                                  .format = ra_find_named_format(ra, "rgba8"), .render_dst = true};
        target = ra_tex_create(ra, &t);
        static struct ra_renderpass_input inputs[] = {{.name = "luma", .type = RA_VARTYPE_TEX, .binding = 0}};
        static struct ra_renderpass_input attribs[] = {
            {.name = "position", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1}};
        struct ra_renderpass_params pp = {.type = RA_RENDERPASS_TYPE_RASTER, .inputs = inputs, .num_inputs = 1,
                                          .vertex_attribs = attribs, .num_vertex_attribs = 1, .vertex_stride = 8,
                                          .target_format = target->params.format, .vertex_shader = (char *)kVertex,
                                          .frag_shader = (char *)kFragment, .invalidate_target = true};
        pass = ra->fns->renderpass_create(ra, &pp);
    }
    ~AbstractionWork()
    {
        if (pass)
            ra->fns->renderpass_destroy(ra, pass);
        ra_tex_free(ra, &luma);
        ra_tex_free(ra, &chroma);
        ra_tex_free(ra, &target);
    }
    bool ok() const { return luma && chroma && target && pass; }
    double run()
    {
        auto start = std::chrono::steady_clock::now();
        struct ra_tex_upload_params up = {.tex = luma, .src = frame.data(), .stride = 1920};
        ra->fns->tex_upload(ra, &up);
        up = {.tex = chroma, .src = frame.data() + 1920 * 1080, .stride = 1920};
        ra->fns->tex_upload(ra, &up);
        float verts[] = {-1, -1, 3, -1, -1, 3};
        struct ra_renderpass_input_val val = {.index = 0, .data = &luma};
        struct ra_renderpass_run_params run = {.pass = pass, .values = &val, .num_values = 1, .target = target,
                                               .viewport = {0, 0, 1920, 1080}, .scissors = {0, 0, 1920, 1080},
                                               .vertex_data = verts, .vertex_count = 3};
        ra->fns->renderpass_run(ra, &run);
        finish();
        frame[frame.size() / 2]++;
        return seconds_since(start);
    }
};

bool bench_abstractions(BenchEngine &e)
{
    gpu_test::EglFboTarget target(e.global->log);
    void *talloc = ta_xnew_context(nullptr);
    pl_log log = qvpl_log_create(talloc, e.global->log);
    struct pl_opengl_params params = pl_opengl_default_params;
    params.allow_software = true;
    pl_opengl gl = target.ok() ? pl_opengl_create(log, &params) : nullptr;
    if (!gl) {
        fprintf(stderr, "no libplacebo OpenGL GPU\n");
        return false;
    }
    struct ra *ra_pl = ra_create_pl(gl->gpu, e.global->log);
    struct ra *ra_gl = ra_create_gl(target.gl(), e.global->log);
    std::vector<double> pl_times, gl_times;
    {
        AbstractionWork over_pl(ra_pl, [&] { pl_gpu_finish(gl->gpu); });
        AbstractionWork over_gl(ra_gl, [&] { target.gl()->Finish(); });
        if (!over_pl.ok() || !over_gl.ok()) {
            fprintf(stderr, "the work could not be set up\n");
            return false;
        }
        for (int i = 0; i < 42; i++) {
            double a = over_pl.run(), b = over_gl.run();
            if (i >= 2) {
                pl_times.push_back(a);
                gl_times.push_back(b);
            }
        }
    }
    ra_free(&ra_pl);
    ra_free(&ra_gl);
    pl_opengl_destroy(&gl);
    pl_log_destroy(&log);
    ta_free(talloc);
    double t_pl = median(pl_times), t_gl = median(gl_times), ratio = t_gl / t_pl;
    printf("1080p NV12 upload and render pass: over libplacebo %.2f ms, over OpenGL %.2f ms: %.2fx the "
           "throughput (goal >= 0.90x) %s\n",
           t_pl * 1e3, t_gl * 1e3, ratio, ratio >= 0.9 ? "met" : "NOT MET");
    return true;
}

// --- The output -----------------------------------------------------------

// "gpu-next" on the test context: queued frame to presented picture.
struct ThroughNext {
    gpu_next_test::ContextScope &scope;
    vo *v;

    ThroughNext(BenchEngine &e, gpu_next_test::ContextScope &s, const qv_image_params &params) : scope(s)
    {
        vo_extra extra = {};
        extra.wakeup_cb = [](void *) {};
        v = vo_create(false, e.global, &extra, "gpu-next");
        if (!v || vo_reconfig(v, &params) < 0) {
            fprintf(stderr, "gpu-next did not open on the test context\n");
            exit(1);
        }
    }
    ~ThroughNext() { vo_destroy(v); }
    double frame(qv_image *img, int64_t id)
    {
        int64_t before = scope.swaps();
        auto start = std::chrono::steady_clock::now();
        vo_queue_frame(v, frame_of(img, id));
        while (scope.swaps() == before)
            qv_sleep_ns(20000);
        double t = seconds_since(start);
        vo_wait_frame(v);
        return t;
    }
};

void bench_output(BenchEngine &e)
{
    // Matched options: bilinear scaling and chroma, no dithering, no
    // debanding or cache, at 1:1.
    for (auto [name, value] : {std::pair{"gpu-shader-cache", "no"}, {"scale", "bilinear"}, {"dscale", "bilinear"},
                               {"cscale", "bilinear"}, {"dither", "no"}, {"sigmoid-upscaling", "no"}})
        m_config_set_option_cli(e.config, bstr0(name), bstr0(value), 0);
    std::vector<qv_image *> frames = gpu_bench::load_clip(kW, kH, kFrames);
    if ((int)frames.size() != kFrames) {
        fprintf(stderr, "ffmpeg made %zu frames\n", frames.size());
        exit(1);
    }
    gpu_next_test::ContextScope scope;
    {
        std::lock_guard<std::mutex> guard(gpu_next_test::shared().lock);
        gpu_next_test::shared().w = kW;
        gpu_next_test::shared().h = kH;
    }
    std::vector<double> direct_times, next_times;
    {
        Direct direct(e, frames[0]->params, kW, kH);
        ThroughNext next(e, scope, frames[0]->params);
        // In turn, so that the machine's load falls on both alike; the first
        // round compiles the shaders and is not counted.
        int64_t id = 1;
        for (int r = 0; r < kRounds; r++) {
            for (qv_image *img : frames) {
                double d = direct.frame(img, id), t = next.frame(img, id);
                id++;
                if (r > 0) {
                    direct_times.push_back(d);
                    next_times.push_back(t);
                }
            }
        }
    }
    for (qv_image *img : frames)
        ta_free(img);
    double direct = median(direct_times), next = median(next_times), ratio = direct / next;
    printf("gpu-next 1280x720 on surfaceless EGL: %.2f ms/frame (%.1f fps), the renderer's main path %.2f ms/frame "
           "(%.1f fps): %.2fx its throughput (goal >= 0.80x) %s\n",
           next * 1e3, 1 / next, direct * 1e3, 1 / direct, ratio, ratio >= 0.8 ? "met" : "NOT MET");
}

} // namespace

int main()
{
    BenchEngine e;
    if (!bench_abstractions(e))
        return 1;
    bench_output(e);
    return 0;
}
