// The libavcodec audio decoder: a 10-minute AAC file demuxed and decoded
// through the decoder filter in a filter graph, against the ffmpeg tool
// decoding the same file to the null muxer (`ffmpeg -i f -f null -`).
// Ratio: ffmpeg's time / the decoder's time (goal: at least 0.95).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "qrb_test/ffmpeg.h"
#include "audio/aframe.h"
#include "audio/decode/ad_lavc.h"
#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "demux/demux.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "demux/stheader.h"
#include "filters/filter_internal.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "stream/stream.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An engine instance with the real option tables; messages up to errors are
// kept in a buffer nobody reads.
struct Engine {
    qov_test::LogCapture cap{QV_MSGL_ERR};
    m_config *config = m_config_new(nullptr, cap.log, &qv_opt_root);
    qov_global *global = ta_xnew(nullptr, qov_global);

    Engine()
    {
        global->log = cap.log;
        global->config = config->shadow;
        stats_global_init(global);
        demux_packet_pool_init(global);
    }
    ~Engine()
    {
        ta_free(global);
        ta_free(config);
    }
};

// Packets of the demuxer's selected stream, one per request, then the end.
struct packet_source {
    demuxer *d;
    bool eof;
};

void source_process(qv_filter *f)
{
    auto *s = (packet_source *)f->priv;
    if (s->eof || !qv_pin_in_needs_data(f->ppins[0]))
        return;
    demux_packet *pkt = demux_read_any_packet(s->d);
    s->eof = !pkt;
    qv_pin_in_write(f->ppins[0], pkt ? qv_make_frame(QV_FRAME_PACKET, pkt) : QV_EOF_FRAME);
}

const qv_filter_info source_filter = {
    .name = "bench_source",
    .priv_size = sizeof(packet_source),
    .process = source_process,
};

// Decodes the whole file; returns the samples decoded (-1 on failure).
long decode_file(const std::string &file)
{
    Engine e;
    demux_open_params params = {};
    params.is_top_level = true;
    params.stream_flags = STREAM_ORIGIN_DIRECT;
    demuxer *d = demux_open_url(file.c_str(), &params, nullptr, e.global);
    if (!d)
        return -1;
    sh_stream *sh = demux_get_stream(d, 0);
    demuxer_select_track(d, sh, QV_NOPTS_VALUE, true);
    qv_filter *root = qv_filter_create_root(e.global);
    qv_filter *src = qv_filter_create(root, &source_filter);
    qv_filter_add_pin(src, QV_PIN_OUT, "out");
    ((packet_source *)src->priv)->d = d;
    qv_decoder_instance *dec = ad_lavc.create(root, sh->codec, "aac");
    long samples = -1;
    if (dec) {
        qv_pin_connect(dec->f->pins[0], src->pins[0]);
        samples = 0;
        for (;;) {
            qv_frame f = qv_pin_out_read(dec->f->pins[1]);
            if (f.type == QV_FRAME_NONE || f.type == QV_FRAME_EOF)
                break;
            if (f.type == QV_FRAME_AUDIO)
                samples += qv_aframe_get_size((qv_aframe *)f.data);
            qv_frame_unref(&f);
        }
    }
    ta_free(root);
    demux_free(d);
    return samples;
}

double ffmpeg_time(const std::string &file)
{
    std::string cmd = "ffmpeg -nostdin -loglevel error -i '" + file + "' -f null - ";
    Clock::time_point start = Clock::now();
    if (system(cmd.c_str()) != 0)
        return -1;
    return seconds_since(start);
}

}  // namespace

int main()
{
    qrb_test::TempDir dir("qov-adec-bench");
    if (dir.path.empty())
        return 1;
    std::string file = dir / "ten-minutes.m4a";
    std::string make = "-f lavfi -i "
                       "'aevalsrc=0.5*sin(440*2*PI*t)+0.1*random(0)|0.3*sin(660*2*PI*t)+0.1*random(1):s=48000:d=600' "
                       "-c:a aac -b:a 128k '" + file + "'";
    if (qrb_test::ffmpeg_line(make).status != 0) {
        fprintf(stderr, "could not make the test file\n");
        return 1;
    }
    double best_ours = 1e9, best_ffmpeg = 1e9;
    long samples = 0;
    for (int round = 0; round < 3; round++) {
        Clock::time_point start = Clock::now();
        samples = decode_file(file);
        best_ours = std::min(best_ours, seconds_since(start));
        double t = ffmpeg_time(file);
        if (samples < 0 || t < 0) {
            fprintf(stderr, "decoding failed\n");
            return 1;
        }
        best_ffmpeg = std::min(best_ffmpeg, t);
    }
    printf("ad_lavc: 10-minute AAC, %ld samples decoded in %.3f s through the filter graph; "
           "ffmpeg -f null %.3f s; ratio %.2fx (goal >= 0.95x)\n",
           samples, best_ours, best_ffmpeg, best_ffmpeg / best_ours);
    return 0;
}
