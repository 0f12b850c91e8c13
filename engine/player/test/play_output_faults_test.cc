// Playback through the client interface while the simulated system fails
// under it: audio outputs that ask to be reopened (the exclusive output's
// device changing format, the AVFoundation output losing a buffer), and a
// video decoder too slow for its stream, dropping frames at the decoder.
#include <gtest/gtest.h>
#include <sim/audio_server.h>
#include <sim/videotoolbox.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "audio/out/ao_coreaudio_utils.h"
#include "osdep/timer.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "video/decode/vd_lavc.h"

namespace as = sim::audio_server;
using namespace qov_client_test;

namespace {

// 4 s of 30 fps video with B-frames that nothing refers to and a tone.
std::string clip_30fps(const std::string &dir)
{
    return qov_play_test::clip(dir, "f.mkv",
                               "-f lavfi -i testsrc2=size=160x96:rate=30:duration=4 -f lavfi -i "
                               "sine=frequency=440:duration=4:sample_rate=48000 -ac 2 -c:v libx264 -preset ultrafast "
                               "-bf 3 -x264-params b-pyramid=none -g 30 -c:a aac -shortest");
}

struct Played {
    std::string log;
    int reason = -1;
};

// Plays the file with the options; `during` runs once playback started and
// is then polled every 50 ms until the file ends (at most 30 s).
Played play(const std::string &file, const std::vector<std::pair<std::string, std::string>> &opts,
            const std::function<void(qov_handle *)> &during)
{
    Played res;
    Player p(false);
    for (const auto &o : opts)
        EXPECT_EQ(qov_set_option_string(p.h, o.first.c_str(), o.second.c_str()), 0) << o.first;
    EXPECT_EQ(qov_initialize(p.h), 0);
    qov_request_log_messages(p.h, "v");
    const char *args[] = {"loadfile", file.c_str(), nullptr};
    EXPECT_EQ(qov_command(p.h, args), 0);
    bool started = false;
    int64_t deadline = qv_time_ns() + 30 * 1000000000LL;
    while (res.reason < 0 && qv_time_ns() < deadline) {
        qov_event *ev = qov_wait_event(p.h, 0.05);
        if (ev->event_id == QOV_EVENT_LOG_MESSAGE) {
            auto *m = (qov_event_log_message *)ev->data;
            res.log += std::string("[") + m->prefix + "] " + m->text;
        } else if (ev->event_id == QOV_EVENT_PLAYBACK_RESTART) {
            started = true;
        } else if (ev->event_id == QOV_EVENT_END_FILE) {
            res.reason = ((qov_event_end_file *)ev->data)->reason;
        }
        if (started && during)
            during(p.h);
    }
    return res;
}

// After the output's message the output was opened again, audio started
// again and the file played to its end.
void expect_reopened(const Played &r, const char *message, const std::string &driver)
{
    EXPECT_EQ(r.reason, QOV_END_FILE_REASON_EOF) << r.log;
    size_t at = r.log.find(message);
    ASSERT_NE(at, std::string::npos) << r.log;
    size_t reopened = r.log.find("AO: [" + driver + "]", at);
    ASSERT_NE(reopened, std::string::npos) << r.log;
    EXPECT_NE(r.log.find("starting audio playback", reopened), std::string::npos) << r.log;
}

std::string unique_uid()
{
    return "reload-" + std::to_string(getpid()) + "-" + std::to_string(qv_time_ns());
}

TEST(PlayOutputFaults, ExclusiveOutputReopensAfterTheDeviceFormatChanged)
{
    qov_test::TempDir dir;
    std::string file = clip_30fps(dir.path);
    ASSERT_FALSE(file.empty());
    as::DeviceSpec spec = {.uid = unique_uid(), .name = "Exclusive", .outputChannels = 2};
    AudioStreamBasicDescription at48 = as::PCMFormat(48000, 2, 16, false, true);
    AudioStreamBasicDescription at44 = as::PCMFormat(44100, 2, 16, false, true);
    spec.outputFormats = {at48, at44};
    AudioObjectID device = as::AddDevice(spec);
    ASSERT_NE(device, 0u);
    AudioStreamID stream = 0;
    ASSERT_EQ(ca_get(device, kAudioObjectPropertyScopeOutput, kAudioDevicePropertyStreams, sizeof(stream), &stream), 0);
    bool changed = false;
    Played r = play(file, {{"vo", "null"}, {"ao", "coreaudio_exclusive"}, {"audio-device", "coreaudio_exclusive/" + spec.uid}},
                    [&](qov_handle *) {
                        if (changed)
                            return;
                        // Another client switches the device to 44.1 kHz.
                        changed = true;
                        AudioStreamBasicDescription f = at44;
                        ca_set(stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat, sizeof(f), &f);
                        qv_sleep_ns(100000000);
                        as::PostDeviceChanged(device);
                    });
    as::RemoveDevice(device);
    EXPECT_EQ(qov_play_test::count_lines_with(r.log, "Stream format changed! Reloading."), 1) << r.log;
    expect_reopened(r, "Stream format changed! Reloading.", "coreaudio_exclusive");
}

TEST(PlayOutputFaults, AVFoundationOutputReopensAfterABufferFailure)
{
    qov_test::TempDir dir;
    std::string file = clip_30fps(dir.path);
    ASSERT_FALSE(file.empty());
    bool asked = false;
    Played r = play(file, {{"vo", "null"}, {"ao", "avfoundation"}}, [&](qov_handle *) {
        if (!asked) {
            asked = true;
            qrb_cm_fail_next_block_buffers(1);
        }
    });
    qrb_cm_fail_next_block_buffers(0);
    expect_reopened(r, "failed to create block buffer", "avfoundation");
}

TEST(PlayOutputFaults, SlowDecoderDropsFramesAtTheDecoder)
{
    qov_test::TempDir dir;
    std::string file = clip_30fps(dir.path);
    ASSERT_FALSE(file.empty());
    // 60 ms per picture: at most 17 of the stream's 30 frames per second.
    struct SlowDecoder {
        SlowDecoder() { vd_lavc_test_picture_delay_ns = 60000000; }
        ~SlowDecoder() { vd_lavc_test_picture_delay_ns = 0; }
    } slow;
    struct Case {
        const char *framedrop;
        bool drops;
    } cases[] = {{"decoder", true}, {"decoder+vo", true}, {"vo", false}, {"no", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.framedrop);
        int64_t most = 0;
        Played r = play(file, {{"vo", "null"}, {"ao", "null"}, {"framedrop", c.framedrop}}, [&](qov_handle *h) {
            int64_t n = 0;
            if (qov_get_property(h, "decoder-frame-drop-count", QOV_FORMAT_INT64, &n) == 0 && n > most)
                most = n;
        });
        EXPECT_EQ(r.reason, QOV_END_FILE_REASON_EOF) << r.log;
        if (c.drops)
            EXPECT_GT(most, 0) << r.log;
        else
            EXPECT_EQ(most, 0);
    }
}

} // namespace
