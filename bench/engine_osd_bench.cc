// OSD costs. Blending a 1080p OSD (a message line and the seek bar) into
// 1080p yuv420p and nv12 frames against ffmpeg's overlay filter of the same
// full-frame premultiplied overlay on the same raw frames, both on one
// thread (goal: at least 2x faster, since only dirty slices are blended),
// and the same with an OSD that covers the whole frame (goal: at least 1x).
// Packing and merging 10k and 100k rectangles (goal: time per rectangle
// within 1.3x between the two sizes). Rendering the OSD text when it
// changes every frame against the 5 ms "slow" line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "engine_bench_env.h"
#include "sub/draw_bmp.h"
#include "sub/draw_bmp_priv.h"
#include "sub/img_convert.h"
#include "sub/osd.h"
#include "test/support/raw_image.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/bitmap_packer.h"

using qov_test::image_from_raw;
using qov_test::image_raw;

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 60;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The output of a shell command (standard error joined), or exit on failure.
std::string run(const std::string &cmd)
{
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[65536];
    for (size_t n; p && (n = fread(buf, 1, sizeof(buf), p)) > 0;)
        out.append(buf, n);
    if (!p || pclose(p) != 0) {
        fprintf(stderr, "failed: %s\n%s\n", cmd.c_str(), out.substr(0, 2000).c_str());
        exit(1);
    }
    return out;
}

std::string tmp_path(const char *name)
{
    return "/tmp/qov-osd-bench-" + std::to_string(getpid()) + "-" + name;
}

void write_file(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// kFrames frames of testsrc2 in the format, raw, in a file.
void make_frames(AVPixelFormat pix, const std::string &path)
{
    run("/usr/bin/ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=60 -frames:v " +
        std::to_string(kFrames) + " -pix_fmt " + av_get_pix_fmt_name(pix) + " -f rawvideo " + path);
}

std::string read_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    std::string s;
    char buf[65536];
    for (size_t n; f && (n = fread(buf, 1, sizeof(buf), f)) > 0;)
        s.append(buf, n);
    if (f)
        fclose(f);
    return s;
}

// Seconds per frame of ffmpeg's overlay filter (one thread), from -benchmark.
double ffmpeg_overlay_once(const std::string &frames, AVPixelFormat pix, const std::string &overlay)
{
    std::string out = run(std::string("/usr/bin/ffmpeg -nostdin -benchmark -threads 1 -filter_threads 1 "
                                      "-filter_complex_threads 1 -f rawvideo -pix_fmt ") +
                          av_get_pix_fmt_name(pix) + " -s 1920x1080 -i " + frames +
                          " -f rawvideo -pix_fmt bgra -s 1920x1080 -i " + overlay +
                          " -filter_complex '[0][1]overlay=alpha=premultiplied:format=yuv420' -f null -");
    size_t at = out.find("rtime=");
    if (at == std::string::npos) {
        fprintf(stderr, "no timing from ffmpeg: %s\n", out.c_str());
        exit(1);
    }
    return atof(out.c_str() + at + 6) / kFrames;
}

// Best of three runs, as the engine's side is.
double ffmpeg_overlay(const std::string &frames, AVPixelFormat pix, const std::string &overlay)
{
    double best = 1e9;
    for (int pass = 0; pass < 3; pass++)
        best = std::min(best, ffmpeg_overlay_once(frames, pix, overlay));
    return best;
}

struct Osd {
    BenchEngine env;
    osd_state *osd;
    qv_image *client = nullptr;
    sub_bitmap client_part;
    sub_bitmaps client_imgs;

    Osd()
    {
        const char *dir = "/usr/share/fonts/truetype/dejavu";
        m_config_set_option_cli(env.config, bstr0("osd-font"), bstr0("DejaVu Sans"), 0);
        m_config_set_option_cli(env.config, bstr0("osd-font-provider"), bstr0("none"), 0);
        m_config_set_option_cli(env.config, bstr0("osd-fonts-dir"), bstr0(dir), 0);
        osd = osd_create(env.global);
        static float stops[] = {0.25f, 0.5f, 0.75f};
        osd_progbar_state bar;
        bar.type = 1;
        bar.value = 0.4f;
        bar.stops = stops;
        bar.num_stops = 3;
        osd_set_progbar(osd, &bar);
        osd_set_text(osd, "00:04:12 / 00:10:00 (42%)");
    }
    ~Osd()
    {
        osd_free(osd);
        ta_free(client);
    }
    // A translucent client overlay over the whole frame.
    void cover_frame()
    {
        client = qv_image_alloc(IMGFMT_BGRA, kW, kH);
        for (int y = 0; y < kH; y++) {
            uint8_t *row = client->planes[0] + (ptrdiff_t)y * client->stride[0];
            for (int x = 0; x < kW; x++) {
                uint8_t a = (uint8_t)(64 + (x + y) % 128);
                row[x * 4 + 0] = a / 4;
                row[x * 4 + 1] = a / 2;
                row[x * 4 + 2] = a;
                row[x * 4 + 3] = a;
            }
        }
        client_part.bitmap = client->planes[0];
        client_part.stride = client->stride[0];
        client_part.w = client_part.dw = kW;
        client_part.h = client_part.dh = kH;
        client_imgs.format = SUBBITMAP_BGRA;
        client_imgs.parts = &client_part;
        client_imgs.num_parts = 1;
        client_imgs.packed = client;
        client_imgs.change_id = 1;
        osd_set_external2(osd, &client_imgs);
    }
    sub_bitmap_list *render()
    {
        osd_res res;
        res.w = kW;
        res.h = kH;
        res.display_par = 1;
        return osd_render(osd, res, 0, 0, qv_draw_sub_formats);
    }
};

// The list's pixels as one premultiplied BGRA frame, composed by the
// blender's own overlay entry point.
std::string full_frame_overlay(qov_global *global, sub_bitmap_list *list)
{
    qv_draw_sub_cache *cache = qv_draw_sub_alloc(nullptr, global);
    qv_rect act[1], mod[1];
    int na, nm;
    qv_image *ov = qv_draw_sub_overlay(cache, list, act, 1, &na, mod, 1, &nm);
    std::string raw = image_raw(ov);
    ta_free(cache);
    return raw;
}

double dirty_fraction(qv_draw_sub_cache *c)
{
    long sum = 0;
    for (int y = 0; y < kH; y++)
        for (int sx = 0; sx < c->s_w; sx++) {
            const draw_slice &s = c->slices[(size_t)y * c->s_w + sx];
            sum += s.x1 > s.x0 ? s.x1 - s.x0 : 0;
        }
    return (double)sum / ((double)kW * kH);
}

// Seconds per frame of the blender on the same frames (the OSD unchanged, as
// while a message stays up), best of three passes.
double engine_blend(qov_global *global, const std::string &raw, AVPixelFormat pix, sub_bitmap_list *list,
                    double *dirty)
{
    int fmt = pixfmt2imgfmt(pix);
    std::vector<qv_image *> frames;
    size_t frame_size = raw.size() / kFrames;
    for (int n = 0; n < kFrames; n++) {
        frames.push_back(qv_image_alloc(fmt, kW, kH));
        image_from_raw(frames.back(), raw.data() + n * frame_size);
    }
    qv_draw_sub_cache *cache = qv_draw_sub_alloc(nullptr, global);
    qv_draw_sub_bitmaps(cache, frames[0], list); // prepares and composes once
    double best = 1e9;
    for (int pass = 0; pass < 3; pass++) {
        for (int n = 0; n < kFrames; n++)
            image_from_raw(frames[n], raw.data() + n * frame_size);
        double t = now();
        for (int n = 0; n < kFrames; n++)
            qv_draw_sub_bitmaps(cache, frames[n], list);
        best = std::min(best, (now() - t) / kFrames);
    }
    *dirty = dirty_fraction(cache);
    ta_free(cache);
    for (qv_image *f : frames)
        ta_free(f);
    return best;
}

void bench_blend(Osd &osd, const char *label, double goal)
{
    sub_bitmap_list *list = osd.render();
    std::string overlay_path = tmp_path("overlay.raw");
    write_file(overlay_path, full_frame_overlay(osd.env.global, list));
    for (AVPixelFormat pix : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}) {
        std::string frames_path = tmp_path("frames.raw");
        make_frames(pix, frames_path);
        std::string raw = read_file(frames_path);
        double ff = ffmpeg_overlay(frames_path, pix, overlay_path);
        double dirty = 0;
        double ours = engine_blend(osd.env.global, raw, pix, list, &dirty);
        printf("osd blend %s %s: %.2f ms/frame (dirty %.1f %% of the frame), ffmpeg overlay %.2f ms/frame: %.2fx "
               "faster (goal >= %.0fx)\n",
               label, av_get_pix_fmt_name(pix), ours * 1e3, dirty * 100, ff * 1e3, ff / ours, goal);
        unlink(frames_path.c_str());
    }
    unlink(overlay_path.c_str());
    ta_free(list);
}

// Seconds per rectangle of one pack and one merge of n rectangles.
double pack_and_merge(int n)
{
    bitmap_packer *packer = ta_xnew(nullptr, bitmap_packer);
    packer->padding = 1;
    std::vector<sub_bitmap> parts(n);
    for (int i = 0; i < n; i++) {
        parts[i].w = parts[i].dw = 4 + (i * 7) % 40;
        parts[i].h = parts[i].dh = 4 + (i * 13) % 30;
        parts[i].x = (i * 37) % 1900;
        parts[i].y = (i * 53) % 1060;
    }
    sub_bitmaps sbs;
    sbs.parts = parts.data();
    sbs.num_parts = n;
    qv_rect rcs[15];
    double best = 1e9;
    for (int round = 0; round < 5; round++) {
        double t = now();
        packer_set_size(packer, n);
        for (int i = 0; i < n; i++)
            packer->in[i] = {parts[i].w, parts[i].h};
        if (packer_pack(packer) < 0)
            exit(1);
        qv_get_sub_bb_list(&sbs, rcs, 15);
        best = std::min(best, now() - t);
    }
    ta_free(packer);
    return best / n;
}

void bench_pack()
{
    double small = pack_and_merge(10000), large = pack_and_merge(100000);
    printf("pack and merge: %.1f ns/rectangle at 10k, %.1f ns/rectangle at 100k: ratio %.2f (goal <= 1.3)\n",
           small * 1e9, large * 1e9, large / small);
}

void bench_text()
{
    Osd osd;
    ta_free(osd.render());
    const int frames = 200;
    double t = now();
    for (int n = 0; n < frames; n++) {
        char text[64];
        snprintf(text, sizeof(text), "00:%02d:%02d.%03d / 00:10:00", n / 60, n % 60, n * 17 % 1000);
        osd_set_text(osd.osd, text);
        ta_free(osd.render());
    }
    double per_frame = (now() - t) / frames;
    printf("osd text render at 1080p, text changed every frame: %.3f ms/frame: %.1fx below the 5 ms line\n",
           per_frame * 1e3, 0.005 / per_frame);
}

} // namespace

int main()
{
    {
        Osd osd;
        bench_blend(osd, "message+bar", 2);
    }
    {
        Osd osd;
        osd.cover_frame();
        bench_blend(osd, "whole frame", 1);
    }
    bench_pack();
    bench_text();
    return 0;
}
