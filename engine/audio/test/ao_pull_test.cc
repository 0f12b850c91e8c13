// Pull reads through a test pull driver whose "device callback" is the
// test itself: silence and the end of playing at an empty first callback,
// the end-time delay, converted reads, end-of-file reporting, pause and the
// hotplug and reload events.
#include <gtest/gtest.h>

#include <thread>

#include "audio/test/ao_env.h"
#include "osdep/timer.h"

namespace qov_test {
namespace {

struct PullCalls {
    int start = 0, reset = 0, pause = 0, resume = 0;
};
PullCalls calls;

const ao_driver test_pull = {
    .name = "testpull",
    .description = "test pull output",
    .init = [](ao *) { return 0; },
    .uninit = [](ao *) {},
    .reset = [](ao *) { calls.reset++; },
    .set_pause = [](ao *, bool paused) {
        (paused ? calls.pause : calls.resume)++;
        return true;
    },
    .start = [](ao *) { calls.start++; },
};

struct PullRig {
    RegisteredDriver reg{0, &test_pull};
    AoEnv env;
    ao *out = nullptr;
    explicit PullRig(int format = AF_FORMAT_FLOAT)
    {
        calls = {};
        out = env.open("testpull", format);
        EXPECT_TRUE(out);
    }
    ~PullRig()
    {
        if (out)
            ao_uninit(out);
    }
    // One device callback of n stereo float samples, planes pre-filled with 7.
    std::vector<float> callback(int n, int *got, bool *eof = nullptr, int64_t end = 0)
    {
        std::vector<float> buf(2 * n, 7.0f);
        void *planes[] = {buf.data()};
        *got = ao_read_data(out, planes, n, end ? end : qv_time_ns(), eof, true, true);
        return buf;
    }
};

TEST(AoPull, EmptyFirstCallbackPlaysSilenceAndEnds)
{
    PullRig rig;
    ao_start(rig.out);
    EXPECT_EQ(calls.start, 1);
    EXPECT_TRUE(ao_is_playing(rig.out));
    int got = -1;
    std::vector<float> buf = rig.callback(64, &got);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(buf, std::vector<float>(128, 0.0f));
    EXPECT_FALSE(ao_is_playing(rig.out));
    EXPECT_EQ(rig.env.wakeups.load(), 1);
    rig.callback(64, &got);  // later callbacks find it stopped and wake nobody
    EXPECT_EQ(rig.env.wakeups.load(), 1);
}

TEST(AoPull, ReadsAudioPadsAndNeverReportsANegativeDelay)
{
    PullRig rig;
    Feeder feed(rig.out);
    feed.audio(100, 1);
    ao_start(rig.out);
    EXPECT_NEAR(ao_get_delay(rig.out), 100 / 48000.0, 1e-9);
    int got = 0;
    // The last samples handed over were heard 10 ms ago (40 ms ahead, 50 ms passed).
    std::vector<float> buf = rig.callback(60, &got, nullptr, qv_time_ns() - 10000000);
    ASSERT_EQ(got, 60);
    EXPECT_EQ(buf[0], 1.0f);
    EXPECT_EQ(buf[119], 60.0f);
    EXPECT_DOUBLE_EQ(ao_get_delay(rig.out), 40 / 48000.0);  // only the rest of the frame
    buf = rig.callback(60, &got, nullptr, qv_time_ns() - 10000000);
    EXPECT_EQ(got, 40);
    EXPECT_EQ(buf[79], 100.0f);
    EXPECT_EQ(buf[80], 0.0f);  // padded
    EXPECT_EQ(buf[119], 0.0f);
    EXPECT_DOUBLE_EQ(ao_get_delay(rig.out), 0.0);
    EXPECT_FALSE(ao_is_playing(rig.out));

    // An end time ahead counts as device delay.
    feed.audio(10);
    ao_start(rig.out);
    rig.callback(10, &got, nullptr, qv_time_ns() + 40000000);
    double d = ao_get_delay(rig.out);
    EXPECT_GT(d, 0.0);
    EXPECT_LE(d, 0.04);
}

// Reads run on across frame boundaries at the output's gain; a reset in the
// middle of a frame drops its rest, and the next read starts at new data.
TEST(AoPull, ReadsRunOnAcrossFramesAtTheGainAndStartAfreshAfterAReset)
{
    for (float gain : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(gain);
        PullRig rig;
        Feeder feed(rig.out);
        ao_set_gain(rig.out, gain);
        feed.audio(30, 1);
        feed.audio(30, 31);
        feed.audio(30, 61);
        ao_start(rig.out);
        int got = 0;
        std::vector<float> buf = rig.callback(50, &got);
        ASSERT_EQ(got, 50);
        for (int k = 0; k < 50; k++) {
            ASSERT_EQ(buf[2 * k], (k + 1) * gain) << k;
            ASSERT_EQ(buf[2 * k + 1], (k + 1) * gain) << k;
        }
        EXPECT_DOUBLE_EQ(ao_get_delay(rig.out), 40 / 48000.0);  // the rest of the second frame and the third
        ao_reset(rig.out);
        EXPECT_DOUBLE_EQ(ao_get_delay(rig.out), 0.0);
        feed.audio(20, 1000);
        ao_start(rig.out);
        buf = rig.callback(20, &got);
        ASSERT_EQ(got, 20);
        EXPECT_EQ(buf[0], 1000 * gain);
        EXPECT_EQ(buf[39], 1019 * gain);
    }
}

TEST(AoPull, EndOfFileIsReportedOnlyWhenNoAudioFollows)
{
    PullRig rig;
    Feeder feed(rig.out);
    feed.eof();
    feed.audio(10);
    ao_start(rig.out);
    bool eof = true;
    int got = 0;
    rig.callback(10, &got, &eof);
    EXPECT_EQ(got, 10);
    EXPECT_FALSE(eof);
    feed.audio(5);
    feed.eof();
    rig.callback(10, &got, &eof);
    EXPECT_EQ(got, 5);
    EXPECT_TRUE(eof);
}

TEST(AoPull, ConvertedReads)
{
    PullRig rig(AF_FORMAT_S32);
    Feeder feed(rig.out);
    qv_aframe *f = counting_aframe(2, 0, 0, AF_FORMAT_S32);
    int32_t *d = (int32_t *)qv_aframe_get_data_rw(f)[0];
    d[0] = 0x12345678;
    d[1] = -0x100;
    d[2] = 0x7FFFFF00;
    d[3] = 0;
    feed.push(qv_make_frame(QV_FRAME_AUDIO, f));
    ao_start(rig.out);
    ao_convert_fmt fmt = {.src_fmt = AF_FORMAT_S32, .channels = 2, .dst_bits = 24, .pad_msb = 0};
    uint8_t out[12 + 6];
    memset(out, 0xEE, sizeof(out));
    void *planes[] = {out};
    EXPECT_EQ(ao_read_data_converted(rig.out, &fmt, planes, 3, qv_time_ns()), 2);
    const uint8_t want[] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(out, want, 18), 0);  // the third sample is silence
}

TEST(AoPull, PauseUsesTheDevicePauseAndKeepsTheEndTime)
{
    PullRig rig;
    Feeder feed(rig.out);
    feed.audio(4800);
    ao_start(rig.out);
    int got = 0;
    rig.callback(480, &got, nullptr, qv_time_ns() + 30000000);
    ao_set_paused(rig.out, true, false);
    EXPECT_EQ(calls.pause, 1);
    double paused = ao_get_delay(rig.out);
    qv_sleep_ns(20000000);
    ao_set_paused(rig.out, false, false);
    EXPECT_EQ(calls.resume, 1);
    // The device delay resumes where it stood, not 20 ms less.
    EXPECT_GT(ao_get_delay(rig.out), paused - 0.015);
    EXPECT_EQ(calls.reset, 0);
    ao_reset(rig.out);
    EXPECT_EQ(calls.reset, 1);
    EXPECT_FALSE(ao_is_playing(rig.out));
}

// Where the frames of the used-up-frames test are freed.
thread_local bool on_device_thread = false;
std::atomic<int> freed_on_device{0}, freed_elsewhere{0};

void note_free(void *)
{
    (on_device_thread ? freed_on_device : freed_elsewhere)++;
}

TEST(AoPull, FramesUsedUpByDeviceCallbacksAreFreedByThePlayer)
{
    PullRig rig;
    Feeder feed(rig.out);
    freed_on_device = freed_elsewhere = 0;
    for (int n = 0; n < 4; n++) {
        qv_aframe *af = counting_aframe(256, n * 256, 0);
        ta_set_destructor(ta_xnew(af, char), note_free);  // runs when the frame is freed
        feed.push(qv_make_frame(QV_FRAME_AUDIO, af));
    }
    ao_start(rig.out);
    int got[2] = {};
    std::thread device([&] {
        on_device_thread = true;
        for (int &g : got)
            rig.callback(512, &g);
    });
    device.join();
    EXPECT_EQ(got[0] + got[1], 1024);
    // The first three frames are used up; the last is still the current one.
    EXPECT_EQ(freed_on_device.load(), 0);
    EXPECT_EQ(freed_elsewhere.load(), 0);
    ao_get_delay(rig.out);
    EXPECT_EQ(freed_elsewhere.load(), 3);
    ao_reset(rig.out);
    EXPECT_EQ(freed_elsewhere.load(), 4);
    EXPECT_EQ(freed_on_device.load(), 0);
}

TEST(AoEvents, NoticesWakeOncePerQuery)
{
    PullRig rig;
    ao_hotplug_event(rig.out);
    ao_hotplug_event(rig.out);
    EXPECT_EQ(rig.env.wakeups.load(), 1);
    EXPECT_EQ(ao_query_and_reset_events(rig.out, AO_EVT_HOTPLUG), AO_EVT_HOTPLUG);
    EXPECT_EQ(ao_query_and_reset_events(rig.out, AO_EVT_HOTPLUG), 0);
    ao_request_reload(rig.out);
    ao_hotplug_event(rig.out);
    EXPECT_EQ(rig.env.wakeups.load(), 3);
    EXPECT_EQ(ao_query_and_reset_events(rig.out, AO_EVT_RELOAD), AO_EVT_RELOAD);
    EXPECT_EQ(ao_query_and_reset_events(rig.out, AO_EVT_RELOAD | AO_EVT_HOTPLUG), AO_EVT_HOTPLUG);
}

}  // namespace
}  // namespace qov_test
