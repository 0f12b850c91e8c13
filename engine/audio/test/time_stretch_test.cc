// The two time-stretchers on a real tone from the ffmpeg tool: tempo 2.0
// halves the duration and keeps the pitch, speed 1.0 passes samples through,
// the output ends at the input's last timestamp; scaletempo2's muted range
// and sizes; scaletempo's sizes, modes and plain stride concatenation.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/filter/scaletempo.h"
#include "audio/filter/scaletempo2.h"
#include "audio/test/port_fixture.h"
#include "test/support/log_capture.h"

namespace {

using qov_test::audio_frame;
using qov_test::PortFixture;

// 10 s of a 1 kHz tone at 48 kHz, mono.
const std::vector<float> &tone()
{
    static std::vector<float> data = [] {
        qov_test::TempDir dir("qov-stretch");
        return qov_test::ffmpeg_f32(dir, "tone.raw",
                                    {"-f", "lavfi", "-i", "sine=1000:sample_rate=48000", "-t", "10", "-c:a",
                                     "pcm_f32le"});
    }();
    return data;
}

void push_mono(PortFixture &t, const std::vector<float> &data, int format, int frame_size = 1024)
{
    for (size_t pos = 0; pos < data.size(); pos += frame_size) {
        int n = (int)std::min<size_t>(frame_size, data.size() - pos);
        t.push(audio_frame(format, "mono", 48000, data.data() + pos, n, pos / 48000.0));
    }
    t.push_eof();
}

void expect_continuous(const PortFixture &t, double tolerance)
{
    for (size_t i = 1; i < t.out.size(); i++)
        ASSERT_NEAR(qv_aframe_end_pts(t.out[i - 1]), qv_aframe_get_pts(t.out[i]), tolerance) << i;
}

// The output stops at the input's end: never beyond it (single-precision
// timestamps aside), and short of it by at most the input the stretcher
// still holds when its last block is used: one hop, or below speed 1.0 the
// search lead of 1247 frames (26 ms at 48 kHz).
void expect_ends_at(const PortFixture &t, double end, double speed)
{
    double last = qv_aframe_end_pts(t.out.back());
    EXPECT_LE(last, end + 1e-4) << speed;
    EXPECT_GE(last, end - std::max(288 * speed, 1247.0) / 48000 - 1e-3) << speed;
}

// Tempo 2.0 on the tone: about 5 s of output that is still a 1 kHz tone,
// stamped from 0 to the input's end.
void expect_tempo_2(PortFixture &t)
{
    ASSERT_EQ(t.eofs, 1);
    ASSERT_EQ(t.failures, 0);
    EXPECT_NEAR(t.out_samples(), 240000, 2400);
    std::vector<float> out = t.samples();
    std::vector<float> middle(out.begin() + 48000, out.begin() + 96000);
    EXPECT_EQ(qov_test::dominant_frequency(middle, 48000, 200, 3000), 1000);
    double rms = 0;
    for (float v : middle)
        rms += v * v;
    EXPECT_GT(sqrt(rms / middle.size()), 0.05);  // a tone, not silence
    for (qv_aframe *f : t.out)
        ASSERT_EQ(qv_aframe_get_speed(f), 2.0);
    EXPECT_NEAR(qv_aframe_get_pts(t.out[0]), 0.0, 0.05);
    expect_ends_at(t, 10.0, 2.0);
}

TEST(Scaletempo2, Tempo2KeepsPitch)
{
    qov_test::LogCapture cap;
    qv_scaletempo2_filter *st = qv_scaletempo2_filter_create(nullptr, cap.log, nullptr);
    qv_scaletempo2_filter_set_speed(st, 2.0);
    PortFixture t;
    push_mono(t, tone(), AF_FORMAT_FLOATP);
    t.run([&] { qv_scaletempo2_filter_process(st, &t.port); });
    expect_tempo_2(t);
    expect_continuous(t, 2.0 / 48000);
    ta_free(st);
}

TEST(Scaletempo2, SpeedOneIsExactPassThrough)
{
    qv_scaletempo2_filter *st = qv_scaletempo2_filter_create(nullptr, nullptr, nullptr);
    PortFixture t;
    std::vector<float> in(tone().begin(), tone().begin() + 48000);
    push_mono(t, in, AF_FORMAT_FLOATP, 1000);
    t.run([&] { qv_scaletempo2_filter_process(st, &t.port); });
    ASSERT_EQ(t.eofs, 1);
    EXPECT_EQ(t.samples(), in);
    EXPECT_NEAR(qv_aframe_end_pts(t.out.back()), 1.0, 1e-9);
    expect_continuous(t, 1.0 / 48000);
    ta_free(st);
}

TEST(Scaletempo2, MutedRangeAndSizes)
{
    struct Case {
        double speed;
        float max_speed;
        bool silent;
    } cases[] = {{0.2, 8, true}, {10, 8, true}, {10, 0, false}, {0.3, 8, false}};
    std::vector<float> in(tone().begin(), tone().begin() + 48000);
    for (const Case &c : cases) {
        qv_scaletempo2_opts opts = qv_scaletempo2_opts_defaults;
        opts.max_speed = c.max_speed;
        qv_scaletempo2_filter *st = qv_scaletempo2_filter_create(nullptr, nullptr, &opts);
        qv_scaletempo2_filter_set_speed(st, c.speed);
        PortFixture t;
        push_mono(t, in, AF_FORMAT_FLOATP);
        t.run([&] { qv_scaletempo2_filter_process(st, &t.port); });
        ASSERT_EQ(t.eofs, 1) << c.speed;
        std::vector<float> out = t.samples();
        double energy = 0;
        for (float v : out)
            energy += v * v;
        EXPECT_EQ(energy == 0, c.silent) << c.speed << " " << c.max_speed;
        // Input is consumed at the speed, muted or not.
        EXPECT_NEAR(out.size(), 48000 / c.speed, 48000 / c.speed * 0.02 + 600) << c.speed;
        expect_ends_at(t, 1.0, c.speed);
        ta_free(st);
    }

    qv_scaletempo2 s = {};
    qv_scaletempo2_opts opts = qv_scaletempo2_opts_defaults;
    s.opts = &opts;
    void *parent = ta_xnew_context(nullptr);
    qv_scaletempo2 *p = (qv_scaletempo2 *)ta_xmemdup(parent, &s, sizeof(s));
    qv_scaletempo2_init(p, 2, 48000);
    EXPECT_EQ(p->window_size, 576);
    EXPECT_EQ(p->hop_size, 288);
    EXPECT_EQ(p->candidate_count, 1920);
    EXPECT_EQ(p->search_block_size, 2495);
    EXPECT_EQ(p->search_center_offset, 1247);
    ta_free(parent);
}

TEST(Scaletempo2, FormatChangeDrainsAndNonPlanarFails)
{
    qov_test::LogCapture cap;
    qv_scaletempo2_filter *st = qv_scaletempo2_filter_create(nullptr, cap.log, nullptr);
    qv_scaletempo2_filter_set_speed(st, 1.5);
    PortFixture t;
    std::vector<float> in(tone().begin(), tone().begin() + 24000);
    for (int n = 0; n < 24; n++)
        t.push(audio_frame(AF_FORMAT_FLOATP, "mono", 48000, in.data() + n * 1000, 1000, n / 48.0));
    std::vector<float> st2(2 * 24000, 0.25f);
    t.push(audio_frame(AF_FORMAT_FLOATP, "stereo", 48000, st2.data(), 24000, 0.5));
    t.push_eof();
    t.run([&] { qv_scaletempo2_filter_process(st, &t.port); });
    ASSERT_EQ(t.eofs, 1);
    size_t first_stereo = 0;
    while (first_stereo < t.out.size() && qv_aframe_get_channels(t.out[first_stereo]) == 1)
        first_stereo++;
    ASSERT_LT(first_stereo, t.out.size());
    for (size_t i = first_stereo; i < t.out.size(); i++)
        EXPECT_EQ(qv_aframe_get_channels(t.out[i]), 2);
    int mono_samples = 0;
    for (size_t i = 0; i < first_stereo; i++)
        mono_samples += qv_aframe_get_size(t.out[i]);
    EXPECT_NEAR(mono_samples, 24000 / 1.5, 600);  // the old stream was drained
    expect_ends_at(t, 1.0, 1.5);
    ta_free(st);

    qv_scaletempo2_filter *bad = qv_scaletempo2_filter_create(nullptr, cap.log, nullptr);
    PortFixture t2;
    t2.push(audio_frame(AF_FORMAT_FLOAT, "mono", 48000, in.data(), 100, 0.0));
    t2.push_other();
    qv_scaletempo2_filter_process(bad, &t2.port);
    EXPECT_EQ(t2.failures, 1);
    qv_scaletempo2_filter_process(bad, &t2.port);
    EXPECT_EQ(t2.failures, 2);
    EXPECT_EQ(cap.text(), "error: unexpected frame type\n");
    ta_free(bad);
}

TEST(Scaletempo, Tempo2KeepsPitch)
{
    qov_test::LogCapture cap;
    qv_scaletempo *st = qv_scaletempo_create(nullptr, cap.log, nullptr);
    EXPECT_TRUE(qv_scaletempo_set_speed(st, 2.0));
    PortFixture t;
    push_mono(t, tone(), AF_FORMAT_FLOAT);
    t.run([&] { qv_scaletempo_process(st, &t.port); });
    expect_tempo_2(t);
    EXPECT_NEAR(qv_scaletempo_get_sizes(st).stride_in, 5760, 1e-3);
    EXPECT_EQ(qv_scaletempo_get_sizes(st).stride, 2880);
    ta_free(st);
}

TEST(Scaletempo, SizesModesAndPlainStrides)
{
    qov_test::LogCapture cap;
    {
        qv_scaletempo *st = qv_scaletempo_create(nullptr, cap.log, nullptr);
        PortFixture t;
        std::vector<float> in(2 * 1000, 0.0f);
        // s16 data: the float buffer only provides room.
        qv_aframe *f = audio_frame(AF_FORMAT_S16, "stereo", 44100, nullptr, 1000, 0.0);
        t.push(f);
        qv_scaletempo_process(st, &t.port);
        qv_scaletempo_sizes z = qv_scaletempo_get_sizes(st);
        EXPECT_EQ(z.stride, 2646);
        EXPECT_EQ(z.overlap, 529);
        EXPECT_EQ(z.search, 617);
        EXPECT_EQ(z.queue_bytes, 15168);
        EXPECT_EQ(t.requests, 1);
        ta_free(st);
        EXPECT_NE(cap.text().find("debug: 2646.00 stride_in, 2646 stride_out, 2117 standing, 529 overlap, "
                                  "617 search, 3792 queue, s16 mode\n"),
                  std::string::npos);
    }

    struct Mode {
        int opt;
        bool accepted;
    } modes[] = {{SCALE_TEMPO, true}, {SCALE_PITCH, false}, {SCALE_NONE, false}, {SCALE_BOTH, false}};
    for (const Mode &m : modes) {
        qv_scaletempo_opts opts = qv_scaletempo_opts_defaults;
        opts.speed_opt = m.opt;
        qv_scaletempo *st = qv_scaletempo_create(nullptr, cap.log, &opts);
        EXPECT_EQ(qv_scaletempo_set_speed(st, 2.0), m.accepted) << m.opt;
        PortFixture t;
        std::vector<float> in(48000, 0.1f);
        push_mono(t, in, AF_FORMAT_FLOAT);
        t.run([&] { qv_scaletempo_process(st, &t.port); });
        float expected = m.opt == SCALE_TEMPO ? 5760 : m.opt == SCALE_PITCH ? 1440 : 2880;
        EXPECT_NEAR(qv_scaletempo_get_sizes(st).stride_in, expected, 1e-3) << m.opt;
        ta_free(st);
    }

    // Without overlap the output is the input's strides, taken stride_in apart.
    qv_scaletempo_opts opts = qv_scaletempo_opts_defaults;
    opts.factor_overlap = 0;
    qv_scaletempo *st = qv_scaletempo_create(nullptr, cap.log, &opts);
    qv_scaletempo_set_speed(st, 1.5);
    std::vector<float> ramp(48000);
    for (size_t i = 0; i < ramp.size(); i++)
        ramp[i] = (float)i;
    PortFixture t;
    push_mono(t, ramp, AF_FORMAT_FLOAT);
    t.run([&] { qv_scaletempo_process(st, &t.port); });
    ASSERT_EQ(t.eofs, 1);
    std::vector<float> out = t.samples();
    ASSERT_GT(out.size(), 3u * 2880);
    for (int s = 0; s < 3; s++) {
        for (int i = 0; i < 2880; i += 97)
            ASSERT_EQ(out[s * 2880 + i], (float)(s * 4320 + i)) << s << " " << i;
    }
    ta_free(st);

    // End of stream right after creation passes at once.
    qv_scaletempo *fresh = qv_scaletempo_create(nullptr, cap.log, nullptr);
    PortFixture e;
    e.push_eof();
    qv_scaletempo_process(fresh, &e.port);
    EXPECT_EQ(e.eofs, 1);
    EXPECT_TRUE(e.out.empty());
    ta_free(fresh);
}

TEST(Scaletempo, FormatChangeDrainsFirst)
{
    qov_test::LogCapture cap;
    qv_scaletempo *st = qv_scaletempo_create(nullptr, cap.log, nullptr);
    PortFixture t;
    std::vector<float> in(tone().begin(), tone().begin() + 9600);
    t.push(audio_frame(AF_FORMAT_FLOAT, "mono", 48000, in.data(), 4800, 0.0));
    std::vector<float> st2(2 * 4800, 0.25f);
    t.push(audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, st2.data(), 4800, 0.1));
    t.push_eof();
    t.run([&] { qv_scaletempo_process(st, &t.port); });
    ASSERT_EQ(t.eofs, 1);
    int mono = 0, stereo = 0;
    bool order_ok = true;
    for (qv_aframe *f : t.out) {
        if (qv_aframe_get_channels(f) == 1) {
            order_ok &= stereo == 0;
            mono += qv_aframe_get_size(f);
        } else {
            stereo += qv_aframe_get_size(f);
        }
    }
    EXPECT_TRUE(order_ok);
    EXPECT_EQ(mono, 4800);  // the queued mono input comes out before the stereo
    EXPECT_EQ(stereo, 4800);
    EXPECT_NE(cap.text().find("v: draining\n"), std::string::npos);
    ta_free(st);
}

}  // namespace
