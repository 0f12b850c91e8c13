// A renderer on a Mesa context for the tests: the player's option storage
// (the renderer's group is part of it), frames made from raw pictures written by the ffmpeg
// tool, rendering into a texture and reading it back.
#pragma once
extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}
#include <math.h>

#include <string>
#include <vector>

#include "common/stats.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "qrb_test/ffmpeg.h"
#include "qrb_test/temp_dir.h"
#include "video/image.h"
#include "video/out/gpu/video.h"
#include "video/out/opengl/test/ra_gl_fixture.h"
#include "video/out/vo.h"

namespace gl_test {


// A picture read back as floats, RGBA per pixel, rows top to bottom.
struct Picture {
    int w = 0, h = 0;
    std::vector<float> px;
    const float *at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

// How often `what` occurs in `text`.
inline int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        n++;
    return n;
}

// PSNR in dB of the RGB channels of a against b (1.0 = full scale).
inline double psnr_rgb(const Picture &a, const Picture &b);

// A raw picture of `pixfmt` made by ffmpeg from `source` (a lavfi graph),
// through the filters `vf` when given.
inline std::string ffmpeg_raw(const std::string &source, const std::string &pixfmt, int w, int h,
                              const std::string &vf = "");
// The raw picture converted by `ffmpeg -vf <vf>,format=gbrpf32le`, as floats
// (the filters give pictures out_w wide).
inline Picture ffmpeg_reference(const std::string &raw, const std::string &pixfmt, int w, int h, const std::string &vf,
                                      int out_w);
// An image of `pixfmt` holding the top left w x h of the raw picture of
// raw_w x raw_h (by default the same size).
inline struct qv_image *image_from_raw(const std::string &raw, const std::string &pixfmt, int w, int h,
                                       int raw_w = 0, int raw_h = 0);

class GlVideoTest : public RaGlTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void set(const char *name, const char *value)
    {
        ASSERT_GE(m_config_set_option_cli(config_, bstr0(name), bstr0(value), 0), 0) << name << "=" << value;
    }
    // The plain full pipeline: bilinear sampling, no dithering, no
    // linear-light scaling, and no dumb mode although nothing asks for more.
    void set_plain_options();
    // A target texture of the named format.
    struct ra_tex *make_target(const char *format, int w, int h);
    // Configures for img (when its format changed) and sets 1:1 geometry to
    // the target's size.
    void prepare(struct qv_image *img, int dw, int dh);
    // Renders img as frame `id` into the target and reads it back.
    Picture render(struct qv_image *img, int64_t id, struct ra_tex *target, int flags = 0, bool flip = false);
    Picture read_back(struct ra_tex *tex);
    // Renders img as frame `id` at 1:1 into a new target of `format` whose
    // colour space is `csp`, and reads it back (kept_sources emptied first).
    Picture render_new_target(struct qv_image *img, int64_t id, const char *format, struct qv_color_space csp = {},
                              int flags = RENDER_FRAME_DEF);
    // The pass descriptions of the last fresh frame, one per line.
    std::string pass_descriptions()
    {
        struct perf_data perf = {};
        gl_video_perfdata(video_, &perf);
        std::string out;
        for (int n = 0; n < perf.fresh.count; n++)
            out += std::string(perf.fresh.desc[n]) + "\n";
        return out;
    }
    struct vo_frame frame_of(struct qv_image *img, int64_t id);

    struct m_config *config_ = nullptr;
    struct qov_global *global_ = nullptr;
    struct gl_video *video_ = nullptr;
    qrb_test::TempDir dir_{"qrb-glvideo"};
};

// The renderer's tests with the source of every shader pass it creates
// (fragment or compute) kept in kept_sources.
inline std::string kept_sources;
inline const struct ra_fns *kept_real_fns;

inline struct ra_renderpass *keeping_renderpass_create(struct ra *ra, const struct ra_renderpass_params *params)
{
    kept_sources += params->compute_shader ? params->compute_shader : params->frag_shader;
    return kept_real_fns->renderpass_create(ra, params);
}

class SourceKeepingTest : public GlVideoTest {
protected:
    void SetUp() override
    {
        GlVideoTest::SetUp();
        if (HasFatalFailure())
            return;
        kept_real_fns = ra_->fns;
        fns_ = *ra_->fns;
        fns_.renderpass_create = keeping_renderpass_create;
        ra_->fns = &fns_;
        kept_sources.clear();
    }
    void TearDown() override
    {
        // The renderer goes first, while its passes still find their table.
        gl_video_uninit(video_);
        video_ = nullptr;
        if (kept_real_fns)
            ra_->fns = kept_real_fns;
        kept_real_fns = nullptr;
        GlVideoTest::TearDown();
    }

    struct ra_fns fns_ = {};
};

inline Picture GlVideoTest::render_new_target(struct qv_image *img, int64_t id, const char *format,
                                              struct qv_color_space csp, int flags)
{
    struct ra_tex *target = make_target(format, img->w, img->h);
    EXPECT_TRUE(target);
    if (!target)
        return Picture{};
    prepare(img, img->w, img->h);
    kept_sources.clear();
    struct vo_frame f = frame_of(img, id);
    struct ra_fbo fbo = {.tex = target, .color_space = csp};
    gl_video_render_frame(video_, &f, &fbo, flags);
    Picture pic = read_back(target);
    ra_tex_free(ra_, &target);
    return pic;
}

inline double psnr_rgb(const Picture &a, const Picture &b)
{
    if (a.w != b.w || a.h != b.h || a.px.empty())
        return 0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.px.size(); i += 4) {
        for (int c = 0; c < 3; c++) {
            double d = std::min(std::max(a.px[i + c], 0.0f), 1.0f) - std::min(std::max(b.px[i + c], 0.0f), 1.0f);
            sum += d * d;
            n++;
        }
    }
    double mse = sum / n;
    return mse <= 1e-12 ? 120.0 : 10 * log10(1.0 / mse);
}

inline std::string ffmpeg_raw(const std::string &source, const std::string &pixfmt, int w, int h,
                              const std::string &vf)
{
    std::string args = "-f lavfi -i '" + source + "=size=" + std::to_string(w) + "x" + std::to_string(h) +
                       ":rate=1,format=rgb24' -frames:v 1 " + (vf.empty() ? "" : "-vf '" + vf + "' ") +
                       "-pix_fmt " + pixfmt + " -f rawvideo";
    return qrb_test::read_file(qrb_test::ffmpeg_clip_line(args, ".raw"));
}

inline Picture ffmpeg_reference(const std::string &raw, const std::string &pixfmt, int w, int h, const std::string &vf,
                                int out_w)
{
    qrb_test::TempDir dir("qrb-glvideo-ref");
    std::string in = dir.write("in.raw", raw);
    std::string out = dir / "out.raw";
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    qrb_test::ProcessResult r = qrb_test::ffmpeg_line("-f rawvideo -pix_fmt " + pixfmt + " -s " + size + " -i '" +
                                                      in + "' -vf '" + vf + ",format=gbrpf32le' -f rawvideo '" +
                                                      out + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string data = qrb_test::read_file(out);
    Picture pic;
    size_t plane = data.size() / 3 / sizeof(float);
    pic.w = out_w;
    pic.h = pic.w ? (int)(plane / pic.w) : 0;
    if (plane == 0 || (size_t)pic.w * pic.h != plane)
        return Picture{};
    pic.px.resize(plane * 4);
    const float *f = reinterpret_cast<const float *>(data.data());
    for (size_t i = 0; i < plane; i++) {
        // gbrp order: G, B, R planes.
        pic.px[i * 4 + 0] = f[2 * plane + i];
        pic.px[i * 4 + 1] = f[i];
        pic.px[i * 4 + 2] = f[plane + i];
        pic.px[i * 4 + 3] = 1;
    }
    return pic;
}

inline struct qv_image *image_from_raw(const std::string &raw, const std::string &pixfmt, int w, int h, int raw_w,
                                       int raw_h)
{
    enum AVPixelFormat fmt = av_get_pix_fmt(pixfmt.c_str());
    struct qv_image *img = qv_image_alloc(pixfmt2imgfmt(fmt), w, h);
    if (!img)
        return nullptr;
    uint8_t *src[4];
    int linesize[4];
    int size = av_image_fill_arrays(src, linesize, (const uint8_t *)raw.data(), fmt, raw_w ? raw_w : w,
                                    raw_h ? raw_h : h, 1);
    if (size < 0 || (size_t)size > raw.size()) {
        qv_image_unrefp(&img);
        return nullptr;
    }
    for (int n = 0; n < img->num_planes; n++) {
        memcpy_pic(img->planes[n], src[n], qv_image_plane_bytes(img, n, 0, img->w),
                   qv_image_plane_h(img, n), img->stride[n], linesize[n]);
    }
    return img;
}

inline void GlVideoTest::SetUp()
{
    RaGlTest::SetUp();
    if (HasFatalFailure())
        return;
    config_ = m_config_new(nullptr, capture_.log, &qv_opt_root);
    global_ = ta_xnew(nullptr, qov_global);
    global_->log = capture_.log;
    global_->config = config_->shadow;
    stats_global_init(global_);
    set_plain_options();
    video_ = gl_video_init(ra_, capture_.log, global_);
}

inline void GlVideoTest::TearDown()
{
    gl_video_uninit(video_);
    ta_free(global_);
    ta_free(config_);
    RaGlTest::TearDown();
}

inline void GlVideoTest::set_plain_options()
{
    for (const char *scaler : {"scale", "dscale", "cscale"})
        set(scaler, "bilinear");
    set("dither", "no");
    set("correct-downscaling", "no");
    set("linear-downscaling", "no");
    set("sigmoid-upscaling", "no");
    set("background", "none");
    set("gpu-shader-cache", "no");
    set("gpu-dumb-mode", "no");
}

inline struct ra_tex *GlVideoTest::make_target(const char *format, int w, int h)
{
    struct ra_tex_params p = {.dimensions = 2, .w = w, .h = h, .d = 1, .format = ra_find_named_format(ra_, format),
                              .render_dst = true, .blit_dst = true, .downloadable = true};
    return p.format ? ra_tex_create(ra_, &p) : nullptr;
}

inline void GlVideoTest::prepare(struct qv_image *img, int dw, int dh)
{
    gl_video_config(video_, &img->params);
    // The source rectangle is in display orientation.
    bool rot90 = img->params.rotate % 180 == 90;
    int sw = rot90 ? img->params.h : img->params.w, sh = rot90 ? img->params.w : img->params.h;
    struct qv_rect src = {0, 0, sw, sh};
    struct qv_rect dst = {0, 0, dw, dh};
    struct osd_res osd = {.w = dw, .h = dh, .display_par = 1.0};
    gl_video_resize(video_, &src, &dst, &osd);
}

inline struct vo_frame GlVideoTest::frame_of(struct qv_image *img, int64_t id)
{
    struct vo_frame f = {};
    f.current = img;
    f.num_frames = img ? 1 : 0;
    f.frames[0] = img;
    f.frame_id = id;
    f.num_vsyncs = 1;
    f.duration = -1;
    return f;
}

inline Picture GlVideoTest::render(struct qv_image *img, int64_t id, struct ra_tex *target, int flags, bool flip)
{
    struct vo_frame f = frame_of(img, id);
    struct ra_fbo fbo = {.tex = target, .flip = flip};
    gl_video_render_frame(video_, &f, &fbo, flags);
    return read_back(target);
}

inline Picture GlVideoTest::read_back(struct ra_tex *tex)
{
    Picture pic;
    pic.w = tex->params.w;
    pic.h = tex->params.h;
    pic.px.resize(size_t(pic.w) * pic.h * 4);
    const struct ra_format *fmt = tex->params.format;
    if (fmt->ctype == RA_CTYPE_FLOAT) {
        struct ra_tex_download_params d = {.tex = tex, .dst = pic.px.data(), .stride = pic.w * 16};
        EXPECT_TRUE(ra_->fns->tex_download(ra_, &d));
        return pic;
    }
    int bytes = fmt->component_size[0] / 8;
    std::vector<uint8_t> raw(size_t(pic.w) * pic.h * 4 * bytes);
    struct ra_tex_download_params d = {.tex = tex, .dst = raw.data(), .stride = pic.w * 4 * bytes};
    EXPECT_TRUE(ra_->fns->tex_download(ra_, &d));
    for (size_t i = 0; i < pic.px.size(); i++) {
        pic.px[i] = bytes == 2 ? ((const uint16_t *)raw.data())[i] / 65535.0f : raw[i] / 255.0f;
    }
    return pic;
}

}  // namespace gl_test
