// Opening the audio output: the layout it is opened with and how the "AO:"
// line names it, the music role, the window title sent as it opens, and a
// format change within the stream (the audio queued for the old output is
// heard, the output is reused when gapless audio asks for it); an output
// that ran dry while its input stalled plays on once the input is back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "audio/out/ao.h"
#include "player/client.h"
#include "player/core.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// The "AO:" line of the output.
std::string ao_line(const std::string &all)
{
    size_t pos = all.find("AO: [");
    return pos == std::string::npos ? "" : all.substr(pos, all.find('\n', pos) - pos);
}

TEST(PlayAudioOutput, LayoutFromTheChannelsOptionAndItsName)
{
    qov_test::TempDir dir;
    std::string stereo = clip(dir.path, "s.wav", "-f lavfi -i sine=duration=1:sample_rate=48000 -ac 2 -c:a pcm_s16le");
    std::string mono = clip(dir.path, "m.flac", "-f lavfi -i sine=duration=1:sample_rate=44100 -ac 1 -c:a flac");
    ASSERT_FALSE(stereo.empty());
    ASSERT_FALSE(mono.empty());
    struct Case {
        std::string file;
        const char *channels;  // null: the default
        const char *layout;    // in the "AO:" line, up to the sample format
    } cases[] = {
        {stereo, nullptr, "48000Hz stereo 2ch "},
        // Not a standard layout's order: the readable name follows.
        {stereo, "fr-fl", "48000Hz fr-fl (stereo) 2ch "},
        // A list: the entry that suits the stream best.
        {mono, "stereo,5.1", "44100Hz stereo 2ch "},
        {mono, "5.1,7.1", "44100Hz 5.1 6ch "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels ? c.channels : "default");
        std::vector<std::string> args = {c.file, "--ao=null", "--length=0.2"};
        if (c.channels)
            args.push_back(std::string("--audio-channels=") + c.channels);
        qov_test::ProcessResult r = qov(args);
        std::string all = r.out + r.err;
        ASSERT_EQ(r.status, 0) << all;
        EXPECT_EQ(ao_line(all), std::string("AO: [null] ") + c.layout + "s16") << all;
    }
}

TEST(PlayAudioOutput, MusicRoleOnlyWithoutARealVideoTrack)
{
    qov_test::TempDir dir;
    std::string audio = clip(dir.path, "a.flac", "-f lavfi -i sine=duration=2 -c:a flac");
    std::string av = clip(dir.path, "av.mkv",
                          "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -f lavfi -i sine=duration=2 "
                          "-c:v libx264 -preset ultrafast -c:a flac -shortest");
    // One picture as the video track, with two seconds of audio.
    std::string png = dir.path + "/p.png", still = dir.path + "/still.mkv";
    ASSERT_EQ(qrb_test::ffmpeg_line("-f lavfi -i testsrc2=size=160x96 -frames:v 1 '" + png + "'").status, 0);
    ASSERT_EQ(qrb_test::ffmpeg_line("-i '" + png + "' -f lavfi -i sine=duration=2 -c:v png -c:a flac '" + still + "'")
                  .status,
              0);
    ASSERT_FALSE(audio.empty());
    ASSERT_FALSE(av.empty());
    struct Case {
        std::string file;
        const char *vid;
        bool music;
    } cases[] = {
        {audio, "auto", true},
        {av, "auto", false},
        // The video track is there, only not shown.
        {av, "no", false},
        {still, "auto", true},
        {still, "no", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.substr(c.file.rfind('/') + 1) + " vid=" + c.vid);
        Player p(false);
        qov_set_option_string(p.h, "vo", "null");
        qov_set_option_string(p.h, "ao", "null");
        qov_set_option_string(p.h, "pause", "yes");
        qov_set_option_string(p.h, "vid", c.vid);
        const char *load[] = {"loadfile", c.file.c_str(), nullptr};
        ASSERT_EQ(qov_initialize(p.h), 0);
        ASSERT_EQ(qov_command(p.h, load), 0);
        ASSERT_TRUE(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART));
        QVContext *q = qv_client_get_core(p.h);
        int flags = -1;
        for (int tries = 0; tries < 100 && flags < 0; tries++) {
            qv_core_lock(q);
            if (q->ao)
                flags = q->ao->init_flags;
            qv_core_unlock(q);
            if (flags < 0)
                usleep(20000);
        }
        ASSERT_GE(flags, 0) << "no audio output opened";
        EXPECT_EQ((flags & AO_INIT_MEDIA_ROLE_MUSIC) != 0, c.music);
    }
}

// The window title goes to the window once as the video output opens and
// again as the audio output opens (the render test client logs each time).
TEST(PlayAudioOutput, WindowTitleSentAsTheOutputOpens)
{
    qov_test::TempDir dir;
    std::string file = av_mp4(dir.path);
    ASSERT_FALSE(file.empty());
    struct Case {
        const char *aid;
        int min, max;  // "title T" lines
    } cases[] = {{"auto", 2, 3}, {"no", 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.aid);
        std::string out = dir.path + "/window";
        qov_test::ProcessResult r =
            qov_test::run_process({qov_test::test_program("engine_render_client"), out, "64x64", file, "ao=null",
                                   "title=T", std::string("aid=") + c.aid});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::string lines = "\n" + qrb_test::read_file(out + ".txt");
        int titles = count_lines_with(lines, "\ntitle T\n");
        EXPECT_GE(titles, c.min) << lines;
        EXPECT_LE(titles, c.max) << lines;
    }
}

// 0.15 s of a 44.1 kHz tone, then 1 s at 48 kHz, in one MP2 stream with
// 1.2 s of video.
std::string rate_change_clip(const std::string &dir)
{
    std::string a = clip(dir, "a.mp2", "-f lavfi -i sine=duration=0.15:sample_rate=44100 -ac 1 -c:a mp2 -b:a 64k");
    std::string b = clip(dir, "b.mp2", "-f lavfi -i sine=duration=1:sample_rate=48000 -ac 1 -c:a mp2 -b:a 64k");
    if (a.empty() || b.empty())
        return "";
    std::string joined = dir + "/ab.mp2";
    write_file(joined, qrb_test::read_file(a) + qrb_test::read_file(b));
    std::string out = dir + "/ab.mkv";
    if (qrb_test::ffmpeg_line("-f lavfi -i testsrc2=size=160x96:rate=25:duration=1.2 -i '" + joined +
                              "' -c:v libx264 -preset ultrafast -c:a copy '" + out + "'")
            .status != 0)
        return "";
    return out;
}

TEST(PlayAudioOutput, FormatChangeWithinTheStream)
{
    qov_test::TempDir dir;
    std::string file = rate_change_clip(dir.path);
    ASSERT_FALSE(file.empty());
    struct Case {
        const char *gapless;
        bool one_output;
    } cases[] = {
        // The first part waits in the queue of an output not started yet,
        // while the video starts: it is played out before the output for the
        // second part opens (every output appends to the same file).
        {"weak", false},
        // One output for both parts: the change is converted.
        {"yes", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gapless);
        std::string out = dir.path + "/out-" + c.gapless + ".raw";
        // A converter left waiting for its output stops the audio for good:
        // a run that hangs is ended.
        std::vector<std::string> args = {"/usr/bin/timeout", "30", std::string(QRB_OUT_DIR) + "/bin/qov"};
        for (const std::string &a : pcm_to(out))
            args.push_back(a);
        args.insert(args.end(), {file, "--ao-pcm-append=yes", std::string("--gapless-audio=") + c.gapless});
        qov_test::ProcessResult r = qov_test::run_process(args);
        std::string all = r.out + r.err;
        ASSERT_EQ(r.status, 0) << all;
        int outputs = count_lines_with(all, "AO: [pcm]");
        if (c.one_output)
            EXPECT_EQ(outputs, 1) << all;
        else
            EXPECT_GE(outputs, 2) << all;
        // Both parts: 1.15 s at 48 kHz, a little less with the first part at
        // its own rate; without the first part 1 s.
        EXPECT_GE(read_floats(out).size(), 1.1 * 48000) << all;
    }
}

} // namespace

namespace {

// A stream read from a pipe that stops for 4 s after its first 2 s: the
// output runs dry while the player waits (no pause for the cache), and
// plays on once the rest comes. It stayed stopped for good before.
TEST(PlayAudioOutput, PlaysOnAfterTheInputStalled)
{
    qov_test::TempDir dir;
    std::string wav = clip(dir.path, "t.wav", "-f lavfi -i sine=duration=5:sample_rate=48000 -ac 2 -c:a pcm_s16le");
    ASSERT_FALSE(wav.empty());
    // 44 header bytes and 2 s of 16-bit stereo, then the rest.
    std::string first = std::to_string(44 + 2 * 48000 * 4);
    std::string feed = "(head -c " + first + " '" + wav + "'; sleep 4; tail -c +$((" + first + " + 1)) '" + wav + "')";
    std::string cmd = feed + " | /usr/bin/timeout 30 '" + std::string(QRB_OUT_DIR) +
                      "/bin/qov' - --ao=null --cache-pause=no --msg-level=cplayer=v";
    qov_test::ProcessResult r = qov_test::run_process({"/bin/sh", "-c", cmd});
    std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 0) << all;
    EXPECT_NE(all.find("audio EOF reached"), std::string::npos) << all;
    // Once, whether or not the output ran dry before the data came back.
    EXPECT_LE(count_lines_with(all, "Audio device underrun detected."), 1) << all;
}

} // namespace
