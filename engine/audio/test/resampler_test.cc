// The resampler core on real audio from the ffmpeg tool: agreement with
// ffmpeg's own resampling, continuous timestamps, draining on layout changes,
// compensation against rebuilds on speed changes, channel order and "na"
// channels, and its refusals.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "audio/filter/resampler.h"
#include "audio/test/port_fixture.h"
#include "test/support/log_capture.h"

namespace {

using qov_test::audio_frame;
using qov_test::chmap_of;
using qov_test::PortFixture;

int count_lines(const std::vector<std::string> &lines, const std::string &part)
{
    int n = 0;
    for (const std::string &l : lines)
        n += l.find(part) != std::string::npos;
    return n;
}

struct ResamplerTest : ::testing::Test {
    qov_test::LogCapture cap;
    qov_test::TempDir dir{"qov-resampler"};
    qv_resampler *r = qv_resampler_create(nullptr, cap.log, nullptr);
    PortFixture t;
    ~ResamplerTest() override { ta_free(r); }
    void run() { t.run([&] { qv_resampler_process(r, &t.port); }); }
};

TEST_F(ResamplerTest, MatchesFfmpegAt48k)
{
    std::vector<std::string> src = {"-f", "lavfi", "-i", "sine=1000:sample_rate=44100", "-t", "2", "-ac", "2",
                                    "-c:a", "pcm_f32le"};
    std::vector<float> in = qov_test::ffmpeg_f32(dir, "in.raw", src);
    ASSERT_EQ(in.size(), 2u * 88200);
    std::vector<std::string> ref_args = src;
    ref_args.insert(ref_args.end(), {"-af", "aresample=48000"});
    std::vector<float> ref = qov_test::ffmpeg_f32(dir, "ref.raw", ref_args);

    r->target_rate = 48000;
    qov_test::push_frames(t, in, 2, "stereo", 44100, 1024);
    t.push_eof();
    run();
    ASSERT_EQ(t.eofs, 1);
    std::vector<float> got = t.samples();
    EXPECT_NEAR((double)got.size(), (double)ref.size(), 2 * 2);
    double err = 0, energy = 0;
    size_t n = std::min(got.size(), ref.size());
    for (size_t i = 0; i < n; i++) {
        err += (got[i] - ref[i]) * (got[i] - ref[i]);
        energy += ref[i] * ref[i];
    }
    EXPECT_LT(sqrt(err / energy), 1e-3);  // relative RMS error
    for (qv_aframe *f : t.out) {
        EXPECT_EQ(qv_aframe_get_rate(f), 48000);
        EXPECT_EQ(qv_aframe_get_format(f), AF_FORMAT_FLOAT);
    }

    // Timestamps run on: the end of each frame is the start of the next.
    for (size_t i = 1; i < t.out.size(); i++) {
        EXPECT_NEAR(qv_aframe_end_pts(t.out[i - 1]), qv_aframe_get_pts(t.out[i]), 1.0 / 48000) << i;
    }
    EXPECT_NEAR(qv_aframe_get_pts(t.out[0]), 0.0, 1.0 / 48000);
    EXPECT_NEAR(qv_aframe_end_pts(t.out.back()), 2.0, 2.0 / 48000);
    std::vector<std::string> lines = cap.lines();
    EXPECT_EQ(count_lines(lines, "44100Hz stereo float -> 48000Hz stereo float\n"), 1);
    EXPECT_EQ(count_lines(lines, "Remix"), 0);
}

TEST_F(ResamplerTest, LayoutChangeDrainsFirst)
{
    std::vector<float> stereo(2 * 4800, 0.25f), surround(6 * 4800, 0.5f);
    r->target_rate = 44100;
    t.push(audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, stereo.data(), 4800, 0.0));
    t.push(audio_frame(AF_FORMAT_FLOAT, "5.1", 48000, surround.data(), 4800, 0.1));
    t.push_eof();
    run();
    ASSERT_EQ(t.eofs, 1);
    ASSERT_GE(t.out.size(), 3u);
    // Every stereo frame comes before the first 5.1 frame, and the step that
    // met the 5.1 frame wrote the drained stereo rest instead.
    size_t first_surround = 0;
    while (first_surround < t.out.size() && qv_aframe_get_channels(t.out[first_surround]) == 2)
        first_surround++;
    ASSERT_LT(first_surround, t.out.size());
    for (size_t i = first_surround; i < t.out.size(); i++)
        EXPECT_EQ(qv_aframe_get_channels(t.out[i]), 6);
    int stereo_samples = 0;
    for (size_t i = 0; i < first_surround; i++)
        stereo_samples += qv_aframe_get_size(t.out[i]);
    EXPECT_NEAR(stereo_samples, 4410, 2);  // nothing of the stereo part is lost
    // The 5.1 frame was put back and read again right after the drained rest;
    // the end of stream is read twice (once put back to drain further).
    EXPECT_EQ(t.reads, 5);
    EXPECT_EQ(t.read_at[2], t.read_at[1] + 1);
    EXPECT_NEAR(qv_aframe_get_pts(t.out[first_surround]), 0.1, 1.0 / 44100);
    std::vector<std::string> lines = cap.lines();
    EXPECT_EQ(count_lines(lines, "format change, reinitializing resampler\n"), 2);
    EXPECT_EQ(count_lines(lines, "48000Hz 5.1 float -> 44100Hz 5.1 float\n"), 1);
}

TEST_F(ResamplerTest, SpeedCompensationAndRebuild)
{
    std::vector<float> tone(2 * 960);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = (float)sin(2 * M_PI * 1000 * (double)(i / 2) / 48000);
    double pts = 0;
    auto feed = [&](int frames) {
        for (int n = 0; n < frames; n++) {
            t.push(audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, tone.data(), 960, pts));
            pts += 0.02;
        }
        run();
    };
    feed(10);
    EXPECT_EQ(count_lines(cap.lines(), "48000Hz stereo float -> 48000Hz stereo float\n"), 1);

    qv_resampler_set_resample_speed(r, 1.004);  // 48192 Hz: within 1%
    size_t before = t.out.size();
    feed(10);
    std::vector<std::string> lines = cap.lines();
    EXPECT_EQ(count_lines(lines, "Hz stereo float -> "), 0);  // no rebuild
    for (size_t i = before; i < t.out.size(); i++)
        EXPECT_NEAR(qv_aframe_get_speed(t.out[i]), 1.004, 1e-9);

    // Back at exactly 1.0 the compensation is switched off, still without a
    // rebuild: the output keeps pace with the input again.
    qv_resampler_set_resample_speed(r, 1.0);
    int at_one = t.out_samples();
    feed(20);
    EXPECT_EQ(count_lines(cap.lines(), "Hz stereo float -> "), 0);
    EXPECT_NEAR(t.out_samples() - at_one, 20 * 960, 60);

    qv_resampler_set_resample_speed(r, 1.03);  // 49440 Hz: rebuilt
    before = t.out.size();
    int before_samples = t.out_samples();
    feed(50);
    lines = cap.lines();
    EXPECT_EQ(count_lines(lines, "49440Hz stereo float -> 48000Hz stereo float\n"), 1);
    EXPECT_EQ(count_lines(lines, "Remix"), 0);
    EXPECT_NEAR(t.out_samples() - before_samples, 50 * 960 / 1.03, 200);

    // The pts run on across both changes.
    for (size_t i = 1; i < t.out.size(); i++)
        EXPECT_NEAR(qv_aframe_end_pts(t.out[i - 1]), qv_aframe_get_pts(t.out[i]), 1.5 / 48000) << i;
    EXPECT_EQ(t.failures, 0);
}

TEST_F(ResamplerTest, ChannelOrderAndNa)
{
    // Each input channel holds its own constant; a three-way rotation of the
    // channels must arrive at the right speakers.
    const int n = 480;
    std::vector<float> in(3 * n);
    for (int i = 0; i < n; i++) {
        in[3 * i + 0] = 0.3f;  // fc
        in[3 * i + 1] = 0.1f;  // fl
        in[3 * i + 2] = 0.2f;  // fr
    }
    r->target_chmap = chmap_of("fl-fr-fc");
    t.push(audio_frame(AF_FORMAT_FLOAT, "fc-fl-fr", 48000, in.data(), n, 0.0));
    t.push_eof();
    run();
    ASSERT_EQ(t.eofs, 1);
    std::vector<float> out = t.samples();
    ASSERT_EQ(out.size(), 3u * n);
    EXPECT_NEAR(out[3 * 100 + 0], 0.1f, 1e-6);
    EXPECT_NEAR(out[3 * 100 + 1], 0.2f, 1e-6);
    EXPECT_NEAR(out[3 * 100 + 2], 0.3f, 1e-6);

    // Side speakers to back speakers: remixed by libswresample, the possible
    // substitution only reported.
    PortFixture ts;
    qv_resampler *side = qv_resampler_create(nullptr, cap.log, nullptr);
    side->target_chmap = chmap_of("5.1");
    std::vector<float> six(6 * n, 0.2f);
    ts.push(audio_frame(AF_FORMAT_FLOAT, "5.1(side)", 48000, six.data(), n, 0.0));
    ts.push_eof();
    cap.lines();
    ts.run([&] { qv_resampler_process(side, &ts.port); });
    std::vector<std::string> lines = cap.lines();
    EXPECT_EQ(count_lines(lines, "Remix: 5.1(side) -> 5.1\n"), 1);
    EXPECT_EQ(count_lines(lines, "Fudge: sl-sr -> bl-br\n"), 1);
    ASSERT_EQ(ts.eofs, 1);
    ta_free(side);

    // A target with an "na" channel gets it silent.
    PortFixture t2;
    qv_resampler *r2 = qv_resampler_create(nullptr, cap.log, nullptr);
    r2->target_chmap = chmap_of("fl-fr-na");
    r2->target_format = AF_FORMAT_FLOATP;
    std::vector<float> st(2 * n, 0.5f);
    t2.push(audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, st.data(), n, 0.0));
    t2.push_eof();
    t2.run([&] { qv_resampler_process(r2, &t2.port); });
    ASSERT_EQ(t2.eofs, 1);
    ASSERT_FALSE(t2.out.empty());
    qv_chmap m;
    ASSERT_TRUE(qv_aframe_get_chmap(t2.out[0], &m));
    EXPECT_EQ(m.num, 3);
    EXPECT_EQ(qv_aframe_get_format(t2.out[0]), AF_FORMAT_FLOATP);
    EXPECT_NEAR(t2.samples(0)[100], 0.5f, 1e-6);
    EXPECT_NEAR(t2.samples(1)[100], 0.5f, 1e-6);
    for (float v : t2.samples(2))
        ASSERT_EQ(v, 0.0f);
    ta_free(r2);
}

TEST_F(ResamplerTest, ResetDropsBufferedInput)
{
    EXPECT_EQ(qv_resampler_get_delay(r), 0.0);  // nothing configured yet
    std::vector<float> a(2 * 4800, 0.5f);
    r->target_rate = 44100;
    t.push(audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, a.data(), 4800, 0.0));
    qv_resampler_process(r, &t.port);  // takes one step of the frame
    ASSERT_EQ(t.out.size(), 1u);
    EXPECT_GT(qv_resampler_get_delay(r), 0.0);
    qv_resampler_reset(r);
    EXPECT_EQ(qv_resampler_get_delay(r), 0.0);

    // After a seek: the new frame's time, nothing of the old one.
    t.push(audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, a.data(), 4800, 7.0));
    t.push_eof();
    run();
    ASSERT_EQ(t.eofs, 1);
    EXPECT_NEAR(qv_aframe_get_pts(t.out[1]), 7.0, 1.0 / 44100);
    int after = t.out_samples() - qv_aframe_get_size(t.out[0]);
    EXPECT_NEAR(after, 4410, 2);
    EXPECT_EQ(count_lines(cap.lines(), "Hz stereo float -> "), 1);  // no reconfiguration
}

TEST_F(ResamplerTest, Refusals)
{
    std::vector<float> in(3 * 100, 0.1f);
    r->target_chmap = chmap_of("5.1");
    t.push(audio_frame(AF_FORMAT_FLOAT, "fl-fr-na", 48000, in.data(), 100, 0.0));
    run();
    EXPECT_EQ(t.failures, 1);
    std::string text = cap.text();
    EXPECT_NE(text.find("fatal: Unsupported input channel layout fl-fr-na.\n"), std::string::npos);
    EXPECT_NE(text.find("fatal: libswresample failed to initialize.\n"), std::string::npos);

    PortFixture t2;
    qv_aframe *no_rate = audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, nullptr, 10);
    qv_aframe_get_raw_avframe(no_rate)->sample_rate = 0;
    t2.push(no_rate);
    t2.push_other();
    qv_resampler_process(r, &t2.port);
    EXPECT_EQ(t2.failures, 1);
    qv_resampler_process(r, &t2.port);
    EXPECT_EQ(t2.failures, 2);
    text = cap.text();
    EXPECT_NE(text.find("error: Frame with invalid format unsupported\n"), std::string::npos);
    EXPECT_NE(text.find("error: Unsupported frame type.\n"), std::string::npos);

    // End of stream before any frame passes straight through.
    PortFixture t3;
    qv_resampler *fresh = qv_resampler_create(nullptr, cap.log, nullptr);
    t3.push_eof();
    qv_resampler_process(fresh, &t3.port);
    EXPECT_EQ(t3.eofs, 1);
    ta_free(fresh);
}

}  // namespace
