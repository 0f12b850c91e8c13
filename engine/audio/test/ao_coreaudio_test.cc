// The "coreaudio" output on the simulated audio server: files made by the
// ffmpeg tool played through the HAL unit and compared with what the device
// recorded, the delay it reports, volume, the idle stop on the dispatch
// timer clock, device changes, the device list, the redirect to the
// exclusive output and the physical format option.
#include <gtest/gtest.h>
#include <sim/audio_server.h>
#include <sim/dispatch.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "audio/out/ao_coreaudio_utils.h"
#include "audio/test/ao_env.h"
#include "audio/test/port_fixture.h"
#include "audio/test/recorded_output.h"

namespace as = sim::audio_server;

namespace qov_test {
namespace {

constexpr int kBuffer = 512;

std::string unique_uid(const char *what)
{
    static int n = 0;
    return std::string(what) + "-" + std::to_string(getpid()) + "-" + std::to_string(n++);
}

// A simulated 48 kHz stereo device with latency frames, and an output on it.
struct CaRig {
    AoEnv env;
    as::DeviceSpec spec;
    AudioObjectID device = 0;
    ao *out = nullptr;
    explicit CaRig(bool open_now = true, as::DeviceSpec s = {})
    {
        spec = s;
        if (spec.uid.empty()) {
            spec.uid = unique_uid("ca");
            spec.name = "Sim Out";
            spec.outputChannels = 2;
            spec.bufferFrames = kBuffer;
            spec.latencyFrames = 96;
            spec.safetyOffsetFrames = 32;
        }
        device = as::AddDevice(spec);
        EXPECT_NE(device, 0u);
        if (open_now)
            open();
    }
    void open(int format = AF_FORMAT_FLOAT, const char *device_name = nullptr)
    {
        out = ao_init(false, env.global, AoEnv::wakeup_cb, &env, nullptr, 0, 48000, format, chmap_of("stereo"),
                      device_name ? device_name : spec.uid.c_str(), "coreaudio");
    }
    ~CaRig()
    {
        if (out)
            ao_uninit(out);
        as::RemoveDevice(device);
    }
    std::vector<float> recorded() const
    {
        std::vector<uint8_t> bytes = as::RecordedOutput(device);
        std::vector<float> f(bytes.size() / 4);
        if (!f.empty())
            memcpy(f.data(), bytes.data(), f.size() * 4);
        return f;
    }
};

// Plays interleaved stereo floats to the end.
void play(ao *out, const std::vector<float> &samples)
{
    Feeder feed(out);
    const int frame = 4800;
    for (size_t pos = 0; pos < samples.size(); pos += 2 * frame) {
        int n = (int)std::min<size_t>(frame, (samples.size() - pos) / 2);
        feed.push(qv_make_frame(QV_FRAME_AUDIO, audio_frame(AF_FORMAT_FLOAT, "stereo", 48000, &samples[pos], n)));
    }
    feed.eof();
    ao_start(out);
    EXPECT_TRUE(eventually([&] {
        feed.run();
        return feed.frames.empty() && !ao_is_playing(out);
    }));
}


std::vector<float> scaled(std::vector<float> v, float gain)
{
    for (float &x : v)
        x *= gain;
    return v;
}

struct Media {
    TempDir tmp{"qov-coreaudio"};
    std::vector<float> decoded(const char *name, const std::vector<std::string> &codec)
    {
        std::string file = tmp.path + "/" + name;
        std::vector<std::string> args = {"-f", "lavfi", "-i",
                                         "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t+1):s=48000:d=0.6"};
        args.insert(args.end(), codec.begin(), codec.end());
        args.insert(args.end(), {"-ar", "48000", "-ac", "2", file});
        ProcessResult r = qrb_test::ffmpeg(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return ffmpeg_f32(tmp, std::string(name) + ".f32", {"-i", file});
    }
};

TEST(AoCoreAudio, FilesPlayExactlyWithSilenceOnlyAroundThem)
{
    Media media;
    struct Case {
        const char *file;
        std::vector<std::string> codec;
        float volume;
    } cases[] = {
        {"tone.flac", {"-c:a", "flac"}, 100},
        {"tone.m4a", {"-c:a", "aac", "-b:a", "128k"}, 100},
        {"tone-half.flac", {"-c:a", "flac"}, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<float> want = media.decoded(c.file, c.codec);
        ASSERT_GT(want.size(), 48000u);
        CaRig rig;
        ASSERT_TRUE(rig.out);
        EXPECT_STREQ(ao_get_name(rig.out), "coreaudio");
        float vol = c.volume;
        ASSERT_EQ(ao_control(rig.out, AOCONTROL_SET_VOLUME, &vol), CONTROL_OK);
        float got_vol = 0;
        ASSERT_EQ(ao_control(rig.out, AOCONTROL_GET_VOLUME, &got_vol), CONTROL_OK);
        EXPECT_FLOAT_EQ(got_vol, c.volume);
        play(rig.out, want);
        EXPECT_TRUE(silence_around(rig.recorded(), scaled(want, c.volume / 100)));
    }
}

TEST(AoCoreAudio, DelayIsTheDeviceAndUnitLatencyPlusOneBuffer)
{
    as::SetOutputUnitLatency(0.005);
    CaRig rig;
    as::SetOutputUnitLatency(0);
    ASSERT_TRUE(rig.out);
    bool mute = false;
    EXPECT_EQ(ao_control(rig.out, AOCONTROL_GET_MUTE, &mute), CONTROL_UNKNOWN);
    Feeder feed(rig.out);
    for (int n = 0; n < 10; n++)
        feed.audio(4800);
    ao_start(rig.out);
    const double buffer = kBuffer / 48000.0;
    const double expected = (96 + kBuffer + 32) / 48000.0 + 0.005;
    // The output's part of the delay: what ao_get_delay adds to the queued
    // samples. It is largest right after a device cycle.
    double largest = 0;
    buffer_state *p = rig.out->buffer_state;
    for (int n = 0; n < 20; n++) {
        qv_sleep_ns(3000000);
        feed.run();
        double total = ao_get_delay(rig.out);
        pthread_mutex_lock(&p->lock);
        int64_t queued = qv_async_queue_get_samples(p->queue) +
                         (p->pending ? qv_aframe_get_size(p->pending) - p->pending_offset : 0);
        pthread_mutex_unlock(&p->lock);
        largest = std::max(largest, total - queued / 48000.0);
    }
    EXPECT_NEAR(largest, expected + buffer, buffer);
    ao_reset(rig.out);
}

unsigned long stops()
{
    return as::CallCount("AudioOutputUnitStop");
}

TEST(AoCoreAudio, IdleUnitStopsSevenSecondsAfterTheLastReset)
{
    CaRig rig;
    ASSERT_TRUE(rig.out);
    Feeder feed(rig.out);
    for (int n = 0; n < 100; n++)
        feed.audio(4800);
    ao_start(rig.out);
    ASSERT_TRUE(eventually([&] { return !rig.recorded().empty(); }));
    auto advance = [&](double seconds) {
        qrb::sim::dispatch::AdvanceTimerClock((uint64_t)(seconds * 1e9));
        for (int n = 0; n < 20; n++) {  // lets a block that became due run
            qv_sleep_ns(10000000);
            feed.run();
        }
    };

    unsigned long before = stops();
    ao_set_paused(rig.out, true, false);
    advance(3);
    EXPECT_EQ(stops(), before) << "a 3 s pause keeps the unit";
    ao_set_paused(rig.out, false, false);
    advance(8);
    EXPECT_EQ(stops(), before) << "resuming cancels the idle stop";

    ao_set_paused(rig.out, true, false);
    advance(8);
    EXPECT_TRUE(eventually([&] { return stops() == before + 1; }));
    EXPECT_TRUE(rig.env.logged("Stopping audio unit due to idle timeout\n"));
    unsigned long starts = as::CallCount("AudioOutputUnitStart");
    ao_set_paused(rig.out, false, false);
    EXPECT_EQ(as::CallCount("AudioOutputUnitStart"), starts + 1);

    before = stops();
    ao_reset(rig.out);
    advance(5);
    ao_reset(rig.out);
    advance(5);
    EXPECT_EQ(stops(), before) << "10 s after the first reset, 5 s after the second";
    advance(2);
    EXPECT_TRUE(eventually([&] { return stops() == before + 1; }));
}

TEST(AoCoreAudio, UnpluggingTheDefaultDeviceRaisesOneHotplugEvent)
{
    CaRig rig(false);
    ASSERT_TRUE(as::SetDefaultOutputDevice(rig.device));
    rig.open(AF_FORMAT_FLOAT, "");
    ASSERT_TRUE(rig.out);
    // The notices of the rig's own device and default change are delivered
    // on the server's notification thread and may reach the output after it
    // opened: they are let through and dropped before the unplug.
    qv_sleep_ns(100000000);
    ao_query_and_reset_events(rig.out, AO_EVT_HOTPLUG);
    EXPECT_TRUE(as::RemoveDevice(rig.device));
    EXPECT_TRUE(eventually([&] { return rig.env.logged("Handling potential hotplug event...\n"); }));
    qv_sleep_ns(100000000);
    EXPECT_EQ(ao_query_and_reset_events(rig.out, AO_EVT_HOTPLUG), AO_EVT_HOTPLUG);
    EXPECT_EQ(ao_query_and_reset_events(rig.out, AO_EVT_HOTPLUG), 0);
    for (const as::DeviceInfo &d : as::Devices()) {
        if (d.uid == "BuiltInSpeakerDevice")
            as::SetDefaultOutputDevice(d.id);
    }
}

// Devices plugged in and out on another thread while the output opens and
// closes again and again: the changes reach the output from the moment its
// listeners are registered (also while its unit is still being set up), and
// none reach it after it closed.
TEST(AoCoreAudio, DeviceChangesWhileTheOutputOpensAndCloses)
{
    const std::string hotplug = "Handling potential hotplug event...\n";
    CaRig rig(false);
    std::atomic<bool> stop{false};
    std::thread plugger([&] {
        as::DeviceSpec spec = rig.spec;
        for (int n = 0; !stop; n++) {
            spec.uid = rig.spec.uid + "-plug" + std::to_string(n);
            if (AudioObjectID d = as::AddDevice(spec))
                as::RemoveDevice(d);
            qv_sleep_ns(2000000);
        }
    });
    for (int n = 0; n < 30; n++) {
        SCOPED_TRACE(n);
        rig.open();
        EXPECT_TRUE(rig.out);
        if (!rig.out)
            break;
        EXPECT_TRUE(eventually([&] { return rig.env.logged(hotplug); }));
        ao_uninit(rig.out);
        rig.out = nullptr;
    }
    stop = true;
    plugger.join();

    rig.env.logged(hotplug);  // forgets what came before
    as::DeviceSpec late_spec = rig.spec;
    late_spec.uid += "-late";
    AudioObjectID late = as::AddDevice(late_spec);
    EXPECT_NE(late, 0u);
    as::RemoveDevice(late);
    qv_sleep_ns(200000000);
    EXPECT_FALSE(rig.env.logged(hotplug));
}

std::string names(ao_device_list *list)
{
    std::string all;
    for (int n = 0; n < list->num_devices; n++)
        all += std::string(list->devices[n].name) + " (" + list->devices[n].desc + ");";
    return all;
}

TEST(AoCoreAudio, DeviceListHasOutputDevicesWithUIDs)
{
    CaRig rig(false);
    AudioObjectID mic = as::AddDevice({.uid = unique_uid("mic"), .name = "Mic", .inputChannels = 1});
    // The first device asked for its UID (the built-in output) has none.
    as::FailCall("AudioObjectGetPropertyData/uid ", kAudioHardwareUnknownPropertyError);
    ao_hotplug *hp = ao_hotplug_create(rig.env.global, AoEnv::wakeup_cb, &rig.env);
    std::string list = names(ao_hotplug_get_device_list(hp, nullptr));
    ao_hotplug_destroy(hp);
    EXPECT_EQ(list.rfind("auto (Autoselect device);", 0), 0u) << list;
    EXPECT_NE(list.find("coreaudio/" + rig.spec.uid + " (Sim Out);"), std::string::npos) << list;
    EXPECT_NE(list.find("avfoundation/" + rig.spec.uid + " (Sim Out);"), std::string::npos) << list;
    EXPECT_EQ(list.find("Mic"), std::string::npos) << list;
    // Only the first listing ("coreaudio") met the failed UID query.
    EXPECT_EQ(list.find("coreaudio/BuiltInSpeakerDevice"), std::string::npos) << list;
    EXPECT_NE(list.find("avfoundation/BuiltInSpeakerDevice"), std::string::npos) << list;
    AudioObjectID builtin = 0;
    for (const as::DeviceInfo &d : as::Devices()) {
        if (d.uid == "BuiltInSpeakerDevice")
            builtin = d.id;
    }
    EXPECT_TRUE(rig.env.logged("skipping device " + std::to_string(builtin) + ", which has no UID\n"));
    as::RemoveDevice(mic);
}

TEST(AoCoreAudio, CompressedFormatsAndExclusiveModeGoToTheExclusiveOutput)
{
    CaRig rig(false);
    rig.open(AF_FORMAT_S_AC3);
    EXPECT_TRUE(rig.env.logged("redirecting to coreaudio_exclusive\n"));
}

TEST(AoCoreAudio, PhysicalFormatOptionSwitchesAndRestores)
{
    const AudioStreamBasicDescription s16_44 = as::PCMFormat(44100, 2, 16, false, true),
                                      f48 = as::PCMFormat(48000, 2, 32, true, true);
    struct Case {
        const char *what;
        AudioStreamBasicDescription initial;
        bool fail_unit;
        UInt32 leading_inputs;
    } cases[] = {
        {"switched and restored on close", s16_44, false, 0},
        {"already in the best format", f48, false, 0},
        {"restored when opening fails later", s16_44, true, 0},
        {"an input stream listed first is passed over", s16_44, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        as::DeviceSpec spec{.uid = unique_uid("pf"), .name = "PF", .bufferFrames = kBuffer};
        spec.outputFormats = {s16_44, f48};
        spec.physicalFormat = c.initial;
        spec.physicalFormatDelayMs = 20;
        spec.leadingInputStreams = c.leading_inputs;
        CaRig rig(false, spec);
        rig.env.set("coreaudio-change-physical-format", "yes");
        if (c.fail_unit)
            as::FailCall("AudioComponentInstanceNew", kAudio_ParamError);
        rig.open();
        EXPECT_EQ(rig.out != nullptr, !c.fail_unit);
        bool unchanged = c.initial.mSampleRate == 48000;
        // Only the output stream's formats are listed.
        int listed = 0;
        bool input_seen = false, already_set = false;
        for (const LogEntry &e : rig.env.cap.entries()) {
            listed += e.text.rfind("- ", 0) == 0;
            input_seen |= e.text == "Not an output stream.\n";
            already_set |= e.text == "Requested format already set, not changing.\n";
        }
        EXPECT_EQ(listed, (int)spec.outputFormats.size());
        EXPECT_EQ(input_seen, c.leading_inputs > 0);
        EXPECT_EQ(already_set, unchanged);
        if (rig.out) {
            EXPECT_EQ(as::SharedState(spec.uid).physicalFormat.mSampleRate, 48000);
            ao_uninit(rig.out);
            rig.out = nullptr;
        }
        EXPECT_TRUE(eventually([&] { return as::SharedState(spec.uid).physicalFormat.mSampleRate == c.initial.mSampleRate; }));
        as::ClearFailures();
    }
}

}  // namespace
}  // namespace qov_test
