// The "coreaudio_exclusive" output on the simulated audio server: AC-3 made
// by the ffmpeg tool passed through as the bytes of ffmpeg's own S/PDIF
// muxer, on a device with a compressed format and, with "spdif-hack", as
// 16-bit words in floats on a PCM-only device; hog mode, mixing and the
// physical format as a second process sees them, during and after use and
// after an open that failed at each later step; one reload for many format
// notices; and an IO buffer that is not a whole number of frames.
#include <gtest/gtest.h>
#include <sim/audio_server.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "audio/out/ao_coreaudio_utils.h"
#include "audio/test/ao_env.h"
#include "audio/test/port_fixture.h"
#include "audio/test/recorded_output.h"
#include "test/support/process.h"

namespace as = sim::audio_server;

namespace qov_test {
namespace {

const AudioStreamBasicDescription s16 = as::PCMFormat(48000, 2, 16, false, true);

AudioStreamBasicDescription ac3_format()
{
    AudioStreamBasicDescription f = s16;
    f.mFormatID = kAudioFormat60958AC3;
    return f;
}

std::string unique_uid()
{
    static int n = 0;
    return "excl-" + std::to_string(getpid()) + "-" + std::to_string(n++);
}

// What a second process sees of a device.
std::string seen_elsewhere(const std::string &uid)
{
    ProcessResult r = run_process({test_program("engine_ca_device_state"), uid});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string state(pid_t hog, int mixing, const char *format)
{
    return "hog=" + std::to_string(hog) + " mixing=" + std::to_string(mixing) + " format=" + format + "\n";
}

struct Spdif {
    TempDir tmp{"qov-ca-excl"};
    std::string bytes;
    Spdif()
    {
        std::string ac3 = tmp.path + "/tone.ac3", spdif = tmp.path + "/tone.spdif";
        ProcessResult r = qrb_test::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t):s=48000:d=0.5",
                                            "-c:a", "ac3", "-ar", "48000", "-ac", "2", ac3});
        EXPECT_EQ(r.status, 0) << r.err;
        r = qrb_test::ffmpeg({"-i", ac3, "-c:a", "copy", "-f", "spdif", spdif});
        EXPECT_EQ(r.status, 0) << r.err;
        bytes = qrb_test::read_file(spdif);
    }
};

Spdif &spdif()
{
    static Spdif s;
    return s;
}

struct ExclusiveRig {
    AoEnv env;
    as::DeviceSpec spec;
    AudioObjectID device = 0;
    ao *out = nullptr;
    explicit ExclusiveRig(bool compressed = true)
    {
        spec = {.uid = unique_uid(), .name = "Exclusive", .bufferFrames = 512};
        spec.outputFormats = compressed ? std::vector{s16, ac3_format()} : std::vector{s16};
        spec.physicalFormatDelayMs = 10;
        device = as::AddDevice(spec);
        EXPECT_NE(device, 0u);
    }
    void open(int format = AF_FORMAT_S_AC3)
    {
        out = ao_init(false, env.global, AoEnv::wakeup_cb, &env, nullptr, 0, 48000, format, chmap_of("stereo"),
                      spec.uid.c_str(), "coreaudio_exclusive");
    }
    void close()
    {
        if (out)
            ao_uninit(out);
        out = nullptr;
    }
    ~ExclusiveRig()
    {
        close();
        as::RemoveDevice(device);
        as::ClearFailures();
    }
    std::vector<uint8_t> recorded() const { return as::RecordedOutput(device); }
};

// Plays S/PDIF bytes (16-bit stereo frames) to the end.
void play_spdif(ao *out, const std::string &bytes)
{
    Feeder feed(out);
    const size_t frame_bytes = 4, chunk = 4096;
    size_t frames = bytes.size() / frame_bytes;
    for (size_t pos = 0; pos < frames; pos += chunk) {
        int n = (int)std::min(chunk, frames - pos);
        feed.push(qv_make_frame(QV_FRAME_AUDIO, audio_frame(AF_FORMAT_S_AC3, "stereo", 48000,
                                                           (const float *)(bytes.data() + pos * frame_bytes), n)));
    }
    feed.eof();
    ao_start(out);
    EXPECT_TRUE(eventually([&] {
        feed.run();
        return feed.frames.empty() && !ao_is_playing(out);
    }));
}


std::vector<int16_t> words(const void *data, size_t bytes)
{
    std::vector<int16_t> w(bytes / 2);
    memcpy(w.data(), data, w.size() * 2);
    return w;
}

TEST(AoCoreAudioExclusive, Ac3PassesThroughAsTheSpdifMuxersBytesWhileTheDeviceIsHogged)
{
    const std::string &bytes = spdif().bytes;
    ASSERT_GT(bytes.size(), 10000u);
    ExclusiveRig rig;
    rig.open();
    ASSERT_TRUE(rig.out);
    EXPECT_EQ(rig.out->format, AF_FORMAT_S_AC3);
    EXPECT_EQ(seen_elsewhere(rig.spec.uid), state(getpid(), 0, "cac3"));
    play_spdif(rig.out, bytes);
    std::vector<uint8_t> got = rig.recorded();
    EXPECT_TRUE(silence_around(words(got.data(), got.size()), words(bytes.data(), bytes.size())));
    rig.close();
    EXPECT_EQ(seen_elsewhere(rig.spec.uid), state(-1, 1, "lpcm"));
}

TEST(AoCoreAudioExclusive, SpdifHackCarriesTheWordsAsFloatsOnAPcmDevice)
{
    const std::string &bytes = spdif().bytes;
    ExclusiveRig rig(false);
    rig.env.set("coreaudio-spdif-hack", "yes");
    rig.open();
    ASSERT_TRUE(rig.out);
    EXPECT_EQ(rig.out->format, AF_FORMAT_S_AC3);
    EXPECT_TRUE(rig.env.logged("Using spdif passthrough hack. This could produce noise.\n"));
    play_spdif(rig.out, bytes);
    std::vector<uint8_t> got = rig.recorded();
    std::vector<float> floats(got.size() / 4);
    memcpy(floats.data(), got.data(), floats.size() * 4);
    std::vector<int16_t> back(floats.size());
    for (size_t n = 0; n < floats.size(); n++) {
        float v = floats[n] * 32768.0f;
        ASSERT_EQ(v, (float)(int16_t)v) << n;  // every float is a word / 32768 exactly
        back[n] = (int16_t)v;
    }
    EXPECT_TRUE(silence_around(back, words(bytes.data(), bytes.size())));
}

TEST(AoCoreAudioExclusive, AFailedOpenLeavesTheDeviceAsItWas)
{
    const char *steps[] = {
        "AudioObjectGetPropertyData/sfmt",       // the virtual format, after the physical change
        "AudioObjectAddPropertyListener/diff",   // the format watch
        "AudioDeviceCreateIOProcID",             // the IO procedure
    };
    for (const char *step : steps) {
        SCOPED_TRACE(step);
        ExclusiveRig rig;
        as::FailCall(step, kAudioHardwareUnspecifiedError);
        rig.open();
        EXPECT_FALSE(rig.out);
        EXPECT_EQ(seen_elsewhere(rig.spec.uid), state(-1, 1, "lpcm"));
    }
}

TEST(AoCoreAudioExclusive, ManyFormatNoticesRequestOneReload)
{
    ExclusiveRig rig;
    rig.open();
    ASSERT_TRUE(rig.out);
    AudioStreamID stream = 0;
    ASSERT_EQ(ca_get(rig.device, kAudioObjectPropertyScopeOutput, kAudioDevicePropertyStreams, sizeof(stream), &stream),
              0);
    // Another client switches the stream back to PCM; the device tells of it twice.
    AudioStreamBasicDescription pcm = s16;
    ASSERT_EQ(ca_set(stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat, sizeof(pcm), &pcm), 0);
    ASSERT_TRUE(eventually([&] { return as::SharedState(rig.spec.uid).physicalFormat.mFormatID == kAudioFormatLinearPCM; }));
    ASSERT_TRUE(as::PostDeviceChanged(rig.device));
    ASSERT_TRUE(as::PostDeviceChanged(rig.device));
    EXPECT_TRUE(eventually([&] { return ao_query_and_reset_events(rig.out, AO_EVT_RELOAD) == AO_EVT_RELOAD; }));
    qv_sleep_ns(100000000);
    EXPECT_EQ(ao_query_and_reset_events(rig.out, AO_EVT_RELOAD), 0);
    int reloads = 0;
    for (const LogEntry &e : rig.env.cap.entries())
        reloads += e.text == "Stream format changed! Reloading.\n";
    EXPECT_EQ(reloads, 1);
}

TEST(AoCoreAudioExclusive, AnUnalignedBufferIsRefused)
{
    ExclusiveRig rig;
    rig.open();
    ASSERT_TRUE(rig.out);
    ASSERT_TRUE(as::SetDeliveryFault(rig.device, 0, 1022));  // not a multiple of 4 bytes
    ao_start(rig.out);
    EXPECT_TRUE(eventually([&] {
        for (const as::DeviceInfo &d : as::Devices()) {
            if (d.id == rig.device)
                return d.lastIOStatus == kAudioHardwareUnspecifiedError;
        }
        return false;
    }));
    EXPECT_TRUE(rig.env.logged("Unsupported unaligned read of 1022 bytes.\n"));
}

}  // namespace
}  // namespace qov_test
