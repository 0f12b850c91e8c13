// The drop filter's output sequences at speeds 2.0, 1.0 and 0.5, and the
// format filter's forcing (through the converter's targets) and relabelling,
// with its options set through its option rows.
#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "audio/filter/af_drop.h"
#include "audio/filter/af_format.h"
#include "audio/filter/resampler.h"
#include "audio/test/port_fixture.h"
#include "test/support/log_capture.h"

namespace {

// Options of the format filter, set through its option rows as the filter
// registry would.
struct FormatOpts {
    qv_af_format_opts o = af_format_defaults;
    FormatOpts(std::initializer_list<std::pair<const char *, const char *>> values)
    {
        for (auto &v : values) {
            const m_option *row = af_format_options;
            while (row->name && strcmp(row->name, v.first) != 0)
                row++;
            EXPECT_TRUE(row->name) << v.first;
            if (row->name) {
                EXPECT_EQ(m_option_parse(nullptr, row, bstr0(v.first), bstr0(v.second), (char *)&o + row->offset),
                          1) << v.first;
            }
        }
    }
    ~FormatOpts()
    {
        for (const m_option *row = af_format_options; row->name; row++) {
            if (row->type->free)
                row->type->free((char *)&o + row->offset);
        }
    }
};

using qov_test::audio_frame;
using qov_test::PortFixture;

struct DropResult {
    std::vector<int> sequence;  // input number of each output (its first sample)
    std::vector<double> pts, speed;
    std::string log;
};

// Ten 10 ms input frames whose samples carry their input number.
DropResult run_drop(double speed)
{
    qov_test::LogCapture cap;
    qv_af_drop *d = qv_af_drop_create(nullptr, cap.log);
    qv_af_drop_set_speed(d, speed);
    PortFixture t;
    for (int n = 1; n <= 10; n++) {
        std::vector<float> v(480, (float)n);
        t.push(audio_frame(AF_FORMAT_FLOAT, "mono", 48000, v.data(), 480, (n - 1) * 0.01));
    }
    t.push_eof();
    t.run([&] { qv_af_drop_process(d, &t.port); });
    DropResult r;
    EXPECT_EQ(t.eofs, 1);
    for (qv_aframe *f : t.out) {
        r.sequence.push_back((int)((const float *)qv_aframe_get_data_ro(f)[0])[0]);
        r.pts.push_back(qv_aframe_get_pts(f));
        r.speed.push_back(qv_aframe_get_speed(f));
    }
    r.log = cap.text();
    ta_free(d);
    return r;
}

TEST(DropFilter, Sequences)
{
    DropResult fast = run_drop(2.0);
    EXPECT_EQ(fast.sequence, (std::vector<int>{1, 2, 4, 6, 8, 10}));
    for (double s : fast.speed)
        EXPECT_EQ(s, 2.0);

    DropResult same = run_drop(1.0);
    EXPECT_EQ(same.sequence, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(same.log, "");

    DropResult slow = run_drop(0.5);
    EXPECT_EQ(slow.sequence, (std::vector<int>{1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10}));
    for (double s : slow.speed)
        EXPECT_EQ(s, 0.5);
    // A repeated copy carries the end pts of the output before it (5 ms of
    // media time at speed 0.5).
    EXPECT_DOUBLE_EQ(slow.pts[1], 0.01);
    EXPECT_DOUBLE_EQ(slow.pts[2], 0.015);
    EXPECT_DOUBLE_EQ(slow.pts[3], 0.02);
    EXPECT_DOUBLE_EQ(slow.pts[4], 0.025);
    EXPECT_NE(slow.log.find("v: repeat\n"), std::string::npos);
    EXPECT_NE(fast.log.find("v: drop\n"), std::string::npos);
}

TEST(DropFilter, OtherFramesPassAndResetForgets)
{
    qv_af_drop *d = qv_af_drop_create(nullptr, nullptr);
    qv_af_drop_set_speed(d, 0.5);
    PortFixture t;
    std::vector<float> v(480, 1.0f);
    t.push(audio_frame(AF_FORMAT_S_AC3, "stereo", 48000, nullptr, 480, 0.0));
    t.push_other();
    t.run([&] { qv_af_drop_process(d, &t.port); });
    EXPECT_EQ(t.others, 1);
    EXPECT_EQ(t.out.size(), 1u);  // S/PDIF frames pass like any other
    qv_af_drop_reset(d);
    qv_af_drop_process(d, &t.port);  // nothing left to repeat
    EXPECT_EQ(t.out.size(), 1u);
    ta_free(d);
}

TEST(FormatFilter, RelabelAndForce)
{
    qov_test::LogCapture cap;
    std::vector<float> st(2 * 4800, 0.1f);

    // Relabelled rate: no resampling, the frames just claim 44100 Hz.
    FormatOpts relabel_opts({{"out-srate", "44100"}});
    const qv_af_format_opts &relabel = relabel_opts.o;
    PortFixture t;
    t.push(audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, st.data(), 4800, 1.0));
    t.push_eof();
    t.run([&] { qv_af_format_process(&relabel, cap.log, &t.port); });
    ASSERT_EQ(t.out.size(), 1u);
    EXPECT_EQ(qv_aframe_get_rate(t.out[0]), 44100);
    EXPECT_EQ(qv_aframe_get_size(t.out[0]), 4800);
    EXPECT_EQ(t.eofs, 1);

    // Relabelled layout must keep the channel count.
    FormatOpts bad_opts({{"out-channels", "5.1"}});
    const qv_af_format_opts &bad_layout = bad_opts.o;
    PortFixture t2;
    t2.push(audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, st.data(), 4800, 1.0));
    t2.run([&] { qv_af_format_process(&bad_layout, cap.log, &t2.port); });
    EXPECT_EQ(t2.failures, 1);
    EXPECT_TRUE(t2.out.empty());
    EXPECT_EQ(cap.text(), "error: could not force output channels\n");

    FormatOpts swap_opts({{"out-channels", "fr-fl"}});
    const qv_af_format_opts &swap = swap_opts.o;
    PortFixture t3;
    t3.push(audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, st.data(), 4800, 1.0));
    t3.push_other();
    t3.run([&] { qv_af_format_process(&swap, cap.log, &t3.port); });
    ASSERT_EQ(t3.out.size(), 1u);
    qv_chmap m;
    ASSERT_TRUE(qv_aframe_get_chmap(t3.out[0], &m));
    EXPECT_EQ(m.speaker[0], 1);
    EXPECT_EQ(t3.failures, 1);
    EXPECT_EQ(cap.text(), "error: audio frame expected\n");

    FormatOpts fail_opts({{"fail", "yes"}});
    const qv_af_format_opts &fail = fail_opts.o;
    PortFixture t4;
    t4.push_eof();
    qv_af_format_process(&fail, cap.log, &t4.port);
    EXPECT_EQ(t4.failures, 1);
    EXPECT_EQ(t4.eofs, 0);
    EXPECT_EQ(cap.text(), "error: Failing on purpose.\n");

    // Forcing: the converter in front gets the targets ("format" s16, "srate"
    // 44100) and converts a float 48000 Hz stream.
    FormatOpts force_opts({{"format", "s16"}, {"srate", "44100"}, {"channels", "5.1"}});
    const qv_af_format_opts &force = force_opts.o;
    qv_af_format_targets targets = qv_af_format_get_targets(&force);
    qv_resampler *conv = qv_resampler_create(nullptr, cap.log, nullptr);
    conv->target_format = targets.format;
    conv->target_rate = targets.rate;
    conv->target_chmap = targets.chmap;
    PortFixture c;
    c.push(audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, st.data(), 4800, 1.0));
    c.push_eof();
    c.run([&] { qv_resampler_process(conv, &c.port); });
    PortFixture t5;
    for (qv_aframe *f : c.out)
        t5.push(f);
    c.out.clear();
    t5.push_eof();
    t5.run([&] { qv_af_format_process(&force, cap.log, &t5.port); });
    ASSERT_FALSE(t5.out.empty());
    int total = 0;
    for (qv_aframe *f : t5.out) {
        EXPECT_EQ(qv_aframe_get_format(f), AF_FORMAT_S16);
        EXPECT_EQ(qv_aframe_get_rate(f), 44100);
        EXPECT_EQ(qv_aframe_get_channels(f), 6);
        total += qv_aframe_get_size(f);
    }
    EXPECT_NEAR(total, 4410, 2);
    ta_free(conv);
}

}  // namespace
