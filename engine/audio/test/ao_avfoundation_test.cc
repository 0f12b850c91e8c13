// The "avfoundation" output on the simulated sample-buffer renderer: 100 ms
// requests, a short read moving the next buffer by its length, pause keeping
// the queued audio, a system notification restarting the renderer, the end
// of data, volume, mute and the device UID.
#include <gtest/gtest.h>
#include <sim/avfoundation.h>

#include <cstring>
#include <string>

#include "audio/test/ao_env.h"

namespace avs = sim::avfoundation;

namespace qov_test {
namespace {

// The timeline length of n frames at 48 kHz, in ns.
constexpr int64_t frames_ns(int64_t n)
{
    return n * 1000000000 / 48000;
}

struct AvfRig {
    AoEnv env;
    ao *out = nullptr;
    size_t index = 0;
    explicit AvfRig(const char *device = nullptr)
    {
        qv_chmap stereo;
        qv_chmap_from_str(&stereo, bstr0("stereo"));
        out = ao_init(false, env.global, AoEnv::wakeup_cb, &env, nullptr, 0, 48000, AF_FORMAT_FLOAT, stereo, device,
                      "avfoundation");
        index = avs::LiveRendererCount() - 1;
    }
    ~AvfRig()
    {
        if (out)
            ao_uninit(out);
        avs::HoldTimelines(false);
    }
    avs::RendererRecord record() const { return avs::Renderer(index); }
    int64_t frames_seen() const
    {
        avs::RendererRecord r = record();
        int64_t n = r.queuedFrames;
        for (const avs::PlayedBuffer &b : r.played)
            n += b.frames;
        return n;
    }
    // Starts three seconds of audio; true once two buffers played and at
    // least `queued` frames wait.
    bool play_three_seconds(Feeder &feed, int64_t queued)
    {
        feed.audio(48000 * 3);
        ao_start(out);
        return eventually([&] {
            feed.run();
            return record().played.size() >= 2 && record().queuedFrames >= queued;
        });
    }
    // Every played buffer starts where the one before ended (within a
    // rounding step).
    bool gapless() const
    {
        avs::RendererRecord r = record();
        for (size_t i = 1; i < r.played.size(); i++) {
            int64_t want = r.played[i - 1].ptsNs + frames_ns(r.played[i - 1].frames);
            if (llabs(r.played[i].ptsNs - want) > 1)
                return false;
        }
        return true;
    }
};

TEST(AoAVFoundation, TenthOfASecondRequestsAndAShortReadMovesTheNextBuffer)
{
    avs::HoldTimelines(true);
    AvfRig rig;
    ASSERT_TRUE(rig.out);
    EXPECT_STREQ(ao_get_name(rig.out), "avfoundation");
    Feeder feed(rig.out);
    feed.audio(1000);
    ao_start(rig.out);
    ASSERT_TRUE(eventually([&] { return rig.frames_seen() == 1000 && !ao_is_playing(rig.out); }));
    feed.audio(9600, 1000);
    ao_start(rig.out);
    ASSERT_TRUE(eventually([&] { return rig.frames_seen() == 10600; }));
    avs::HoldTimelines(false);
    ASSERT_TRUE(eventually([&] { return rig.record().played.size() == 3; }));
    avs::RendererRecord r = rig.record();
    const int64_t frames[3] = {1000, 4800, 4800};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(r.played[i].frames, frames[i]);
        ASSERT_EQ(r.played[i].bytes.size(), size_t(frames[i]) * 8);
    }
    EXPECT_NEAR(r.played[1].ptsNs - r.played[0].ptsNs, frames_ns(1000), 1);
    EXPECT_NEAR(r.played[2].ptsNs - r.played[1].ptsNs, frames_ns(4800), 1);
    float first;
    memcpy(&first, r.played[1].bytes.data(), 4);
    EXPECT_EQ(first, 1000.0f) << "the samples after the short read";
}

TEST(AoAVFoundation, PauseKeepsQueuedAudioAndResumesWithoutAGap)
{
    AvfRig rig;
    Feeder feed(rig.out);
    ASSERT_TRUE(rig.play_three_seconds(feed, 24000));
    ao_set_paused(rig.out, true, false);
    qv_sleep_ns(200000000);  // buffers already due still play
    avs::RendererRecord paused = rig.record();
    qv_sleep_ns(300000000);
    avs::RendererRecord later = rig.record();
    EXPECT_EQ(later.played.size(), paused.played.size());
    EXPECT_EQ(later.queuedFrames, paused.queuedFrames);
    EXPECT_GT(later.queuedFrames, 0);
    EXPECT_EQ(later.flushes, 0u);
    ao_set_paused(rig.out, false, false);
    ASSERT_TRUE(eventually([&] {
        feed.run();
        return rig.record().played.size() >= paused.played.size() + 3;
    }));
    EXPECT_TRUE(rig.gapless());
}

TEST(AoAVFoundation, RestartNotificationRestartsWithTheDesyncWarning)
{
    AvfRig rig;
    Feeder feed(rig.out);
    ASSERT_TRUE(rig.play_three_seconds(feed, 0));
    rig.env.problems();
    avs::PostOutputConfigurationChange();
    std::vector<std::string> warned = rig.env.problems();
    EXPECT_EQ(warned, std::vector<std::string>{"restarting due to system notification; this will cause desync\n"});
    avs::RendererRecord r = rig.record();
    EXPECT_EQ(r.flushes, 1u);
    EXPECT_TRUE(r.requesting);
    size_t before = r.played.size();
    ASSERT_TRUE(eventually([&] {
        feed.run();
        return rig.record().played.size() >= before + 2;
    }));
    avs::PostFlushedAutomatically();
    EXPECT_TRUE(rig.env.logged("notification name: AVSampleBufferAudioRendererWasFlushedAutomaticallyNotification\n"));
    EXPECT_EQ(rig.record().flushes, 2u);
}

TEST(AoAVFoundation, EndOfDataStopsRequests)
{
    AvfRig rig;
    Feeder feed(rig.out);
    feed.audio(4800);
    feed.eof();
    ao_start(rig.out);
    ASSERT_TRUE(eventually([&] { return !rig.record().requesting; }));
    EXPECT_EQ(rig.frames_seen(), 4800);
    size_t requests = rig.record().requests;
    qv_sleep_ns(100000000);
    EXPECT_EQ(rig.record().requests, requests);
    // The next start asks again.
    feed.audio(4800);
    ao_start(rig.out);
    EXPECT_TRUE(eventually([&] { return rig.frames_seen() == 9600; }));
}

TEST(AoAVFoundation, VolumeMuteAndDeviceUid)
{
    AvfRig rig("not-a-device-uid");
    ASSERT_TRUE(rig.out) << "an unknown UID still opens";
    EXPECT_EQ(rig.record().deviceUID, "not-a-device-uid");
    float vol = 50;
    EXPECT_EQ(ao_control(rig.out, AOCONTROL_SET_VOLUME, &vol), CONTROL_OK);
    EXPECT_FLOAT_EQ(rig.record().volume, 0.5f);
    vol = 0;
    EXPECT_EQ(ao_control(rig.out, AOCONTROL_GET_VOLUME, &vol), CONTROL_OK);
    EXPECT_FLOAT_EQ(vol, 50);
    bool mute = true;
    EXPECT_EQ(ao_control(rig.out, AOCONTROL_SET_MUTE, &mute), CONTROL_OK);
    mute = false;
    EXPECT_EQ(ao_control(rig.out, AOCONTROL_GET_MUTE, &mute), CONTROL_OK);
    EXPECT_TRUE(mute);
    EXPECT_TRUE(rig.record().muted);
    EXPECT_EQ(ao_control(rig.out, AOCONTROL_UPDATE_STREAM_TITLE, nullptr), CONTROL_UNKNOWN);
}

} // namespace
} // namespace qov_test
