// Playback through the client interface while the simulated system fails
// under it: audio outputs that ask to be reopened (the exclusive output's
// device changing format, the AVFoundation output losing a buffer), and a
// video decoder too slow for its stream, dropping frames at the decoder, and
// VideoToolbox frames the output conversion cannot copy to memory, after
// which the decoder goes on in software.
#include <gtest/gtest.h>
#include <sim/audio_server.h>
#include <sim/corevideo.h>
#include <sim/videotoolbox.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "audio/out/ao_coreaudio_utils.h"
#include "filters/hwdec_devices.h"
#include "osdep/timer.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/sw_render_target.h"
#include "qov/render.h"
#include "video/decode/vd_lavc.h"
#include "video/out/opengl/test/vt_interop_env.h"
#include "video/out/render_context.h"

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

// What a "sw" render context client saw of a file: the log, the frames it
// drew after `marker` appeared in the log (all frames without a marker), the
// last decoding method reported while the file played, and how it ended.
struct Rendered {
    std::string log;
    int frames_after_marker = 0;
    std::string hwdec_current;
    int reason = -1;
};

// Plays the file with hwdec=videotoolbox into a "sw" render context whose
// device registry holds the VideoToolbox device: the decoder decodes on the
// device, and the output, which takes software formats only, has the
// converter download every frame. The test puts the registry into the
// context: the outputs that come with one (the OpenGL renderers, whose
// interop registers the device) draw VideoToolbox frames without a download.
Rendered render_vt_to_sw(const std::string &file, const char *marker)
{
    Rendered res;
    // Outlives the interop, which takes its device out when it goes.
    struct Registry {
        qv_hwdec_devices *devs = hwdec_devices_create();
        ~Registry() { hwdec_devices_destroy(devs); }
    } registry;
    qov_test::VtInteropEnv interop(registry.devs);
    EXPECT_TRUE(interop.loaded());
    Player p(false);
    for (const char *o : {"vo=libqov", "hwdec=videotoolbox", "ao=null", "framedrop=no"}) {
        std::string kv = o;
        size_t eq = kv.find('=');
        EXPECT_EQ(qov_set_option_string(p.h, kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str()), 0) << o;
    }
    EXPECT_EQ(qov_initialize(p.h), 0);
    qov_request_log_messages(p.h, "v");
    qov_observe_property(p.h, 0, "hwdec-current", QOV_FORMAT_STRING);
    qov_render_context *rc = nullptr;
    qov_render_param params[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)QOV_RENDER_API_TYPE_SW},
                                 {QOV_RENDER_PARAM_INVALID, nullptr}};
    EXPECT_EQ(qov_render_context_create(&rc, p.h, params), 0);
    if (!rc)
        return res;
    rc->hwdec_devs = registry.devs;  // before the output opens: it hands the registry to the decoder
    std::atomic<bool> updated{false};
    qov_render_context_set_update_callback(rc, [](void *u) { *(std::atomic<bool> *)u = true; }, &updated);
    const char *load[] = {"loadfile", file.c_str(), nullptr};
    EXPECT_EQ(qov_command(p.h, load), 0);
    SwRenderTarget target(64, 48);
    bool marked = !marker;
    for (int64_t end = qv_time_ns() + 30 * 1000000000LL; res.reason < 0 && qv_time_ns() < end;) {
        if (updated.exchange(false) && (qov_render_context_update(rc) & QOV_RENDER_UPDATE_FRAME)) {
            EXPECT_EQ(qov_render_context_render(rc, target.params), 0);
            res.frames_after_marker += marked;
        }
        for (qov_event *ev = qov_wait_event(p.h, 0); ev->event_id != QOV_EVENT_NONE; ev = qov_wait_event(p.h, 0)) {
            if (ev->event_id == QOV_EVENT_LOG_MESSAGE) {
                auto *m = (qov_event_log_message *)ev->data;
                res.log += std::string("[") + m->prefix + "] " + m->text;
                marked |= marker && strstr(m->text, marker);
            } else if (ev->event_id == QOV_EVENT_END_FILE) {
                res.reason = ((qov_event_end_file *)ev->data)->reason;
            } else if (ev->event_id == QOV_EVENT_PROPERTY_CHANGE) {
                auto *prop = (qov_event_property *)ev->data;
                if (prop->format == QOV_FORMAT_STRING)
                    res.hwdec_current = *(char **)prop->data;
            }
        }
        usleep(2000);
    }
    qov_render_context_set_update_callback(rc, nullptr, nullptr);
    qov_render_context_free(rc);
    return res;
}

TEST(PlayOutputFaults, FailedDownloadOfHardwareFramesFallsBackToSoftwareDecoding)
{
    qov_test::TempDir dir;
    std::string file = qov_play_test::clip(
        dir.path, "v.mkv", "-f lavfi -i testsrc2=size=160x96:rate=30:duration=6 -c:v libx264 -preset ultrafast -g 30");
    ASSERT_FALSE(file.empty());
    const char *fallback = "Attempting next decoding method after failure of h264-videotoolbox.";
    {
        SCOPED_TRACE("downloads work");
        Rendered r = render_vt_to_sw(file, nullptr);
        EXPECT_EQ(r.reason, QOV_END_FILE_REASON_EOF) << r.log;
        EXPECT_NE(r.log.find("HW-downloading from videotoolbox"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find(fallback), std::string::npos) << r.log;
        EXPECT_EQ(r.hwdec_current, "videotoolbox");
        EXPECT_GT(r.frames_after_marker, 120);
    }
    {
        SCOPED_TRACE("the first download fails");
        qrb_cv_fail_next_read_only_locks(1);
        Rendered r = render_vt_to_sw(file, fallback);
        qrb_cv_fail_next_read_only_locks(0);
        EXPECT_EQ(r.reason, QOV_END_FILE_REASON_EOF) << r.log;
        size_t failed = r.log.find("Could not copy hardware frame to CPU memory.");
        ASSERT_NE(failed, std::string::npos) << r.log;
        size_t at = r.log.find(fallback, failed);
        ASSERT_NE(at, std::string::npos) << r.log;
        EXPECT_NE(r.log.find("Using software decoding.", at), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("Could not initialize video chain."), std::string::npos) << r.log;
        EXPECT_EQ(r.hwdec_current, "no");
        // The picture goes on from the software decoder. The frames decoded
        // ahead on the device are lost with it, so it goes on from a later
        // keyframe: still a third of the file's 180 frames are drawn after.
        EXPECT_GT(r.frames_after_marker, 60) << r.log;
    }
}

} // namespace
