// Decoding through a real filter graph: an engine instance with the real
// option tables, files made with the ffmpeg tool, their packets read by the
// libavformat demuxer and fed to a decoder filter by a packet source, and
// the decoded audio collected as interleaved float.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "audio/aframe.h"
#include "filters/f_decoder_wrapper.h"
#include "common/codecs.h"
#include "audio/format.h"
#include "demux/demux.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "demux/test/demux_env.h"
#include "filters/test/graph_fixture.h"
#include "qrb_test/ffmpeg.h"
#include "stream/stream.h"
#include "test/support/log_capture.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace qov_test {

// Runs the ffmpeg tool quietly; the test fails when it does.
inline void run_ffmpeg(const std::vector<std::string> &args)
{
    ProcessResult r = qrb_test::ffmpeg(args);
    ASSERT_EQ(r.status, 0) << r.err;
}

using qrb_test::read_file;

// Interleaved float of a PCM frame of any packed or planar integer or float format.
inline void append_interleaved(std::vector<float> &dst, qv_aframe *f)
{
    int format = qv_aframe_get_format(f), channels = qv_aframe_get_channels(f), samples = qv_aframe_get_size(f);
    bool planar = af_fmt_is_planar(format);
    int base = af_fmt_from_planar(format), bytes = af_fmt_to_bytes(format);
    uint8_t **data = qv_aframe_get_data_ro(f);
    for (int s = 0; s < samples; s++) {
        for (int c = 0; c < channels; c++) {
            const uint8_t *p = planar ? data[c] + (size_t)s * bytes : data[0] + ((size_t)s * channels + c) * bytes;
            float v = 0;
            if (base == AF_FORMAT_FLOAT)
                v = *(const float *)p;
            else if (base == AF_FORMAT_DOUBLE)
                v = (float)*(const double *)p;
            else if (base == AF_FORMAT_S16)
                v = *(const int16_t *)p * (1.0f / 32768);
            else if (base == AF_FORMAT_S32)
                v = (float)(*(const int32_t *)p * (1.0 / 2147483648.0));
            else
                ADD_FAILURE() << "format " << af_fmt_to_str(format);
            dst.push_back(v);
        }
    }
}

// An engine instance (the demuxer tests' one) whose filter graph runs decoders.
struct DecodeEnv : DemuxEnv {
    qv_filter *root = nullptr;
    sh_stream *sh = nullptr;

    DecodeEnv() { root = qv_filter_create_root(global); }
    ~DecodeEnv() { ta_free(root); }
    DecodeEnv(const DecodeEnv &) = delete;
    DecodeEnv &operator=(const DecodeEnv &) = delete;

    // Opens the file and selects its first audio stream.
    bool open(const std::string &file)
    {
        demux_open_params params = {};
        params.is_top_level = true;
        params.stream_flags = STREAM_ORIGIN_DIRECT;
        d = demux_open_url(file.c_str(), &params, nullptr, global);
        for (int n = 0; d && n < demux_get_num_stream(d); n++) {
            sh_stream *s = demux_get_stream(d, n);
            if (s->type == SH_AUDIO && !sh) {
                sh = s;
                demuxer_select_track(d, s, QV_NOPTS_VALUE, true);
            }
        }
        return sh != nullptr;
    }

    // Every packet of the stream, in order.
    std::vector<demux_packet *> packets()
    {
        std::vector<demux_packet *> res;
        while (demux_packet *dp = demux_read_any_packet(d))
            res.push_back(dp);
        return res;
    }

    std::string log_text()
    {
        std::string all;
        for (const LogEntry &e : cap.entries())
            all += e.text;
        return all;
    }
};

// A decoder in the graph fed by a packet source; its frames are read by the
// graph's owner.
struct DecodeRun {
    Source src;
    qv_decoder_instance *dec = nullptr;
    Reader reader;

    DecodeRun(DecodeEnv &env, qv_decoder_instance *decoder) : src(env.root), dec(decoder)
    {
        if (dec)
            qv_pin_connect(dec->f->pins[0], src.out());
    }
    void feed(const std::vector<demux_packet *> &pkts, bool eof = true)
    {
        for (demux_packet *p : pkts)
            src.push(qv_make_frame(QV_FRAME_PACKET, p));
        if (eof)
            src.push(QV_EOF_FRAME);
    }
    void run(int max_reads = 1000000) { reader.read_all(dec->f->pins[1], max_reads); }

    std::vector<qv_aframe *> frames() const
    {
        std::vector<qv_aframe *> res;
        for (const qv_frame &f : reader.frames) {
            if (f.type == QV_FRAME_AUDIO)
                res.push_back((qv_aframe *)f.data);
        }
        return res;
    }
    std::vector<float> samples() const
    {
        std::vector<float> res;
        for (qv_aframe *f : frames())
            append_interleaved(res, f);
        return res;
    }
    // The raw bytes of every frame's first plane, joined.
    std::string bytes() const
    {
        std::string res;
        for (qv_aframe *f : frames()) {
            size_t n = (size_t)qv_aframe_get_size(f) * qv_aframe_get_sstride(f);
            res.append((const char *)qv_aframe_get_data_ro(f)[0], n);
        }
        return res;
    }
};

}  // namespace qov_test
