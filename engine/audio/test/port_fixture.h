// A filter port over queues, for running the audio processing cores the way
// the filter graph runs their filters: the next step runs while the output
// wants data, and the input is fed from a queue of frames and end of stream.
#pragma once

#include <gtest/gtest.h>

#include <math.h>

#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/aframe.h"
#include "audio/filter/af_port.h"
#include "audio/format.h"
#include "common/common.h"
#include "ta/ta.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace qov_test {

struct PortFixture {
    struct Item {
        qv_aframe *frame;  // null: end of stream
        bool other = false;
    };
    std::deque<Item> in;
    std::vector<qv_aframe *> out;
    int eofs = 0, failures = 0, progress = 0, requests = 0, reads = 0, others = 0;
    // Output count at the step in which each input was read.
    std::vector<size_t> read_at;
    af_port port = {};

    PortFixture()
    {
        port = af_port{
            .ctx = this,
            .read = [](void *ctx, qv_aframe **f) { return ((PortFixture *)ctx)->read(f); },
            .unread = [](void *ctx, qv_aframe *f) { ((PortFixture *)ctx)->in.push_front({f}); },
            .repeat_eof = [](void *ctx) { ((PortFixture *)ctx)->in.push_front({nullptr}); },
            .write =
                [](void *ctx, qv_aframe *f) {
                    auto *t = (PortFixture *)ctx;
                    if (f)
                        t->out.push_back(f);
                    else
                        t->eofs++;
                },
            .write_other = [](void *ctx) { ((PortFixture *)ctx)->others++; },
            .progress = [](void *ctx) { ((PortFixture *)ctx)->progress++; },
            .request_input = [](void *ctx) { ((PortFixture *)ctx)->requests++; },
            .failed = [](void *ctx) { ((PortFixture *)ctx)->failures++; },
        };
    }
    ~PortFixture()
    {
        for (Item &i : in)
            ta_free(i.frame);
        for (qv_aframe *f : out)
            ta_free(f);
    }

    af_port_read read(qv_aframe **f)
    {
        if (in.empty())
            return AF_PORT_NONE;
        Item i = in.front();
        in.pop_front();
        reads++;
        read_at.push_back(out.size());
        if (i.other)
            return AF_PORT_OTHER;
        if (!i.frame)
            return AF_PORT_EOF;
        *f = i.frame;
        return AF_PORT_FRAME;
    }

    void push(qv_aframe *f) { in.push_back({f}); }
    void push_eof() { in.push_back({nullptr}); }
    void push_other() { in.push_back({nullptr, true}); }

    // Runs steps until the end of stream or a failure comes out, or nothing
    // moves any more.
    void run(const std::function<void()> &step, int max_steps = 1000000)
    {
        for (int n = 0; n < max_steps && !eofs && !failures; n++) {
            size_t before_in = in.size(), before_out = out.size();
            int before_progress = progress, before_reads = reads, before_requests = requests;
            step();
            bool wants_input = requests != before_requests && !in.empty();
            if (in.size() == before_in && out.size() == before_out && progress == before_progress &&
                reads == before_reads && !wants_input)
                break;
        }
    }

    // Every output sample of plane 0 (float or floatp), joined.
    std::vector<float> samples(int plane = 0) const
    {
        std::vector<float> res;
        for (qv_aframe *f : out) {
            const float *p = (const float *)qv_aframe_get_data_ro(f)[plane];
            res.insert(res.end(), p, p + qv_aframe_get_total_plane_samples(f));
        }
        return res;
    }
    int out_samples() const
    {
        int n = 0;
        for (qv_aframe *f : out)
            n += qv_aframe_get_size(f);
        return n;
    }
};

inline qv_chmap chmap_of(const char *text)
{
    qv_chmap m = {};
    EXPECT_TRUE(qv_chmap_from_str(&m, bstr0(text))) << text;
    return m;
}

// A frame of samples; `values` holds every plane in turn, in the frame's
// format (null: silence).
inline qv_aframe *audio_frame(int format, const char *layout, int rate, const float *values, int samples,
                              double pts = QV_NOPTS_VALUE)
{
    qv_aframe *f = qv_aframe_create();
    qv_chmap m = chmap_of(layout);
    qv_aframe_set_format(f, format);
    qv_aframe_set_chmap(f, &m);
    qv_aframe_set_rate(f, rate);
    EXPECT_TRUE(qv_aframe_alloc_data(f, samples));
    uint8_t **d = qv_aframe_get_data_rw(f);
    size_t bytes = (size_t)samples * qv_aframe_get_sstride(f);
    for (int p = 0; p < qv_aframe_get_planes(f); p++) {
        if (values)
            memcpy(d[p], (const uint8_t *)values + p * bytes, bytes);
        else
            memset(d[p], 0, bytes);
    }
    qv_aframe_set_pts(f, pts);
    return f;
}

// Interleaved float samples written by the ffmpeg tool.
inline std::vector<float> ffmpeg_f32(const TempDir &dir, const std::string &name,
                                     const std::vector<std::string> &args)
{
    std::string path = dir.path + "/" + name;
    std::vector<std::string> argv = args;
    argv.insert(argv.end(), {"-f", "f32le", path});
    ProcessResult r = qrb_test::ffmpeg(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string bytes = qrb_test::read_file(path);
    std::vector<float> res(bytes.size() / sizeof(float));
    memcpy(res.data(), bytes.data(), res.size() * sizeof(float));
    return res;
}

// Cuts interleaved samples into frames of `frame_size` samples with pts.
inline void push_frames(PortFixture &t, const std::vector<float> &data, int channels, const char *layout,
                        int rate, int frame_size, double pts0 = 0.0)
{
    int total = (int)(data.size() / channels);
    for (int pos = 0; pos < total; pos += frame_size) {
        int n = std::min(frame_size, total - pos);
        t.push(audio_frame(AF_FORMAT_FLOAT, layout, rate, data.data() + (size_t)pos * channels, n,
                           pts0 + (double)pos / rate));
    }
}

// The frequency of the strongest spectral peak of a signal, in Hz
// (a plain DFT over a one-second window, 1 Hz steps in a range).
inline double dominant_frequency(const std::vector<float> &mono, int rate, int lo, int hi)
{
    size_t n = std::min(mono.size(), (size_t)rate);
    double best = 0;
    int best_f = 0;
    for (int f = lo; f <= hi; f += 5) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; i++) {
            double a = 2 * M_PI * f * (double)i / rate;
            re += mono[i] * cos(a);
            im += mono[i] * sin(a);
        }
        double mag = re * re + im * im;
        if (mag > best) {
            best = mag;
            best_f = f;
        }
    }
    return best_f;
}

}  // namespace qov_test
