// What the GPU output benchmarks share: timing helpers, a testsrc2 clip made
// by ffmpeg, the renderer's main path called directly on a context of this
// thread, and the frames queued to an output.
#pragma once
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

namespace gpu_bench {

inline double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

inline double median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// `count` 4:2:0 frames of w x h, 25 per second.
inline std::vector<qv_image *> load_clip(int w, int h, int count)
{
    std::string raw = qrb_test::ffmpeg_clip_line("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                                                     std::to_string(h) + ":rate=25 -frames:v " +
                                                     std::to_string(count) + " -pix_fmt yuv420p -f rawvideo",
                                                 ".yuv");
    std::string data = qrb_test::read_file(raw);
    size_t size = (size_t)w * h * 3 / 2;
    std::vector<qv_image *> frames;
    for (size_t n = 0; (n + 1) * size <= data.size(); n++) {
        qv_image *img = qv_image_alloc(IMGFMT_420P, w, h);
        img->params.p_w = img->params.p_h = 1;
        qv_image_params_guess_csp(&img->params);
        qov_test::image_from_raw(img, data.data() + n * size);
        img->pts = n / 25.0;
        frames.push_back(img);
    }
    return frames;
}

// The renderer drawing straight into the framebuffer of a context on this
// thread, each picture read back as the outputs' swapchains do.
struct Direct {
    gpu_test::EglFboTarget target;
    struct ra *ra;
    gl_video *video;
    ra_tex *fb;

    Direct(BenchEngine &e, const qv_image_params &params, int w, int h) : target(e.global->log)
    {
        target.resize(w, h);
        ra = ra_create_gl(target.gl(), e.global->log);
        video = gl_video_init(ra, e.global->log, e.global);
        fb = ra_create_wrapped_fb(ra, target.fbo(), w, h);
        gl_video_config(video, &params);
        qv_rect rect = {0, 0, w, h};
        osd_res osd = {.w = w, .h = h, .display_par = 1};
        gl_video_resize(video, &rect, &rect, &osd);
    }
    ~Direct()
    {
        ra_tex_free(ra, &fb);
        gl_video_uninit(video);
        ra_free(&ra);
    }
    Direct(const Direct &) = delete;
    Direct &operator=(const Direct &) = delete;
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

inline vo_frame *frame_of(qv_image *img, int64_t id)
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

} // namespace gpu_bench
