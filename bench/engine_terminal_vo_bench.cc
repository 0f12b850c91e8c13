// The terminal video outputs per frame, on a 1280x720 yuv420p clip made by
// ffmpeg. "kitty" at 1280x720 (scale, OSD, base64, written to a pipe that a
// thread drains) against swscale to rgb24, av_base64_encode and the same
// write to the same kind of pipe (goal <= 1.3x); both to a pseudo-terminal
// reported apart. "tct" half-blocks at 200x60 cells with standard output on
// /dev/null against swscale of the frame to 200x120 alone (goal: painting
// adds at most as much again, <= 2x); the same to a pseudo-terminal
// reported apart. Wall-clock times, best of several rounds.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "engine_bench_env.h"
#include "qrb_test/ffmpeg.h"
#include "sub/osd.h"
#include "terminal_sink.h"
#include "test/support/raw_image.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/vo.h"

using terminal_sink::Kind;
using terminal_sink::Sink;
using terminal_sink::StdoutTo;

namespace {

constexpr int kW = 1280, kH = 720, kFrames = 25, kRounds = 5;

// The engine's default scaler: lanczos with the high-quality flags.
constexpr int kSwsFlags = SWS_LANCZOS | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND;

struct Clip {
    qv_image_params params = {};
    std::vector<qv_image *> frames;

    Clip()
    {
        qrb_test::TempDir dir("qov-terminal-bench");
        std::string path = dir / "clip.yuv";
        qrb_test::ProcessResult r = qrb_test::ffmpeg_line(
            "-f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=25 -frames:v " +
            std::to_string(kFrames) + " -pix_fmt yuv420p -f rawvideo " + path);
        std::string raw = qrb_test::read_file(path);
        size_t size = (size_t)kW * kH * 3 / 2;
        if (r.status != 0 || raw.size() != size * kFrames) {
            fprintf(stderr, "ffmpeg failed: %s\n", r.err.c_str());
            exit(1);
        }
        params.imgfmt = IMGFMT_420P;
        params.w = kW;
        params.h = kH;
        params.p_w = params.p_h = 1;
        qv_image_params_guess_csp(&params);
        for (int n = 0; n < kFrames; n++) {
            qv_image *img = qv_image_alloc(IMGFMT_420P, kW, kH);
            img->params = params;
            img->pts = n / 25.0;
            qov_test::image_from_raw(img, raw.data() + n * size);
            frames.push_back(img);
        }
    }
    ~Clip()
    {
        for (qv_image *img : frames)
            ta_free(img);
    }
};

// The OSD of a playing file: its status line, drawn on every frame.
osd_state *make_osd(BenchEngine &env)
{
    const char *font_opts[][2] = {{"osd-font", "DejaVu Sans"},
                                  {"osd-font-provider", "none"},
                                  {"osd-fonts-dir", "/usr/share/fonts/truetype/dejavu"}};
    for (auto &o : font_opts)
        m_config_set_option_cli(env.config, bstr0(o[0]), bstr0(o[1]), 0);
    osd_state *osd = osd_create(env.global);
    osd_set_text(osd, "00:04:12 / 00:10:00 (42%)");
    return osd;
}

// Seconds per frame of the clip through the named output, writing to the
// sink; the first frame (set-up, the OSD's first render) is not counted.
double output_frame_time(BenchEngine &env, osd_state *osd, const char *name, const Clip &clip, Kind kind,
                         size_t *drained)
{
    Sink sink(kind, drained);
    StdoutTo redirect(sink);
    vo_extra extra = {};
    extra.osd = osd;
    extra.wakeup_cb = [](void *) {};
    vo *v = vo_create(false, env.global, &extra, name);
    if (!v || vo_reconfig(v, &clip.params) < 0)
        abort();
    static vo_frame empty = {};
    double start = 0;
    for (int n = 0; n < kFrames; n++) {
        if (n == 1)
            start = bench_mono_sec();
        vo_frame *f = vo_frame_ref(&empty);
        f->pts = qv_time_ns();
        f->duration = 1e9 / 25;
        f->num_frames = 1;
        f->frames[0] = f->current = qv_image_new_ref(clip.frames[n]);
        vo_wait_frame(v);
        vo_queue_frame(v, f);
        vo_wait_frame(v);
    }
    double t = (bench_mono_sec() - start) / (kFrames - 1);
    vo_destroy(v);
    return t;
}

SwsContext *scaler_to(AVPixelFormat fmt, int w, int h)
{
    SwsContext *sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, w, h, fmt, kSwsFlags, nullptr, nullptr, nullptr);
    if (!sws)
        abort();
    return sws;
}

void scale(SwsContext *sws, const qv_image *img, uint8_t *dst, int stride)
{
    sws_scale(sws, img->planes, img->stride, 0, kH, &dst, &stride);
}

// Seconds per frame of swscale to rgb24, av_base64_encode and one write of
// the text to the sink.
double reference_kitty(const Clip &clip, Kind kind)
{
    size_t drained;
    Sink sink(kind, &drained);
    SwsContext *sws = scaler_to(AV_PIX_FMT_RGB24, kW, kH);
    std::vector<uint8_t> rgb((size_t)kW * kH * 3);
    std::vector<char> text(AV_BASE64_SIZE(rgb.size()));
    double start = 0;
    for (int n = 0; n < kFrames; n++) {
        if (n == 1)
            start = bench_mono_sec();
        scale(sws, clip.frames[n], rgb.data(), kW * 3);
        av_base64_encode(text.data(), (int)text.size(), rgb.data(), (int)rgb.size());
        terminal_sink::write_all(sink.write_fd, text.data(), text.size() - 1);
    }
    double t = (bench_mono_sec() - start) / (kFrames - 1);
    sws_freeContext(sws);
    return t;
}

// Seconds per frame of swscale to 200x120 bgr24 alone.
double reference_tct(const Clip &clip)
{
    SwsContext *sws = scaler_to(AV_PIX_FMT_BGR24, 200, 120);
    std::vector<uint8_t> bgr(200 * 120 * 3);
    double start = bench_mono_sec();
    for (int n = 0; n < kFrames; n++)
        scale(sws, clip.frames[n], bgr.data(), 200 * 3);
    double t = (bench_mono_sec() - start) / kFrames;
    sws_freeContext(sws);
    return t;
}

void set_options(BenchEngine &env, const std::vector<std::pair<const char *, const char *>> &opts)
{
    for (auto &o : opts) {
        if (m_config_set_option_cli(env.config, bstr0(o.first), bstr0(o.second), 0) < 0) {
            fprintf(stderr, "bad option %s\n", o.first);
            exit(1);
        }
    }
}

struct Best {
    double t = 1e30;
    void add(double v) { t = std::min(t, v); }
    double ms() const { return t * 1e3; }
};

}  // namespace

int main()
{
    BenchEngine env;
    av_log_set_level(AV_LOG_ERROR); // the scalers' set-up notes
    Clip clip;
    osd_state *osd = make_osd(env);
    // The pictures fill the given sizes exactly: 1280x720 pixels, 200x60 cells.
    set_options(env, {{"vo-kitty-width", "1280"}, {"vo-kitty-height", "720"}, {"vo-tct-algo", "half-blocks"},
                      {"vo-tct-width", "200"}, {"vo-tct-height", "60"}, {"keepaspect", "no"}});

    Best kitty, kitty_ref, kitty_pty, kitty_ref_pty, tct, tct_ref, tct_pty;
    size_t kitty_bytes = 0, tct_bytes = 0;
    for (int r = 0; r < kRounds; r++) {
        kitty.add(output_frame_time(env, osd, "kitty", clip, Kind::Pipe, &kitty_bytes));
        kitty_ref.add(reference_kitty(clip, Kind::Pipe));
        size_t none;
        tct.add(output_frame_time(env, osd, "tct", clip, Kind::Null, &none));
        tct_ref.add(reference_tct(clip));
    }
    for (int r = 0; r < 2; r++) {
        size_t none;
        kitty_pty.add(output_frame_time(env, osd, "kitty", clip, Kind::Pty, &none));
        kitty_ref_pty.add(reference_kitty(clip, Kind::Pty));
        tct_pty.add(output_frame_time(env, osd, "tct", clip, Kind::Pty, &tct_bytes));
    }
    osd_free(osd);
    // Every frame's picture must have reached the reader.
    if (kitty_bytes < (size_t)kFrames * AV_BASE64_SIZE(kW * kH * 3) || tct_bytes < (size_t)kFrames * 200 * 60 * 20) {
        fprintf(stderr, "too little output: kitty %zu bytes, tct %zu bytes\n", kitty_bytes, tct_bytes);
        return 1;
    }

    printf("kitty 1280x720 to a drained pipe: %.2f ms/frame, swscale rgb24 + base64 + write %.2f ms/frame: "
           "%.2fx (goal <= 1.3)\n",
           kitty.ms(), kitty_ref.ms(), kitty.t / kitty_ref.t);
    printf("kitty 1280x720 to a pseudo-terminal: %.2f ms/frame, the reference %.2f ms/frame (%.2fx)\n",
           kitty_pty.ms(), kitty_ref_pty.ms(), kitty_pty.t / kitty_ref_pty.t);
    printf("tct half-blocks 200x60 cells, output on /dev/null: %.3f ms/frame, swscale to 200x120 alone "
           "%.3f ms/frame: %.2fx (goal <= 2)\n",
           tct.ms(), tct_ref.ms(), tct.t / tct_ref.t);
    printf("tct half-blocks 200x60 cells to a pseudo-terminal: %.3f ms/frame (%.0f kB/frame)\n", tct_pty.ms(),
           tct_bytes / 1e3 / kFrames);
    return 0;
}
