// The libavfilter bridge against the ffmpeg tool running the same graph on
// the same 1080p clip: decode plus filtering in both, the tool's time
// including its process start (goal: bridge throughput at least 0.95x the
// tool's).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "qrb_test/ffmpeg.h"
#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "filters/f_lavfi.h"
#include "filters/filter.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"
#include "video/image.h"

namespace {

const char *const kGraph = "scale=1280:-2,hflip";
constexpr int kFrames = 120;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A filter that decodes the clip with libavcodec, one frame per request.
struct decoder_priv {
    AVFormatContext *fmt;
    AVCodecContext *avctx;
    AVPacket *pkt;
    AVFrame *frame;
    bool eof;
};

void decoder_process(qv_filter *f)
{
    decoder_priv *p = (decoder_priv *)f->priv;
    if (!qv_pin_in_needs_data(f->ppins[0]))
        return;
    while (true) {
        if (avcodec_receive_frame(p->avctx, p->frame) >= 0) {
            qv_image *img = qv_image_from_av_frame(p->frame);
            img->pts = p->frame->best_effort_timestamp / 25.0;
            av_frame_unref(p->frame);
            qv_pin_in_write(f->ppins[0], qv_make_frame(QV_FRAME_VIDEO, img));
            return;
        }
        if (p->eof) {
            qv_pin_in_write(f->ppins[0], QV_EOF_FRAME);
            return;
        }
        if (av_read_frame(p->fmt, p->pkt) >= 0) {
            avcodec_send_packet(p->avctx, p->pkt);
            av_packet_unref(p->pkt);
        } else {
            avcodec_send_packet(p->avctx, nullptr);
            p->eof = true;
        }
    }
}

const qv_filter_info decoder_info = {
    .name = "decoder",
    .priv_size = sizeof(decoder_priv),
    .process = decoder_process,
};

double run_bridge(qov_global *global, const std::string &clip)
{
    double t0 = now();
    qv_filter *root = qv_filter_create_root(global);
    qv_filter *dec = qv_filter_create(root, &decoder_info);
    qv_filter_add_pin(dec, QV_PIN_OUT, "out");
    decoder_priv *p = (decoder_priv *)dec->priv;
    avformat_open_input(&p->fmt, clip.c_str(), nullptr, nullptr);
    avformat_find_stream_info(p->fmt, nullptr);
    const AVCodec *codec = avcodec_find_decoder(p->fmt->streams[0]->codecpar->codec_id);
    p->avctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(p->avctx, p->fmt->streams[0]->codecpar);
    avcodec_open2(p->avctx, codec, nullptr);
    p->pkt = av_packet_alloc();
    p->frame = av_frame_alloc();
    qv_lavfi *l = qv_lavfi_create_graph(root, QV_FRAME_VIDEO, true, nullptr, nullptr, kGraph);
    if (!l)
        abort();
    qv_pin_connect(l->f->pins[0], dec->pins[0]);
    int frames = 0;
    while (true) {
        qv_frame fr = qv_pin_out_read(l->f->pins[1]);
        if (fr.type == QV_FRAME_EOF || fr.type == QV_FRAME_NONE)
            break;
        frames++;
        qv_frame_unref(&fr);
    }
    double t = now() - t0;
    av_frame_free(&p->frame);
    av_packet_free(&p->pkt);
    avcodec_free_context(&p->avctx);
    avformat_close_input(&p->fmt);
    ta_free(root);
    if (frames != kFrames) {
        fprintf(stderr, "bridge gave %d frames, expected %d\n", frames, kFrames);
        exit(1);
    }
    return t;
}

double run_tool(const std::string &clip)
{
    std::string cmd = "/usr/bin/ffmpeg -v error -nostdin -i '" + clip + "' -vf '" + kGraph + "' -f null -";
    double t0 = now();
    if (system(cmd.c_str()) != 0)
        exit(1);
    return now() - t0;
}

}  // namespace

int main()
{
    qrb_test::TempDir dir("qov-lavfi-bench");
    if (dir.path.empty())
        return 1;
    std::string clip = dir / "clip.nut";
    std::string make = "-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
                       " -pix_fmt yuv420p -c:v rawvideo '" + clip + "'";
    if (qrb_test::ffmpeg_line(make).status != 0)
        return 1;
    qov_global global = {};
    global.log = qv_null_log;
    double bridge = 1e9, tool = 1e9;
    // Interleaved, so both see the same machine load.
    for (int r = 0; r < 5; r++) {
        tool = std::min(tool, run_tool(clip));
        bridge = std::min(bridge, run_bridge(&global, clip));
    }
    printf("lavfi bridge '%s' on %d 1080p frames: %.1f ms, ffmpeg -vf: %.1f ms, throughput ratio %.2fx "
           "(goal >= 0.95x)\n",
           kGraph, kFrames, bridge * 1e3, tool * 1e3, tool / bridge);
    return 0;
}
