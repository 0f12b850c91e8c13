// Subtitle costs. Rendering a styled, animated ASS file and blending it into
// 1080p yuv420p frames, per frame, through the subtitle decoder and the
// software blender, against libavfilter's ass filter on the same file and
// frames (same libass, one thread; goal: at least 1x) and against the 5 ms
// "slow" line. Converting and packing one large PGS subtitle through the
// bitmap decoder, against libavcodec decoding the same packet alone.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include "demux/demux.h"
#include "stream/stream.h"
#include "engine_bench_env.h"
#include "sub/dec_sub.h"
#include "sub/draw_bmp.h"
#include "player/track.h"
#include "test/support/raw_image.h"
#include "video/image.h"
#include "video/image_params.h"
#include "video/img_format.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFps = 24, kFrames = 240, kSources = 8;
const char *const kFontsDir = "/usr/share/fonts/truetype/dejavu";

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string tmp_path(const char *name)
{
    return "/tmp/qov-sub-bench-" + std::to_string(getpid()) + "-" + name;
}

void write_file(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data.data(), 1, data.size(), f) != data.size())
        exit(1);
    fclose(f);
}

std::string read_command(const std::string &cmd)
{
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[65536];
    for (size_t n; p && (n = fread(buf, 1, sizeof(buf), p)) > 0;)
        out.append(buf, n);
    if (!p || pclose(p) != 0) {
        fprintf(stderr, "failed: %s\n", cmd.c_str());
        exit(1);
    }
    return out;
}

// Ten seconds of karaoke, moving, rotating, fading and colour-changing lines
// with outlines, shadows and blur, several on screen at once.
std::string styled_ass()
{
    std::string s =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nScaledBorderAndShadow: yes\n\n"
        "[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
        "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
        "MarginL, MarginR, MarginV, Encoding\n"
        "Style: Default,DejaVu Sans,72,&H00FFFFFF,&H0000FFFF,&H00202020,&H80000000,-1,0,0,0,100,100,0,0,1,4,3,2,"
        "60,60,60,1\n"
        "Style: Top,DejaVu Sans,54,&H0080FFFF,&H00FF8000,&H00400000,&H80000000,0,-1,0,0,100,100,2,0,1,3,2,8,60,60,"
        "40,1\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (int i = 0; i < 10; i++) {
        char line[1024];
        snprintf(line, sizeof(line),
                 "Dialogue: 0,0:00:%02d.00,0:00:%02d.00,Default,,0,0,0,,{\\fad(200,200)\\k30}Sing{\\k40}ing "
                 "{\\k50}along {\\k30}line {\\k60}%d\n"
                 "Dialogue: 1,0:00:%02d.00,0:00:%02d.50,Top,,0,0,0,,{\\move(200,%d,1700,%d)\\t(\\frz20\\fscx130"
                 "\\c&H00FF00&)\\blur1.5}Moving caption number %d\n"
                 "Dialogue: 2,0:00:%02d.50,0:00:%02d.00,Default,,0,0,0,,{\\pos(960,540)\\t(\\fscx150\\fscy150)"
                 "\\3c&HFF0000&\\bord6}Sign %d\n",
                 i, i + 1, i, i, i + 1, 150 + 10 * i, 300 + 10 * i, i, i, i + 1, i);
        s += line;
    }
    return s;
}

// kSources distinct 1080p yuv420p frames of testsrc2, raw.
std::string source_frames()
{
    return read_command("/usr/bin/ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=1920x1080:r=24 -frames:v " +
                        std::to_string(kSources) + " -pix_fmt yuv420p -f rawvideo -");
}

// A subtitle file's first stream in a subtitle decoder, on 1080p video.
struct SubFile {
    demuxer *d = nullptr;
    track trk = {};
    dec_sub *sub = nullptr;
    SubFile(BenchEngine &env, const std::string &file)
    {
        demux_open_params params = {};
        params.is_top_level = true;
        params.stream_flags = STREAM_ORIGIN_DIRECT;
        d = demux_open_url(file.c_str(), &params, nullptr, env.global);
        if (!d || demux_get_num_stream(d) < 1)
            exit(1);
        trk.stream = demux_get_stream(d, 0);
        demuxer_select_track(d, trk.stream, QV_NOPTS_VALUE, true);
        sub = sub_create(env.global, &trk, nullptr, 0);
        qv_image_params vp = {};
        vp.w = kW;
        vp.h = kH;
        vp.p_w = vp.p_h = 1;
        sub_control(sub, SD_CTRL_SET_VIDEO_PARAMS, &vp);
    }
    ~SubFile()
    {
        sub_destroy(sub);
        demux_free(d);
    }
};

// Seconds per frame of the subtitle decoder's render and the blender.
double engine_render_blend(const std::string &ass_file, const std::string &raw, int *parts_seen, double *render_only)
{
    BenchEngine env;
    m_config_set_option_cli(env.config, bstr0("sub-font-provider"), bstr0("none"), 0);
    m_config_set_option_cli(env.config, bstr0("sub-fonts-dir"), bstr0(kFontsDir), 0);
    SubFile f(env, ass_file);
    dec_sub *sub = f.sub;
    bool read = false, updated = false;
    for (int i = 0; i < 1000 && !read; i++)
        sub_read_packets(sub, 20, true, &read, &updated);

    std::vector<qv_image *> frames;
    size_t frame_size = raw.size() / kSources;
    for (int n = 0; n < kSources; n++) {
        frames.push_back(qv_image_alloc(IMGFMT_420P, kW, kH));
        qov_test::image_from_raw(frames.back(), raw.data() + n * frame_size);
    }
    qv_image *target = qv_image_alloc(IMGFMT_420P, kW, kH);
    qv_draw_sub_cache *cache = qv_draw_sub_alloc(nullptr, env.global);
    osd_res res;
    res.w = kW;
    res.h = kH;
    res.display_par = 1;
    double best = 1e9;
    *render_only = 1e9;
    for (int pass = 0; pass < 2; pass++) {
        double spent = 0, rendering = 0;
        for (int n = 0; n < kFrames; n++) {
            qv_image_copy(target, frames[n % kSources]);
            double t = now();
            sub_bitmaps *b = sub_get_bitmaps(sub, res, SUBBITMAP_LIBASS, double(n) / kFps);
            rendering += now() - t;
            sub_bitmaps *items[1] = {b};
            sub_bitmap_list list = {.change_id = n + 1 + pass * kFrames, .w = kW, .h = kH, .items = items,
                                    .num_items = b ? 1 : 0};
            qv_draw_sub_bitmaps(cache, target, &list);
            spent += now() - t;
            *parts_seen += b ? b->num_parts : 0;
            ta_free(b);
        }
        best = std::min(best, spent / kFrames);
        *render_only = std::min(*render_only, rendering / kFrames);
    }
    ta_free(cache);
    ta_free(target);
    for (qv_image *f : frames)
        ta_free(f);
    return best;
}

AVFilterContext *make_filter(AVFilterGraph *g, const char *name, const std::string &args)
{
    AVFilterContext *f = nullptr;
    if (avfilter_graph_create_filter(&f, avfilter_get_by_name(name), name, args.c_str(), nullptr, g) < 0) {
        fprintf(stderr, "cannot create the %s filter\n", name);
        exit(1);
    }
    return f;
}

// Seconds per frame of libavfilter's ass filter, one thread.
double lavfi_ass(const std::string &ass_file, const std::string &raw)
{
    AVFilterGraph *g = avfilter_graph_alloc();
    g->nb_threads = 1;
    AVFilterContext *src = make_filter(g, "buffer", "video_size=1920x1080:pix_fmt=yuv420p:time_base=1/1000:"
                                                    "pixel_aspect=1/1");
    AVFilterContext *ass = make_filter(g, "ass", "filename=" + ass_file + ":fontsdir=" + kFontsDir);
    AVFilterContext *sink = make_filter(g, "buffersink", "");
    if (avfilter_link(src, 0, ass, 0) < 0 || avfilter_link(ass, 0, sink, 0) < 0 || avfilter_graph_config(g, nullptr) < 0)
        exit(1);
    size_t frame_size = raw.size() / kSources;
    AVFrame *out = av_frame_alloc();
    double best = 1e9;
    for (int pass = 0; pass < 2; pass++) {
        double spent = 0;
        for (int n = 0; n < kFrames; n++) {
            AVFrame *in = av_frame_alloc();
            in->format = AV_PIX_FMT_YUV420P;
            in->width = kW;
            in->height = kH;
            av_frame_get_buffer(in, 0);
            const uint8_t *p = (const uint8_t *)raw.data() + (n % kSources) * frame_size;
            const uint8_t *planes[4];
            int strides[4];
            av_image_fill_arrays((uint8_t **)planes, strides, p, AV_PIX_FMT_YUV420P, kW, kH, 1);
            av_image_copy(in->data, in->linesize, planes, strides, AV_PIX_FMT_YUV420P, kW, kH);
            in->pts = (int64_t)n * 1000 / kFps;
            double t = now();
            if (av_buffersrc_add_frame(src, in) < 0 || av_buffersink_get_frame(sink, out) < 0)
                exit(1);
            spent += now() - t;
            av_frame_unref(out);
            av_frame_free(&in);
        }
        best = std::min(best, spent / kFrames);
    }
    av_frame_free(&out);
    avfilter_graph_free(&g);
    return best;
}

void bench_ass()
{
    std::string ass_file = tmp_path("styled.ass");
    write_file(ass_file, styled_ass());
    std::string raw = source_frames();
    int parts = 0;
    double render = 0;
    double ours = engine_render_blend(ass_file, raw, &parts, &render);
    double ref = lavfi_ass(ass_file, raw);
    printf("styled animated ASS at 1080p yuv420p, render+blend: %.2f ms/frame (render %.2f ms, %.0f bitmaps/frame), "
           "ass filter %.2f ms/frame: %.2fx (goal >= 1.0x); %.2fx of the 5 ms line (goal >= 1.0x)\n",
           ours * 1e3, render * 1e3, double(parts) / (2 * kFrames), ref * 1e3, ref / ours, 0.005 / ours);
    unlink(ass_file.c_str());
}

// PGS segments of one display set: a kPgsW x kPgsH object on a 1920x1080
// canvas in stripes of four translucent and opaque palette colours.
constexpr int kPgsW = 1600, kPgsH = 200, kPgsSets = 100;

std::vector<std::vector<uint8_t>> pgs_segments(int index)
{
    std::vector<std::vector<uint8_t>> segs;
    auto seg = [&](int type, const std::vector<uint8_t> &body) {
        std::vector<uint8_t> s = {(uint8_t)type, (uint8_t)(body.size() >> 8), (uint8_t)body.size()};
        s.insert(s.end(), body.begin(), body.end());
        segs.push_back(s);
    };
    auto be16 = [](std::vector<uint8_t> &b, int v) {
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
    };
    int x = 160, y = 800;
    std::vector<uint8_t> pcs;
    be16(pcs, 1920);
    be16(pcs, 1080);
    pcs.insert(pcs.end(), {0x10, 0, (uint8_t)index, 0x80, 0, 0, 1, 0, 0, 0, 0});
    be16(pcs, x);
    be16(pcs, y);
    seg(0x16, pcs);
    std::vector<uint8_t> wds = {1, 0};
    for (int v : {x, y, kPgsW, kPgsH})
        be16(wds, v);
    seg(0x17, wds);
    std::vector<uint8_t> pds = {0, 0};
    for (int c = 1; c <= 4; c++)
        pds.insert(pds.end(), {(uint8_t)c, (uint8_t)(60 * c), (uint8_t)(100 + 20 * c), (uint8_t)(150 - 10 * c),
                               (uint8_t)(c == 4 ? 255 : 64 * c)});
    seg(0x14, pds);
    std::vector<uint8_t> rle;
    for (int row = 0; row < kPgsH; row++) {
        for (int run = 0; run < 8; run++) {
            int len = kPgsW / 8;
            rle.insert(rle.end(), {0x00, (uint8_t)(0xC0 | (len >> 8)), (uint8_t)len, (uint8_t)(1 + (run + row / 8) % 4)});
        }
        rle.insert(rle.end(), {0x00, 0x00});
    }
    std::vector<uint8_t> ods;
    be16(ods, 0);
    ods.insert(ods.end(), {0, 0xc0});
    int len = (int)rle.size() + 4;
    ods.insert(ods.end(), {(uint8_t)(len >> 16), (uint8_t)(len >> 8), (uint8_t)len});
    be16(ods, kPgsW);
    be16(ods, kPgsH);
    ods.insert(ods.end(), rle.begin(), rle.end());
    // An object larger than one segment goes in fragments: first, middle, last.
    size_t max_body = 65535 - 4;
    for (size_t at = 0; at < ods.size();) {
        size_t head = at == 0 ? 0 : 4;
        size_t n = std::min(max_body - head, ods.size() - at);
        std::vector<uint8_t> body;
        if (at == 0) {
            body.assign(ods.begin(), ods.begin() + n);
            if (n < ods.size())
                body[3] = 0x80;
        } else {
            body = {0, 0, 0, (uint8_t)(at + n < ods.size() ? 0x00 : 0x40)};
            body.insert(body.end(), ods.begin() + at, ods.begin() + at + n);
        }
        seg(0x15, body);
        at += n;
    }
    seg(0x80, {});
    return segs;
}

// A .sup file: every segment behind "PG" and its 90 kHz times.
std::string sup_file()
{
    std::string out;
    for (int i = 0; i < kPgsSets; i++) {
        uint32_t pts = (uint32_t)(i * 90000);
        for (const std::vector<uint8_t> &s : pgs_segments(i)) {
            char head[10] = {'P', 'G', (char)(pts >> 24), (char)(pts >> 16), (char)(pts >> 8), (char)pts, 0, 0, 0, 0};
            out.append(head, 10);
            out.append((const char *)s.data(), s.size());
        }
    }
    return out;
}

// Seconds per display set of libavcodec's decoder alone.
double lavc_pgs_decode()
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_HDMV_PGS_SUBTITLE);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        exit(1);
    std::vector<std::vector<std::vector<uint8_t>>> sets;
    for (int i = 0; i < kPgsSets; i++)
        sets.push_back(pgs_segments(i));
    AVPacket *pkt = av_packet_alloc();
    int shown = 0;
    double t = now();
    for (int i = 0; i < kPgsSets; i++) {
        for (const std::vector<uint8_t> &s : sets[i]) {
            av_new_packet(pkt, (int)s.size());
            memcpy(pkt->data, s.data(), s.size());
            pkt->pts = (int64_t)i * 90000;
            AVSubtitle sub;
            int got = 0;
            if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) >= 0 && got) {
                shown += sub.num_rects > 0;
                avsubtitle_free(&sub);
            }
            av_packet_unref(pkt);
        }
    }
    double per = (now() - t) / kPgsSets;
    if (shown != kPgsSets)
        fprintf(stderr, "libavcodec showed %d of %d display sets\n", shown, kPgsSets);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return per;
}

// Seconds per display set of reading it through the subtitle decoder
// (libavcodec's decoder, then conversion to premultiplied BGRA and packing)
// and placing it on the output.
double engine_pgs(const std::string &file, int *shown)
{
    BenchEngine env;
    SubFile f(env, file);
    dec_sub *sub = f.sub;
    osd_res res;
    res.w = kW;
    res.h = kH;
    res.display_par = 1;
    double t = now();
    for (int i = 0; i < kPgsSets; i++) {
        bool read = false, updated = false;
        for (int n = 0; n < 1000 && !read; n++)
            sub_read_packets(sub, i + 0.5, true, &read, &updated);
        sub_bitmaps *b = sub_get_bitmaps(sub, res, SUBBITMAP_BGRA, i + 0.5);
        *shown += b && b->num_parts == 1 && b->parts[0].w == kPgsW;
        ta_free(b);
    }
    double per = (now() - t) / kPgsSets;
    return per;
}

void bench_pgs()
{
    std::string file = tmp_path("big.sup");
    write_file(file, sup_file());
    int shown = 0;
    double ours = engine_pgs(file, &shown);
    double ref = lavc_pgs_decode();
    printf("PGS %dx%d subtitle: read, decode, convert, pack and place %.3f ms, libavcodec decode alone %.3f ms: "
           "%.2fx of the decode (%d of %d shown)\n",
           kPgsW, kPgsH, ours * 1e3, ref * 1e3, ours / ref, shown, kPgsSets);
    unlink(file.c_str());
}

} // namespace

int main()
{
    av_log_set_level(AV_LOG_ERROR);
    bench_ass();
    bench_pgs();
    return 0;
}
