// The audio chain of the stand-alone program: replay gain, the fall back to
// the null output and from passthrough to PCM, untimed outputs held in step
// with the video, timestamp resets in the audio, and audio held at the play
// end.
#include <gtest/gtest.h>

#include <math.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <optional>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "test/support/one_cpu.h"

using namespace qov_play_test;

namespace {

double rms(const std::vector<float> &s)
{
    double sum = 0;
    for (float v : s)
        sum += (double)v * v;
    return s.empty() ? 0 : sqrt(sum / s.size());
}

double level_db(const std::vector<float> &got, const std::vector<float> &ref)
{
    return 20 * log10(rms(got) / rms(ref));
}

// A 1 s tone with replay-gain tags (track -6.02 dB, peak 0.25; album
// +4 dB, peak 0.8), or none.
std::string tone(const std::string &dir, const std::string &name, const char *codec, bool tagged)
{
    std::string tags = tagged ? "-metadata REPLAYGAIN_TRACK_GAIN='-6.02 dB' -metadata REPLAYGAIN_TRACK_PEAK=0.25 "
                                "-metadata REPLAYGAIN_ALBUM_GAIN='+4.00 dB' -metadata REPLAYGAIN_ALBUM_PEAK=0.8 "
                              : "";
    return clip(dir, name, "-f lavfi -i sine=frequency=440:duration=1:sample_rate=44100 -c:a " + std::string(codec) +
                               " " + tags);
}

TEST(PlayAudioChain, ReplayGainSetsTheLevel)
{
    qov_test::TempDir dir;
    std::string flac = tone(dir.path, "t.flac", "flac", true);
    std::string ogg = tone(dir.path, "t.ogg", "libvorbis", true);
    std::string plain = tone(dir.path, "p.flac", "flac", false);
    ASSERT_FALSE(flac.empty());
    ASSERT_FALSE(ogg.empty());
    ASSERT_FALSE(plain.empty());
    // An R128 gain of +10 dB (Q7.8 1280, plus 5 dB) and no peak.
    std::string r128 = clip(dir.path, "r.flac", "-f lavfi -i sine=frequency=440:duration=1:sample_rate=44100 "
                                                "-c:a flac -metadata R128_TRACK_GAIN=1280 ");
    ASSERT_FALSE(r128.empty());
    struct Case {
        std::string file;
        std::vector<std::string> opts;
        double db;
    } cases[] = {
        {flac, {"--replaygain=no"}, 0},
        {flac, {"--replaygain=track"}, -6.02},
        // +4 dB would clip a peak of 0.8: limited to 1 / 0.8.
        {flac, {"--replaygain=album"}, -20 * log10(0.8)},
        {flac, {"--replaygain=album", "--replaygain-clip=yes"}, 4},
        {flac, {"--replaygain=track", "--replaygain-preamp=2"}, -4.02},
        {ogg, {"--replaygain=track"}, -6.02},
        {ogg, {"--replaygain=album", "--replaygain-clip=yes"}, 4},
        {plain, {"--replaygain=track", "--replaygain-fallback=-3"}, -3},
        {plain, {"--replaygain=track"}, 0},
        // Without a peak, clipping prevention leaves the gain alone.
        {r128, {"--replaygain=track"}, 10},
    };
    for (const Case &c : cases) {
        std::string label = c.file.substr(c.file.rfind('.')) + " " + c.opts[0] + (c.opts.size() > 1 ? " " + c.opts[1] : "");
        SCOPED_TRACE(label);
        std::string out = dir.path + "/out.raw";
        std::vector<std::string> args = pcm_to(out);
        args.push_back(c.file);
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        qov_test::ProcessResult r = qov(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<float> got = read_floats(out);
        std::vector<float> ref = ffmpeg_samples(c.file);
        ASSERT_GT(got.size(), ref.size() / 2);
        EXPECT_NEAR(level_db(got, ref), c.db, 0.1);
    }
}

// A 3 s clip with video and a tone, the audio in the given codec.
std::string av_clip(const std::string &dir, const std::string &name, const char *acodec)
{
    return clip(dir, name,
                "-f lavfi -i testsrc2=size=160x96:rate=25:duration=3 -f lavfi -i sine=frequency=440:duration=3 "
                "-c:v libx264 -preset ultrafast -c:a " +
                    std::string(acodec) + " -shortest");
}

TEST(PlayAudioChain, OutputThatCannotOpenFallsBackToNull)
{
    qov_test::TempDir dir;
    std::string file = av_clip(dir.path, "f.mkv", "aac");
    ASSERT_FALSE(file.empty());
    std::string frames = dir.path + "/frames";
    // The pcm output cannot create its file in a folder that is not there.
    std::vector<std::string> base = {file,        "--vo=image",       "--vo-image-outdir=" + frames,
                                     "--ao=pcm",  "--ao-pcm-file=" + dir.path + "/none/out.wav"};
    struct Case {
        const char *fallback;
        int status;
        bool audio;
    } cases[] = {{"yes", 0, true}, {"no", 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fallback);
        std::string rm = "rm -rf '" + frames + "'";
        ASSERT_EQ(system(rm.c_str()), 0);
        std::vector<std::string> args = base;
        args.push_back(std::string("--audio-fallback-to-null=") + c.fallback);
        args.push_back("--msg-level=ao=v");
        qov_test::ProcessResult r = qov(args);
        std::string all = r.out + r.err;
        EXPECT_EQ(r.status, c.status) << all;
        // The video plays on either way.
        EXPECT_GE(count_files(frames), 60) << all;
        if (c.audio) {
            EXPECT_NE(all.find("AO: [null]"), std::string::npos) << all;
            EXPECT_EQ(all.find("Could not open/initialize audio device -> no sound."), std::string::npos) << all;
        } else {
            EXPECT_NE(all.find("Could not open/initialize audio device -> no sound."), std::string::npos) << all;
            EXPECT_NE(all.find("Audio: no audio"), std::string::npos) << all;
        }
    }
}

// A track dropped because its output failed is deselected like any other:
// its explicit choice goes back to auto.
TEST(PlayAudioChain, FailedTrackReturnsItsChoiceToAuto)
{
    qov_test::TempDir dir;
    std::string file = av_clip(dir.path, "f.mkv", "aac");
    ASSERT_FALSE(file.empty());
    qov_test::ProcessResult r =
        qov({file, "--vo=null", "--ao=pcm", "--ao-pcm-file=" + dir.path + "/none/out.wav",
             "--audio-fallback-to-null=no", "--aid=1", "--length=1", "--term-status-msg=aid option ${options/aid}"});
    std::string all = r.out + r.err;
    ASSERT_NE(all.find("Audio: no audio"), std::string::npos) << all;
    EXPECT_NE(all.find("aid option auto"), std::string::npos) << all;
    EXPECT_EQ(all.find("aid option 1"), std::string::npos) << all;
}

TEST(PlayAudioChain, RefusedPassthroughFallsBackToPcm)
{
    qov_test::TempDir dir;
    std::string file = av_clip(dir.path, "f.mkv", "ac3");
    ASSERT_FALSE(file.empty());
    // The null output set to 16-bit samples changes the AC-3 burst format it
    // is opened with.
    qov_test::ProcessResult r = qov({file, "--vo=null", "--ao=null", "--ao-null-format=s16", "--audio-spdif=ac3",
                                     "--msg-level=cplayer=v", "--length=1"});
    std::string all = r.out + r.err;
    ASSERT_EQ(r.status, 0) << all;
    size_t refused = all.find("Passthrough format unsupported.");
    ASSERT_NE(refused, std::string::npos) << all;
    size_t fallback = all.find("Falling back to PCM output.", refused);
    ASSERT_NE(fallback, std::string::npos) << all;
    EXPECT_EQ(count_lines_with(all, "Falling back to PCM output."), 1) << all;
    // The PCM output then opens and plays.
    EXPECT_NE(all.find("AO: [null]", fallback), std::string::npos) << all;
    EXPECT_EQ(all.find("Could not open/initialize audio device"), std::string::npos) << all;
}

// Seconds of raw float audio in a file.
double raw_seconds(const std::string &path, int rate, int channels)
{
    return qrb_test::read_file(path).size() / (4.0 * channels * rate);
}

TEST(PlayAudioChain, UntimedOutputKeepsStepWithTheVideo)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "long.mkv",
                            "-f lavfi -i testsrc2=size=160x96:rate=25:duration=60 -f lavfi -i "
                            "sine=frequency=440:duration=60:sample_rate=48000 -ac 2 -c:v libx264 -preset ultrafast "
                            "-g 25 -c:a aac -shortest");
    ASSERT_FALSE(file.empty());
    std::vector<double> lengths;
    for (int run = 0; run < 3; run++) {
        std::string out = dir.path + "/a" + std::to_string(run) + ".raw";
        std::vector<std::string> args = pcm_to(out);
        args.push_back(file);
        args.push_back("--frames=5");
        qov_test::ProcessResult r = qov(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        double s = raw_seconds(out, 48000, 2);
        EXPECT_LE(s, 0.5) << run;
        EXPECT_GT(s, 0) << run;
        lengths.push_back(s);
    }
    for (double s : lengths)
        EXPECT_NEAR(s, lengths[0], 0.05);
}

// The encoders take audio and video as fast as their threads run: neither
// stream may run ahead of the other, however the machine schedules them.
// One CPU for all the program's threads is the heaviest load (the audio
// lagged 6 s behind the video there before).
TEST(PlayAudioChain, EncodingKeepsAudioAndVideoTogether)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "ten.mkv",
                            "-f lavfi -i testsrc2=size=160x96:rate=25:duration=10 -f lavfi -i "
                            "sine=frequency=440:duration=10 -c:v libx264 -preset ultrafast -c:a aac -shortest");
    ASSERT_FALSE(file.empty());
    std::string out = dir.path + "/enc.mkv";
    for (bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "one CPU" : "all CPUs");
        std::optional<qov_test::OneCpu> cpu;
        if (pinned) {
            cpu.emplace();
            ASSERT_TRUE(cpu->pinned);
        }
        qov_test::ProcessResult r = qov({file, "--o=" + out, "--ovc=libx264", "--ovcopts=preset=ultrafast",
                                         "--oac=aac", "--term-status-msg=A-V=${avsync}\n"});
        cpu.reset();
        std::string all = r.out + r.err;
        ASSERT_EQ(r.status, 0) << all;
        int seen = 0;
        double worst = 0;
        for (size_t pos = all.find("A-V="); pos != std::string::npos; pos = all.find("A-V=", pos + 1)) {
            worst = fmax(worst, fabs(atof(all.c_str() + pos + 4)));
            seen++;
        }
        EXPECT_GT(seen, 100) << all;
        EXPECT_LE(worst, 0.5) << all;
        EXPECT_EQ(all.find("Audio/Video desynchronisation detected!"), std::string::npos) << all;
    }
}

TEST(PlayAudioChain, AudioTimestampResetRestartsPlayback)
{
    qov_test::TempDir dir;
    // Two transport streams back to back, the second 100 s later on the clock.
    std::string a = clip(dir.path, "a.ts",
                         "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -f lavfi -i "
                         "sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast -c:a mp2 -shortest");
    std::string b = clip(dir.path, "b.ts",
                         "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -f lavfi -i "
                         "sine=frequency=660:duration=2 -c:v libx264 -preset ultrafast -c:a mp2 -shortest "
                         "-output_ts_offset 100");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    std::string joined = dir.path + "/joined.ts";
    std::string cat = "cat '" + a + "' '" + b + "' > '" + joined + "'";
    ASSERT_EQ(system(cat.c_str()), 0);
    std::string out = dir.path + "/out.raw";
    std::string frames = dir.path + "/frames";
    std::vector<std::string> args = pcm_to(out);
    // The image output in place of the null one, to count the frames shown.
    args.insert(args.end(), {"--vo=image", "--vo-image-outdir=" + frames});
    args.push_back(joined);
    qov_test::ProcessResult r = qov(args);
    std::string all = r.out + r.err;
    ASSERT_EQ(r.status, 0) << all;
    EXPECT_EQ(count_lines_with(all, "Reset playback due to audio timestamp reset."), 1) << all;
    // Both halves are heard and seen: the video goes on through the reset
    // (each half has a single keyframe, at its start), at most a few of its
    // 100 frames are lost.
    EXPECT_GT(read_floats(out).size(), 44100u * 3);
    EXPECT_GE(count_files(frames), 90) << all;
}

} // namespace

namespace {

// With display sync, "display-tempo" speeds audio up by time-stretching and
// "display-adrop" by dropping samples, even without pitch correction (which
// otherwise leaves the speed to the resampler).
TEST(PlayAudioChain, DisplaySyncModesChooseTheSpeedFilter)
{
    qov_test::TempDir dir;
    std::string file = av_clip(dir.path, "f.mkv", "aac");
    ASSERT_FALSE(file.empty());
    struct Case {
        const char *mode;
        const char *added;  // null: no speed filter
    } cases[] = {{"display-adrop", "adding drop"}, {"display-tempo", "adding scaletempo2"}, {"audio", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        qov_test::ProcessResult r =
            qov({file, "--vo=null", "--vo-null-fps=50", "--ao=null", std::string("--video-sync=") + c.mode, "--speed=2",
                 "--audio-pitch-correction=no", "--length=2", "--msg-level=autoaspeed=v,cplayer=v"});
        std::string all = r.out + r.err;
        ASSERT_EQ(r.status, 0) << all;
        if (!c.added) {
            EXPECT_EQ(all.find("[autoaspeed] adding"), std::string::npos) << all;
            continue;
        }
        EXPECT_NE(all.find("Video sync mode enabled."), std::string::npos) << all;
        EXPECT_NE(all.find(std::string("[autoaspeed] ") + c.added), std::string::npos) << all;
    }
}

// Waits (up to 20 s) for a change of the observed property that the
// accepting function takes.
template <typename F>
bool wait_change(qov_handle *h, const char *name, F accept)
{
    for (;;) {
        qov_event *ev = qov_wait_event(h, 20);
        if (ev->event_id == QOV_EVENT_NONE)
            return false;
        qov_event_property *prop = (qov_event_property *)ev->data;
        if (ev->event_id == QOV_EVENT_PROPERTY_CHANGE && !strcmp(prop->name, name) && prop->format &&
            accept(prop->data))
            return true;
    }
}

// Reads the position until it passes the target, for up to 20 s; the last read.
double await_position(qov_handle *h, double target)
{
    double pos = 0;
    for (int tries = 0; tries < 1000; tries++) {
        if (qov_get_property(h, "time-pos", QOV_FORMAT_DOUBLE, &pos) == 0 && pos > target)
            break;
        usleep(20000);
    }
    return pos;
}

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Audio past the play end is held, not thrown away: moved later without a
// seek, the end lets it play on from where it stopped. While held, the
// player sleeps.
TEST(PlayAudioChain, AudioHeldAtThePlayEndPlaysOnWhenTheEndMoves)
{
    qov_test::TempDir dir;
    // The converter passes the audio on in pieces of 40 ms with rounded time
    // stamps: one of them lies across the old end.
    std::string f = clip(dir.path, "noise.flac", "-f lavfi -i anoisesrc=duration=3:sample_rate=44100:amplitude=0.5 "
                                                 "-c:a flac -frame_size 4410");
    ASSERT_FALSE(f.empty());
    std::string out = dir.path + "/out.raw";
    {
        qov_client_test::Player p(false);
        for (const std::string &o : pcm_to(out)) {
            size_t eq = o.find('=');
            qov_set_option_string(p.h, o.substr(2, eq - 2).c_str(), o.substr(eq + 1).c_str());
        }
        qov_set_option_string(p.h, "keep-open", "yes");
        qov_set_option_string(p.h, "keep-open-pause", "no");
        qov_set_option_string(p.h, "end", "1");
        ASSERT_EQ(qov_initialize(p.h), 0);
        ASSERT_EQ(qov_observe_property(p.h, 1, "eof-reached", QOV_FORMAT_FLAG), 0);
        const char *load[] = {"loadfile", f.c_str(), nullptr};
        ASSERT_EQ(qov_command(p.h, load), 0);
        ASSERT_TRUE(wait_change(p.h, "eof-reached", [](void *v) { return *(int *)v != 0; }));
        double cpu = cpu_seconds();
        usleep(1000000);
        EXPECT_LT(cpu_seconds() - cpu, 0.5) << "busy while held at the end";
        ASSERT_EQ(qov_set_property_string(p.h, "end", "2"), 0);
        // Written at once by the untimed output: the new end is reached. The
        // position is read, not observed: its changes come with ticks at
        // most every 0.05 s, and none follows the last step at the end.
        EXPECT_GT(await_position(p.h, 2 - 1e-3), 2 - 1e-3) << "the held audio did not play on";
        const char *stop[] = {"stop", nullptr};
        ASSERT_EQ(qov_command(p.h, stop), 0);
        ASSERT_NE(qov_client_test::wait_for(p.h, QOV_EVENT_END_FILE, 10), nullptr);
    }
    std::vector<float> got = read_floats(out), ref = ffmpeg_samples(f);
    // The file's audio without a gap up to the new end: none of what lay
    // past the old end, in the frame across it or after, is lost. A time
    // stamp rounded down may keep the last sample before an end back.
    const size_t second = 44100;
    ASSERT_GE(got.size(), 2 * second - 2) << "audio after the old end is lost";
    ASSERT_LE(got.size(), 2 * second);
    EXPECT_LT(max_diff(got, std::vector<float>(ref.begin(), ref.begin() + got.size())), 1e-6);
}

} // namespace
