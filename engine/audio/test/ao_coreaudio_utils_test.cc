// The CoreAudio outputs' shared utilities against the simulated audio
// server: status reporting, stream format records and their comparison and
// choice, device latency, the physical format change, device layouts and
// the negotiation of channel maps.
#include <gtest/gtest.h>
#include <sim/audio_server.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "audio/chmap_sel.h"
#include "audio/out/ao_coreaudio_chmap.h"
#include "audio/out/ao_coreaudio_utils.h"
#include "audio/test/ao_env.h"
#include "osdep/timer.h"

namespace as = sim::audio_server;

namespace qov_test {
namespace {

// A bare output record (no driver opened) whose private record is the
// format-change sync pair.
struct CaRig {
    AoEnv env;
    ao *out = nullptr;
    coreaudio_format_sync sync = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER};
    explicit CaRig(const char *map = "stereo", int format = AF_FORMAT_FLOAT, int rate = 48000)
    {
        out = ao_alloc(false, env.global, AoEnv::wakeup_cb, &env, "null");
        out->samplerate = rate;
        out->format = format;
        qv_chmap_from_str(&out->channels, bstr0(map));
        out->priv = &sync;
    }
    ~CaRig() { ta_free(out); }
    // The texts logged since the last call.
    std::vector<std::string> texts()
    {
        std::vector<std::string> res;
        for (const LogEntry &e : env.cap.entries())
            res.push_back(e.text);
        return res;
    }
};

bool has(const std::vector<std::string> &texts, const std::string &text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

AudioStreamBasicDescription asbd_of(int format, int rate, int channels)
{
    CaRig rig("stereo", format, rate);
    qv_chmap_from_channels(&rig.out->channels, channels);
    AudioStreamBasicDescription a;
    ca_fill_asbd(rig.out, &a);
    return a;
}

qv_chmap expected_6()
{
    qv_chmap m;
    qv_chmap_from_str(&m, bstr0("fl-fr-na-na-na-na"));
    return m;
}

std::string uid(const char *what)
{
    return std::string(what) + "-" + std::to_string(getpid());
}

std::string chmap_str(const qv_chmap &m)
{
    char buf[QV_CHMAP_STR_SIZE];
    return qv_chmap_to_str_buf(buf, sizeof(buf), &m);
}

TEST(CoreAudioUtils, StatusChecksLogMessageCodeAndNumber)
{
    CaRig rig;
    EXPECT_TRUE(check_ca_st(rig.out, QV_MSGL_ERR, 0, "fine"));
    EXPECT_FALSE(check_ca_st(nullptr, QV_MSGL_ERR, kAudioHardwareUnknownPropertyError, "quiet"));
    EXPECT_TRUE(rig.env.problems().empty());
    EXPECT_FALSE(check_ca_st(rig.out, QV_MSGL_WARN, kAudioHardwareUnknownPropertyError, "no such thing"));
    EXPECT_EQ(rig.env.problems(), std::vector<std::string>{"no such thing (who[63]/2003332927)\n"});
}

TEST(CoreAudioUtils, FilledRecordsMatchTheEngineFormats)
{
    struct Case {
        int format;
        uint32_t id, flags, bits, bytes_per_frame;
    } cases[] = {
        {AF_FORMAT_FLOAT, kAudioFormatLinearPCM, 1 | 8, 32, 8},
        {AF_FORMAT_S16, kAudioFormatLinearPCM, 4 | 8, 16, 4},
        {AF_FORMAT_U8, kAudioFormatLinearPCM, 8, 8, 2},
        {AF_FORMAT_FLOATP, kAudioFormatLinearPCM, 1 | 8 | 32, 32, 4},
        {AF_FORMAT_S_AC3, kAudioFormat60958AC3, 4 | 8, 16, 4},
    };
    for (const Case &c : cases) {
        AudioStreamBasicDescription a = asbd_of(c.format, 48000, 2);
        EXPECT_EQ(a.mFormatID, c.id) << af_fmt_to_str(c.format);
        EXPECT_EQ(a.mFormatFlags, c.flags) << af_fmt_to_str(c.format);
        EXPECT_EQ(a.mBitsPerChannel, c.bits) << af_fmt_to_str(c.format);
        EXPECT_EQ(a.mBytesPerFrame, c.bytes_per_frame) << af_fmt_to_str(c.format);
        EXPECT_EQ(a.mBytesPerPacket, c.bytes_per_frame);
        EXPECT_EQ(a.mFramesPerPacket, 1u);
        EXPECT_EQ(a.mSampleRate, 48000);
        // Back to the engine format: S/PDIF formats all read as spdif-ac3.
        EXPECT_EQ(ca_asbd_to_qv_format(&a), c.format) << af_fmt_to_str(c.format);
    }
    AudioStreamBasicDescription s24 = as::PCMFormat(48000, 2, 24, false, true);
    EXPECT_EQ(ca_asbd_to_qv_format(&s24), 0);
    AudioStreamBasicDescription f48 = as::PCMFormat(48000.0, 2, 32, true, true);
    EXPECT_EQ(ca_asbd_to_qv_format(&f48), AF_FORMAT_FLOAT);
}

TEST(CoreAudioUtils, EqualityTreatsCompressedIdsAsOne)
{
    AudioStreamBasicDescription cac3 = asbd_of(AF_FORMAT_S_AC3, 48000, 2), ac3 = cac3, iac3 = cac3;
    ac3.mFormatID = kAudioFormatAC3;
    iac3.mFormatID = AUDIO_FOURCC('I', 'A', 'C', '3');
    iac3.mChannelsPerFrame = 6;  // compressed records need not agree on channels
    EXPECT_TRUE(ca_asbd_equals(&cac3, &ac3));
    EXPECT_TRUE(ca_asbd_equals(&cac3, &iac3));
    AudioStreamBasicDescription f = asbd_of(AF_FORMAT_FLOAT, 48000, 2), other = f;
    struct Change {
        const char *what;
        void (*apply)(AudioStreamBasicDescription &);
    } changes[] = {
        {"rate", [](AudioStreamBasicDescription &a) { a.mSampleRate = 44100; }},
        {"channels", [](AudioStreamBasicDescription &a) { a.mChannelsPerFrame = 1; }},
        {"big endian", [](AudioStreamBasicDescription &a) { a.mFormatFlags |= kAudioFormatFlagIsBigEndian; }},
        {"bits", [](AudioStreamBasicDescription &a) { a.mBitsPerChannel = 16; }},
        {"id", [](AudioStreamBasicDescription &a) { a.mFormatID = kAudioFormat60958AC3; }},
    };
    EXPECT_TRUE(ca_asbd_equals(&f, &other));
    for (const Change &c : changes) {
        other = f;
        c.apply(other);
        EXPECT_FALSE(ca_asbd_equals(&f, &other)) << c.what;
    }
    other = f;
    other.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;  // not among the compared flags
    EXPECT_TRUE(ca_asbd_equals(&f, &other));
}

TEST(CoreAudioUtils, BetterFormatsAreCloserFromAboveOrHigherBelow)
{
    struct Case {
        double old_rate, new_rate;
        uint32_t old_bits, new_bits, old_ch, new_ch;
        bool better;
    } cases[] = {
        {44100, 96000, 32, 32, 2, 2, true},   // old below wanted
        {96000, 48000, 32, 32, 2, 2, true},   // closer from above
        {48000, 44100, 32, 32, 2, 2, false},  // new below wanted
        {32000, 44100, 32, 32, 2, 2, true},   // both below, new higher
        {44100, 32000, 32, 32, 2, 2, false},
        {48000, 48000, 16, 32, 2, 2, true},
        {48000, 48000, 32, 16, 2, 2, false},
        {48000, 48000, 32, 32, 8, 2, true},
        {48000, 48000, 32, 32, 2, 1, false},
    };
    AudioStreamBasicDescription wanted = asbd_of(AF_FORMAT_FLOAT, 48000, 2);
    for (const Case &c : cases) {
        AudioStreamBasicDescription o = wanted, n = wanted;
        o.mSampleRate = c.old_rate, n.mSampleRate = c.new_rate;
        o.mBitsPerChannel = c.old_bits, n.mBitsPerChannel = c.new_bits;
        o.mChannelsPerFrame = c.old_ch, n.mChannelsPerFrame = c.new_ch;
        EXPECT_EQ(ca_asbd_is_better(&wanted, &o, &n), c.better) << c.old_rate << " -> " << c.new_rate;
    }
    AudioStreamBasicDescription o = wanted, n = wanted;
    n.mChannelsPerFrame = 65;
    EXPECT_FALSE(ca_asbd_is_better(&wanted, &o, &n));
    o.mChannelsPerFrame = 65, n.mChannelsPerFrame = 2;
    EXPECT_TRUE(ca_asbd_is_better(&wanted, &o, &n));
    o = wanted, n = wanted;
    n.mFormatID = kAudioFormat60958AC3;
    EXPECT_FALSE(ca_asbd_is_better(&wanted, &o, &n));
    EXPECT_TRUE(ca_asbd_is_better(&wanted, &n, &o));
}

TEST(CoreAudioUtils, DeviceLatencySumsItsFramesAtTheDeviceRate)
{
    as::DeviceSpec spec{.uid = uid("lat"), .name = "Lat", .outputChannels = 2, .sampleRate = 44100, .bufferFrames = 441};
    spec.latencyFrames = 441;
    spec.safetyOffsetFrames = 882;
    AudioObjectID dev = as::AddDevice(spec);
    CaRig rig;  // 48 kHz output on a 44.1 kHz device
    EXPECT_EQ(ca_get_device_latency_ns(rig.out, dev), 40000000);
    std::vector<std::string> texts = rig.texts();
    EXPECT_TRUE(has(texts, "Latency property saft: 882 frames\n"));
    EXPECT_TRUE(has(texts, "Device sample rate: 44100.000000\n"));
    as::FailCall("AudioObjectGetPropertyData/saft", kAudioHardwareUnknownPropertyError);
    as::FailCall("AudioObjectGetPropertyData/nsrt", kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(ca_get_device_latency_ns(rig.out, dev), 882 * 1000000000LL / 48000);
    std::vector<std::string> problems = rig.env.problems();
    EXPECT_EQ(problems.size(), 2u);
    as::RemoveDevice(dev);
}

// The callbacks' end time: now + latency + the stamp's distance to now (none
// for a past stamp) + the frames, against the same sum from its parts.
TEST(CoreAudioUtils, RenderEndTimeAddsTheStampsDistanceTheLatencyAndTheFrames)
{
    CaRig rig;  // 48 kHz
    const int64_t latency = 3000000, frames_ns = 512 * 1000000000LL / 48000;
    for (int64_t ahead : {INT64_C(20000000), INT64_C(0), INT64_C(-20000000)}) {
        SCOPED_TRACE(ahead);
        AudioTimeStamp ts = {};
        ts.mHostTime = AudioConvertNanosToHostTime(AudioConvertHostTimeToNanos(AudioGetCurrentHostTime()) + ahead);
        ts.mFlags = kAudioTimeStampHostTimeValid;
        int64_t before = qv_time_ns() + latency + ca_get_latency(&ts) + frames_ns;
        int64_t end = ca_render_end_ns(rig.out, &ts, latency, 512);
        int64_t after = qv_time_ns() + latency + ca_get_latency(&ts) + frames_ns;
        // A future stamp gives the same sum at any moment, a past one grows
        // with now; the margin covers rounding and a slow machine.
        EXPECT_GE(end, std::min(before, after) - 2000000);
        EXPECT_LE(end, std::max(before, after) + 2000000);
    }
}

TEST(CoreAudioUtils, PhysicalFormatChangeWaitsForTheDeviceOrRestoresAfterTwoSeconds)
{
    const AudioStreamBasicDescription s16 = as::PCMFormat(48000, 2, 16, false, true),
                                      s16_44 = as::PCMFormat(44100, 2, 16, false, true);
    struct Case {
        int delay_ms;
        bool ok;
    } cases[] = {{100, true}, {-1, false}};
    for (const Case &c : cases) {
        as::DeviceSpec spec{.uid = uid("pfmt") + std::to_string(c.delay_ms), .name = "P"};
        spec.outputFormats = {s16, s16_44};
        spec.physicalFormatDelayMs = c.delay_ms;
        AudioObjectID dev = as::AddDevice(spec);
        AudioStreamID stream = 0;
        ASSERT_EQ(ca_get(dev, kAudioObjectPropertyScopeOutput, kAudioDevicePropertyStreams, sizeof(stream), &stream), 0);
        CaRig rig;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ca_change_physical_format_sync(rig.out, stream, s16_44), c.ok);
        auto took = std::chrono::steady_clock::now() - start;
        if (c.ok) {
            // Answered when the device changed, not at the end of the wait.
            EXPECT_GE(took, std::chrono::milliseconds(100));
            EXPECT_FALSE(has(rig.texts(), "reached timeout\n"));
        } else {
            EXPECT_GE(took, std::chrono::milliseconds(1990));
            std::vector<std::string> texts = rig.texts();
            EXPECT_TRUE(has(texts, "reached timeout\n"));
            EXPECT_TRUE(has(texts, "changing physical format failed\n"));
        }
        AudioStreamBasicDescription now{};
        ca_get(stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat, sizeof(now), &now);
        EXPECT_TRUE(ca_asbd_equals(&now, c.ok ? &s16_44 : &s16));
        as::RemoveDevice(dev);
    }
}

TEST(CoreAudioLayouts, LabelsAndSpeakersTranslateBothWays)
{
    struct Case {
        AudioChannelLabel label;
        const char *speaker;
    } cases[] = {{1, "fl"}, {2, "fr"}, {4, "lfe"}, {10, "sl"}, {33, "sdl"}, {60, "tsl"}, {57, "bfl"}, {301, "dl"},
                 {0xFFFFFFFF, "na"}};
    for (const Case &c : cases) {
        qv_chmap m;
        ASSERT_TRUE(qv_chmap_from_str(&m, bstr0(c.speaker)));
        EXPECT_EQ(ca_label_to_qv_speaker_id(c.label), m.speaker[0]) << c.label;
        EXPECT_EQ(qv_speaker_id_to_ca_label(m.speaker[0]), c.label) << c.speaker;
    }
    EXPECT_EQ(ca_label_to_qv_speaker_id(400), -1);  // a discrete channel label
    EXPECT_EQ(qv_speaker_id_to_ca_label(20), 0xFFFFFFFFu);
}

TEST(CoreAudioLayouts, OutputLayoutsUseAStandardTagWhenOneMatches)
{
    struct Case {
        const char *map;
        uint32_t tag;
    } cases[] = {
        {"stereo", (101u << 16) | 2},
        {"fc", (100u << 16) | 1},
        {"fl-fr-fc-lfe-bl-br", (121u << 16) | 6},
        {"fr-fl", 0},  // no standard tag has them in this order
    };
    for (const Case &c : cases) {
        CaRig rig(c.map);
        size_t size = 0;
        AudioChannelLayout *l = ca_get_acl(rig.out, &size);
        EXPECT_EQ(size, 12 + 20 * (size_t)rig.out->channels.num) << c.map;
        EXPECT_EQ(l->mChannelLayoutTag, c.tag) << c.map;
        EXPECT_EQ(l->mNumberChannelDescriptions, c.tag ? 0u : rig.out->channels.num) << c.map;
    }
}

TEST(CoreAudioLayouts, DeviceLayoutsNegotiateTheMap)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> layout;
        uint32_t pair[2];
        const char *requested, *result;
    } cases[] = {
        {"7.1 labelled with direct surrounds", {1, 2, 3, 4, 5, 6, 33, 34}, {1, 2}, "7.1", "fl-fr-fc-lfe-sl-sr-bl-br"},
        {"5.1 device, 7.1 asked", {1, 2, 3, 4, 5, 6}, {1, 2}, "7.1", "5.1"},
        {"discrete labels are skipped", {1, 2, 400}, {1, 2}, "5.1", "stereo"},
        {"no layout", {}, {1, 2}, "mono", "mono"},
        {"stereo pair on channels 3 and 4", {}, {3, 4}, "stereo", "stereo"},
    };
    for (const Case &c : cases) {
        as::DeviceSpec spec{.uid = uid("neg"), .name = "Neg", .outputChannels = 8};
        spec.preferredLayout = c.layout;
        spec.preferredStereo[0] = c.pair[0];
        spec.preferredStereo[1] = c.pair[1];
        AudioObjectID dev = as::AddDevice(spec);
        CaRig rig(c.requested);
        EXPECT_TRUE(ca_init_chmap(rig.out, dev)) << c.what;
        qv_chmap expected;
        qv_chmap_from_str(&expected, bstr0(c.result));
        EXPECT_TRUE(qv_chmap_equals_reordered(&rig.out->channels, &expected))
            << c.what << ": " << chmap_str(rig.out->channels);
        if (c.layout.size() == 3) {
            EXPECT_TRUE(rig.env.logged("channel label=400 unusable to build channel bitmap, skipping layout\n"));
        }
        as::RemoveDevice(dev);
    }
}

TEST(CoreAudioLayouts, ActiveMapFallsBackToStereoAndUnknownPositions)
{
    AudioObjectID dev = as::AddDevice({.uid = uid("act"), .name = "Act", .outputChannels = 6});
    CaRig rig;
    struct Case {
        int channels;
        const char *map;
    } cases[] = {{2, "fl-fr"}, {6, "fl-fr-na-na-na-na"}, {1, "fc"}};
    for (const Case &c : cases) {
        qv_chmap m, expected;
        ca_get_active_chmap(rig.out, dev, c.channels, &m);
        ASSERT_TRUE(qv_chmap_from_str(&expected, bstr0(c.map)));
        EXPECT_TRUE(qv_chmap_equals(&m, &expected)) << c.channels << ": " << chmap_str(m);
    }
    EXPECT_TRUE(rig.env.logged("mismatching channels - falling back to " + chmap_str(expected_6()) + "\n"));
    as::RemoveDevice(dev);
}

}  // namespace
}  // namespace qov_test
