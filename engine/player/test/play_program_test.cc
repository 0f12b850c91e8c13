// The stand-alone program playing real files through the null, "pcm" and
// "image" outputs: exit codes, samples and frames written, track selection,
// looping and playlists.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "player/test/play_support.h"

using namespace qov_play_test;

namespace {

TEST(PlayProgram, ExitCodesByOutcome)
{
    qov_test::TempDir dir;
    std::string good = av_mp4(dir.path);
    ASSERT_FALSE(good.empty());
    std::string missing = dir.path + "/missing.mp4";
    struct Case {
        std::vector<std::string> files;
        int status;
        const char *reason;
    } cases[] = {
        {{good}, 0, "Exiting... (End of file)"},
        {{missing}, 2, "Exiting... (Errors when loading file)"},
        {{missing, good}, 3, "Exiting... (Some errors happened)"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.files;
        args.push_back("--vo=null");
        args.push_back("--ao=null");
        qov_test::ProcessResult r = qov(args);
        EXPECT_EQ(r.status, c.status) << c.files.size();
        EXPECT_NE((r.out + r.err).find(c.reason), std::string::npos) << r.out << r.err;
        if (c.status) {
            EXPECT_NE((r.out + r.err).find("Failed to open " + missing), std::string::npos);
        }
    }
}

TEST(PlayProgram, PlayingMessageIsPrintedOncePerFile)
{
    qov_test::TempDir dir;
    std::string file = av_mp4(dir.path);
    ASSERT_FALSE(file.empty());
    // Two files, the first with a seek after its start: one message each,
    // none for the seek's restart.
    qov_test::ProcessResult r = qov({file, file, "--vo=null", "--ao=null", "--term-playing-msg=now ${filename}",
                                     "--start=0.5"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string all = r.out + r.err;
    std::string line = "now " + file.substr(file.rfind('/') + 1) + "\n";
    size_t first = all.find(line);
    ASSERT_NE(first, std::string::npos) << all;
    size_t second = all.find(line, first + 1);
    ASSERT_NE(second, std::string::npos) << all;
    EXPECT_EQ(all.find(line, second + 1), std::string::npos) << all;
}

TEST(PlayProgram, PcmOutputEqualsTheDecodedSamples)
{
    qov_test::TempDir dir;
    std::string aac = av_mp4(dir.path);
    std::string opus = clip(dir.path, "o.mkv",
                            "-f lavfi -i testsrc2=size=160x96:rate=30:duration=1.5 -f lavfi -i "
                            "sine=frequency=660:duration=1.5 -c:v libx265 -x265-params log-level=error -c:a libopus "
                            "-shortest");
    ASSERT_FALSE(aac.empty());
    ASSERT_FALSE(opus.empty());
    // The Opus track starts 7 ms before the video: with the initial audio
    // sync those samples are cut, as playback starts with the video.
    struct Case {
        std::string file;
        const char *volume;
        double scale;
        const char *sync;
    } cases[] = {{aac, "100", 1.0, "--initial-audio-sync=yes"},
                 {aac, "50", 0.125, "--initial-audio-sync=yes"},
                 {opus, "100", 1.0, "--initial-audio-sync=no"}};
    for (const Case &c : cases) {
        std::string out = dir.path + "/out.raw";
        std::vector<std::string> args = pcm_to(out);
        args.insert(args.begin(), c.file);
        args.push_back(std::string("--volume=") + c.volume);
        args.push_back(c.sync);
        ASSERT_EQ(qov(args).status, 0) << c.file;
        std::vector<float> ref = ffmpeg_samples(c.file);
        EXPECT_LT(max_diff(read_floats(out), ref, c.scale), 1e-6) << c.file << " volume " << c.volume;
    }
}

TEST(PlayProgram, ImageOutputWritesEveryFrameOnce)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    ASSERT_FALSE(f.empty());
    struct Case {
        std::vector<std::string> opts;
        int frames;
    } cases[] = {
        {{}, 50},
        {{"--frames=3"}, 3},
        {{"--start=1"}, 25},
        {{"--loop-file=1"}, 100},
        {{"--end=0.6"}, 15},
        {{"--start=5", "--hr-seek=yes"}, 1}, // past the end: the last frame
        {{"--start=1.23", "--hr-seek=yes"}, 19},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string out = dir.path + "/img" + std::to_string(n++);
        std::vector<std::string> args = {f, "--vo=image", "--vo-image-outdir=" + out, "--ao=null"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        qov_test::ProcessResult r = qov(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count_files(out), c.frames) << (c.opts.empty() ? "" : c.opts[0]);
    }
}

TEST(PlayProgram, AbLoopPlaysTheSectionThreeTimes)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    ASSERT_FALSE(f.empty());
    std::string out = dir.path + "/img";
    qov_test::ProcessResult r = qov({f, "--vo=image", "--vo-image-outdir=" + out, "--ao=null", "--ab-loop-a=1",
                                     "--ab-loop-b=1.4", "--ab-loop-count=2"});
    EXPECT_EQ(r.status, 0);
    // 50 frames, and the 10 frames of 1.0 .. 1.4 twice more.
    EXPECT_EQ(count_files(out), 70);
}

TEST(PlayProgram, AudioLanguageAndIdPickTheTrack)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "langs.mkv",
                         "-f lavfi -i sine=frequency=880:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
                         "-map 0 -map 1 -c:a flac -metadata:s:a:0 language=eng -metadata:s:a:1 language=ger");
    ASSERT_FALSE(f.empty());
    std::vector<float> eng = ffmpeg_samples(f, "-map 0:a:0"), ger = ffmpeg_samples(f, "-map 0:a:1");
    struct Case {
        const char *opt;
        const std::vector<float> *want;
    } cases[] = {{"--alang=de,en", &ger}, {"--alang=en", &eng}, {"--aid=2", &ger}, {"--alang=fr", &eng}};
    for (const Case &c : cases) {
        std::string out = dir.path + "/out.raw";
        std::vector<std::string> args = pcm_to(out);
        args.insert(args.begin(), f);
        args.push_back(c.opt);
        ASSERT_EQ(qov(args).status, 0) << c.opt;
        EXPECT_LT(max_diff(read_floats(out), *c.want), 1e-6) << c.opt;
    }
}

TEST(PlayProgram, GaplessWeakKeepsOneOutputForTwoFiles)
{
    qov_test::TempDir dir;
    std::string a = av_mp4(dir.path, "a.mp4"), b = av_mp4(dir.path, "b.mp4");
    ASSERT_FALSE(a.empty());
    struct Case {
        const char *mode;
        int opens;
    } cases[] = {{"weak", 1}, {"no", 2}};
    for (const Case &c : cases) {
        std::string out = dir.path + "/out.raw";
        std::vector<std::string> args = pcm_to(out);
        args.insert(args.begin(), {a, b, "--ao-pcm-append=yes", std::string("--gapless-audio=") + c.mode});
        unlink(out.c_str());
        qov_test::ProcessResult r = qov(args);
        ASSERT_EQ(r.status, 0) << c.mode;
        EXPECT_EQ(count_lines_with(r.out + r.err, "AO: [pcm]"), c.opens) << c.mode;
        EXPECT_EQ(read_floats(out).size(), 2 * ffmpeg_samples(a).size()) << c.mode;
    }
}

TEST(PlayProgram, PlaylistRedirectAndLoop)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    ASSERT_FALSE(f.empty());
    std::string list = dir.path + "/list.m3u", self = dir.path + "/self.m3u";
    write_file(list, "#EXTM3U\nf.mp4\nf.mp4\n");
    write_file(self, "#EXTM3U\nself.m3u\n");
    std::string out = dir.path + "/img";
    qov_test::ProcessResult r = qov({list, "--vo=image", "--vo-image-outdir=" + out, "--ao=null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count_files(out), 100);
    r = qov({self, "--vo=null", "--ao=null"});
    EXPECT_NE((r.out + r.err).find("Infinite playlist loading loop detected."), std::string::npos) << r.out << r.err;
}

TEST(PlayProgram, StillImageShowsForTheImageDuration)
{
    qov_test::TempDir dir;
    std::string png = clip(dir.path, "still.png", "-f lavfi -i testsrc2=size=64x48:duration=1 -frames:v 1");
    ASSERT_FALSE(png.empty());
    std::string out = dir.path + "/img";
    qov_test::ProcessResult r =
        qov({png, "--vo=image", "--vo-image-outdir=" + out, "--ao=null", "--image-display-duration=0.3", "-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count_files(out), 1);
    EXPECT_NE((r.out + r.err).find("assuming this is an image"), std::string::npos);
}

} // namespace

namespace {

// The vsync counts the display-synced schedule gave each frame.
std::vector<int> vsync_counts(const std::string &text)
{
    std::vector<int> res;
    for (size_t pos = text.find(" vsyncs="); pos != std::string::npos; pos = text.find(" vsyncs=", pos + 1))
        res.push_back(atoi(text.c_str() + pos + 8));
    return res;
}

TEST(PlayProgram, DisplaySyncGivesWholeVsyncsPerFrame)
{
    qov_test::TempDir dir;
    struct Case {
        int fps;
        const char *display;
        std::vector<int> pattern; // repeats after the first frames
    } cases[] = {{24, "60", {2, 3}}, {25, "50", {2}}, {30, "60", {2}}};
    for (const Case &c : cases) {
        std::string f = clip(dir.path, "s" + std::to_string(c.fps) + ".mp4",
                             "-f lavfi -i testsrc2=size=64x48:rate=" + std::to_string(c.fps) +
                                 ":duration=2 -f lavfi -i sine=duration=2 -c:v libx264 -c:a aac -shortest");
        ASSERT_FALSE(f.empty());
        qov_test::ProcessResult r =
            qov({f, "--vo=null", std::string("--vo-null-fps=") + c.display, "--ao=null",
                 "--video-sync=display-resample", "--msg-level=cplayer=trace"});
        EXPECT_EQ(r.status, 0);
        std::string text = r.out + r.err;
        EXPECT_NE(text.find("Video sync mode enabled."), std::string::npos) << c.fps;
        std::vector<int> counts = vsync_counts(text);
        ASSERT_GT(counts.size(), 20u) << c.fps;
        // After the first frames the counts follow the pattern, in some phase.
        size_t start = 4, p = c.pattern.size();
        int phase = -1;
        for (size_t k = 0; k < p && phase < 0; k++)
            phase = counts[start] == c.pattern[k] ? (int)k : -1;
        ASSERT_GE(phase, 0) << c.fps;
        int off_pattern = 0;
        for (size_t n = start; n + 2 < counts.size(); n++)
            off_pattern += counts[n] != c.pattern[(phase + n - start) % p];
        EXPECT_LE(off_pattern, 2) << c.fps << " on " << c.display;
    }
}

// "null" without a rate of its own, told the display's rate: the vsync
// estimate, the vsyncs per frame and A/V keep to that display, as they do
// with the output's own rate, instead of video racing ahead of the audio.
TEST(PlayProgram, DisplaySyncAtAnAssumedDisplayRateKeepsRealTime)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "s30.mp4",
                         "-f lavfi -i testsrc2=size=64x48:rate=30:duration=3 -f lavfi -i sine=duration=3 "
                         "-c:v libx264 -c:a aac -shortest");
    ASSERT_FALSE(f.empty());
    qov_test::ProcessResult r =
        qov({f, "--no-config", "--vo=null", "--ao=null", "--video-sync=display-resample", "--display-fps-override=60",
             "--term-status-msg=S ${estimated-display-fps} ${vsync-ratio} ${avsync}"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Sample {
        double fps, ratio, avsync;
    };
    std::vector<Sample> samples;
    std::regex line(R"(^S ([-+0-9.]+) ([-+0-9.]+) ([-+0-9.]+)$)");
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            samples.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3])});
    }
    ASSERT_GE(samples.size(), 10u) << r.out;
    // The second half, once the estimate has samples; loose bounds, as a
    // loaded machine presents late (a racing output reads thousands of
    // frames per second, over 10 vsyncs per frame and seconds of A/V).
    for (size_t n = samples.size() / 2; n < samples.size(); n++) {
        const Sample &s = samples[n];
        if (s.fps < 15 || s.fps > 65 || s.ratio <= 0 || s.ratio > 4 || fabs(s.avsync) >= 0.5) {
            ADD_FAILURE() << "sample " << n << " of " << samples.size() << ": estimated-display-fps " << s.fps
                          << ", vsync-ratio " << s.ratio << ", avsync " << s.avsync;
            break;
        }
    }
}

} // namespace

namespace {

TEST(PlayProgram, ComplexGraphMixesTwoAudioTracks)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "two.mkv",
                         "-f lavfi -i sine=frequency=880:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
                         "-map 0 -map 1 -c:a flac");
    ASSERT_FALSE(f.empty());
    std::vector<float> a = ffmpeg_samples(f, "-map 0:a:0"), b = ffmpeg_samples(f, "-map 0:a:1");
    ASSERT_EQ(a.size(), b.size());
    std::vector<float> mean(a.size());
    for (size_t n = 0; n < a.size(); n++)
        mean[n] = (a[n] + b[n]) / 2;
    std::string out = dir.path + "/mix.raw";
    std::vector<std::string> args = pcm_to(out);
    args.insert(args.begin(), {f, "--lavfi-complex=[aid1] [aid2] amix [ao]"});
    ASSERT_EQ(qov(args).status, 0);
    EXPECT_LT(max_diff(read_floats(out), mean), 1e-6);

    // A pad that nothing feeds fails the file with its name.
    qov_test::ProcessResult r = qov({f, "--vo=null", "--ao=null", "--lavfi-complex=[aid1] [aid7] amix [ao]"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find("aid7"), std::string::npos) << r.out << r.err;
}

TEST(PlayProgram, ExternalTrackIsTitledByItsSuffix)
{
    qov_test::TempDir dir;
    std::string movie = clip(dir.path, "movie.mkv",
                             "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libx264");
    std::string tone = clip(dir.path, "tone.flac", "-f lavfi -i sine=duration=1");
    ASSERT_FALSE(movie.empty());
    ASSERT_FALSE(tone.empty());
    // The main file's name without extension, then ".", is taken off the
    // front; a name that merely starts with the same letters keeps them.
    struct Case {
        const char *main, *option, *external, *title;
    } cases[] = {
        {"movie.mkv", "--sub-file=", "movie.en.srt", "'en.srt'"},
        {"ep1.mkv", "--sub-file=", "ep10.srt", "'ep10.srt'"},
        {"a.mkv", "--sub-file=", "av.srt", "'av.srt'"},
        {"a.mkv", "--audio-file=", "ab.flac", "'ab.flac'"},
        {"a.mkv", "--audio-file=", "a.flac", "'flac'"},
    };
    for (const Case &c : cases) {
        std::string main = dir.path + "/" + c.main, ext = dir.path + "/" + c.external;
        if (access(main.c_str(), F_OK) != 0) {
            ASSERT_EQ(link(movie.c_str(), main.c_str()), 0);
        }
        if (strstr(c.external, ".srt")) {
            write_file(ext, "1\n00:00:00,000 --> 00:00:00,500\nhello\n\n");
        } else if (access(ext.c_str(), F_OK) != 0) {
            ASSERT_EQ(link(tone.c_str(), ext.c_str()), 0);
        }
        qov_test::ProcessResult r = qov({main, "--vo=null", "--ao=null", c.option + ext});
        EXPECT_EQ(r.status, 0) << c.external;
        EXPECT_NE((r.out + r.err).find(std::string(c.title) + " ("), std::string::npos) << c.external << r.out;
    }
}

// The track list: frame rate and bit rate from the demuxer at load, the
// profile once the decoder opened, an indent for an entry of a playlist,
// and external files named in messages as the user reads them.
TEST(PlayProgram, TrackListLinesAndExternalFileMessages)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "tl.mp4",
                         "-f lavfi -i testsrc2=size=64x48:rate=30:duration=1 -f lavfi -i sine=duration=1 -c:v libx264 "
                         "-profile:v main -c:a aac -b:a 128k -ac 1");
    ASSERT_FALSE(f.empty());
    std::string list = dir.path + "/l.m3u";
    write_file(list, "#EXTM3U\n" + f + "\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{f, "--input-commands=set aid 1"},
         {"\n\u25cf Video  --vid=1  --vlang=            (h264 64x48 30 fps) [default]\n",
          "Track switched:\n", "\n \u25cf Video  --vid=1  --vlang=            (h264 [Main] 64x48 30 fps) [default]\n",
          " --aid=1  --alang=            (aac [LC] 1ch 44100 Hz "}},
        {{list}, {"\n \u25cf Video  --vid=1  --vlang=            (h264 64x48 30 fps) [default]\n"}},
        {{f, "--sub-file=memory://garbage", "--audio-file=file:///nonexistent/a%20b.mka"},
         {"Can not open external file memory://.\n", "Can not open external file file:///nonexistent/a b.mka.\n"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--no-config", "--vo=null", "--ao=null"});
        qov_test::ProcessResult r = qov(args);
        std::string text = "\n" + r.out + r.err;
        for (const std::string &line : c.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    // The demuxer's audio bit rate, in kbps.
    qov_test::ProcessResult r = qov({f, "--no-config", "--vo=null", "--ao=null"});
    size_t at = r.out.find("(aac 1ch 44100 Hz ");
    ASSERT_NE(at, std::string::npos) << r.out;
    int kbps = atoi(r.out.c_str() + at + strlen("(aac 1ch 44100 Hz "));
    EXPECT_GT(kbps, 64);
    EXPECT_LT(kbps, 192);
    EXPECT_EQ(r.out.compare(r.out.find(' ', at + strlen("(aac 1ch 44100 Hz ")), 7, " kbps) "), 0) << r.out;
}

} // namespace

namespace {

TEST(PlayProgram, VerboseMessagesOfPrefetchAndLateAudio)
{
    qov_test::TempDir dir;
    std::string a = av_mp4(dir.path, "a.mp4"), b = av_mp4(dir.path, "b.mp4");
    std::string late = clip(dir.path, "late.mp4",
                            "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -itsoffset 0.3 -f lavfi -i "
                            "sine=duration=1.7 -map 0 -map 1 -c:v libx264 -c:a aac");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(late.empty());
    struct Case {
        std::vector<std::string> args;
        const char *line;
        int min, max;
    } cases[] = {
        {{a, b, "--prefetch-playlist=yes"}, "Prefetching: " , 1, 1},
        {{a, b, "--prefetch-playlist=yes"}, "Using prefetched/prefetching URL.", 1, 1},
        {{a, b}, "Prefetching: ", 0, 0},
        {{late}, "delaying audio start", 1, 100},
        {{late}, "starting audio playback", 1, 1},
        {{a}, "delaying audio start", 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--vo=null", "--ao=null", "-v"});
        qov_test::ProcessResult r = qov(args);
        EXPECT_EQ(r.status, 0);
        int n = count_lines_with(r.out + r.err, c.line);
        EXPECT_GE(n, c.min) << c.line;
        EXPECT_LE(n, c.max) << c.line;
    }
}

} // namespace

namespace {

// The width and height of a PNG file, {0, 0} when it is none.
std::pair<int, int> png_size(const std::string &path)
{
    std::string d = qrb_test::read_file(path);
    if (d.size() < 24)
        return {0, 0};
    auto be = [&](size_t at) {
        return (int)((uint8_t)d[at] << 24 | (uint8_t)d[at + 1] << 16 | (uint8_t)d[at + 2] << 8 | (uint8_t)d[at + 3]);
    };
    return {be(16), be(20)};
}

TEST(PlayProgram, SubtitlesAreDrawnOnlyInsideTheirTimes)
{
    qov_test::TempDir dir;
    std::string movie = clip(dir.path, "movie.mkv", "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libx264");
    ASSERT_FALSE(movie.empty());
    std::string srt = dir.path + "/cue.srt";
    write_file(srt, "1\n00:00:00,300 --> 00:00:00,600\nHELLO\n\n");
    std::vector<std::string> base = {movie, "--ao=null", "--vo=image", "--vo-image-format=png"};
    std::vector<std::string> plain = base, subbed = base;
    plain.push_back("--vo-image-outdir=" + dir.path + "/plain");
    subbed.insert(subbed.end(), {"--vo-image-outdir=" + dir.path + "/subbed", "--sub-file=" + srt});
    ASSERT_EQ(qov(plain).status, 0);
    ASSERT_EQ(qov(subbed).status, 0);
    ASSERT_EQ(count_files(dir.path + "/plain"), 10);
    for (int n = 1; n <= 10; n++) {
        char name[32];
        snprintf(name, sizeof(name), "/%08d.png", n);
        bool same = qrb_test::read_file(dir.path + "/plain" + name) == qrb_test::read_file(dir.path + "/subbed" + name);
        bool inside = n >= 4 && n <= 6; // pts 0.3, 0.4, 0.5
        EXPECT_EQ(same, !inside) << "frame " << n;
    }
}

TEST(PlayProgram, VideoCropAppliesOrIsReportedOnce)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    struct Case {
        const char *crop;
        std::pair<int, int> size;
        int warnings;
    } cases[] = {{"80x48+10+10", {80, 48}, 0}, {"50x40+200+200", {160, 96}, 1}};
    int k = 0;
    for (const Case &c : cases) {
        std::string out = dir.path + "/crop" + std::to_string(k++);
        qov_test::ProcessResult r = qov({f, "--ao=null", "--vo=image", "--vo-image-format=png",
                                         "--vo-image-outdir=" + out, std::string("--video-crop=") + c.crop});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(count_files(out), 50) << c.crop;
        EXPECT_EQ(png_size(out + "/00000050.png"), c.size) << c.crop;
        EXPECT_EQ(count_lines_with(r.out + r.err, "Ignoring invalid --video-crop="), c.warnings) << c.crop;
    }
}

// The output's line names the display size of non-square pixels.
TEST(PlayProgram, OutputLineNamesTheDisplaySizeOfNonSquarePixels)
{
    qov_test::TempDir dir;
    std::string square = av_mp4(dir.path);
    std::string wide = clip(dir.path, "wide.mkv",
                            "-f lavfi -i testsrc2=size=160x96:rate=25:duration=1 -vf setsar=2 -c:v libx264 "
                            "-preset ultrafast");
    ASSERT_FALSE(square.empty());
    ASSERT_FALSE(wide.empty());
    struct Case {
        std::string file;
        const char *line;  // a regular expression
    } cases[] = {{square, "VO: \\[null\\] 160x96 yuv420p\n"},
                 {wide, "VO: \\[null\\] 160x96 => 320x96 yuv420p\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        qov_test::ProcessResult r = qov({c.file, "--ao=null", "--vo=null", "--length=0.2"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(std::regex_search(r.out + r.err, std::regex(c.line))) << r.out << r.err;
    }
}

TEST(PlayProgram, ForcedWindowForAudioOnlyIs960x540)
{
    qov_test::TempDir dir;
    std::string a = clip(dir.path, "a.m4a", "-f lavfi -i sine=duration=0.5 -c:a aac");
    ASSERT_FALSE(a.empty());
    qov_test::ProcessResult r = qov({a, "--ao=null", "--vo=null", "--force-window=yes", "-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE((r.out + r.err).find("reconfig to 960x540"), std::string::npos);
    r = qov({a, "--ao=null", "--vo=null", "-v"});
    EXPECT_EQ((r.out + r.err).find("reconfig to 960x540"), std::string::npos);
}

} // namespace

namespace {

// The user ids of the subtitle tracks marked selected in the track list.
std::string selected_subs(const std::string &text)
{
    std::string res;
    for (size_t pos = text.find("● Subs"); pos != std::string::npos; pos = text.find("● Subs", pos + 1)) {
        size_t id = text.find("--sid=", pos);
        res += text.substr(id + 6, 1);
    }
    return res;
}

TEST(PlayProgram, SubtitleSelectionByLanguageAndForcedFlag)
{
    qov_test::TempDir dir;
    std::string srt = dir.path + "/s.srt";
    write_file(srt, "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n");
    std::string inputs = "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 -i '" + srt +
                         "' -i '" + srt + "' -map 0 -map 1 -map 2 -map 3 -c:v libx264 -c:a aac -c:s srt "
                         "-metadata:s:a:0 language=ger -metadata:s:s:0 language=eng -metadata:s:s:1 language=ger ";
    std::string defaults = clip(dir.path, "d.mkv", inputs + "-disposition:s:0 default -disposition:s:1 default");
    std::string forced = clip(dir.path, "f.mkv", inputs + "-disposition:s:0 0 -disposition:s:1 forced");
    ASSERT_FALSE(defaults.empty());
    ASSERT_FALSE(forced.empty());
    struct Case {
        std::string file;
        const char *language; // the system's preferred languages
        const char *opt;
        const char *want;     // selected sid, empty for none
    } cases[] = {
        {defaults, "LANGUAGE=de", "--subs-match-os-language=yes", "2"},
        {defaults, "LANGUAGE=en", "--subs-match-os-language=yes", "1"},
        {defaults, "LANGUAGE=en", "--slang=de", "2"},
        {defaults, "LANGUAGE=de", "--sid=1", "1"},
        {defaults, "LANGUAGE=de", "--sid=no", ""},
        {forced, "LANGUAGE=en", "--subs-fallback-forced=yes", "2"},
        {forced, "LANGUAGE=en", "--subs-fallback-forced=no", ""},
    };
    for (const Case &c : cases) {
        qov_test::ProcessResult r = qov_test::run_process(
            {std::string(QRB_OUT_DIR) + "/bin/qov", c.file, "--vo=null", "--ao=null", c.opt}, {c.language});
        EXPECT_EQ(r.status, 0) << c.opt;
        EXPECT_EQ(selected_subs(r.out + r.err), c.want) << c.language << " " << c.opt;
    }
}

TEST(PlayProgram, RepeatingEditListKeepsTimestampsRising)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    std::string edl = dir.path + "/rep.edl";
    write_file(edl, "# qov EDL v0\n!qrb_repeat\nf.mp4,0,2\n");
    // Five passes of the 50-frame clip: every step between frames is one
    // frame duration, also at each wrap.
    qov_test::ProcessResult r = qov({edl, "--vo=null", "--ao=null", "--ao-null-untimed", "--untimed", "--frames=250",
                                     "--msg-level=cplayer=trace"});
    EXPECT_EQ(r.status, 0);
    std::string text = r.out + r.err;
    EXPECT_EQ(count_lines_with(text, "frametime=0.040"), 249);
    EXPECT_EQ(count_lines_with(text, "Invalid video timestamp"), 0);
}

} // namespace

TEST(PlayProgram, IpcServerStillListensWhileClientsShutDown)
{
    qov_test::TempDir dir;
    std::string file = av_mp4(dir.path);
    ASSERT_FALSE(file.empty());
    std::string sock = dir.path + "/ipc.sock";
    std::string out = dir.path + "/probe.txt";
    // The probe plug-in connects to the IPC socket when it gets its shutdown
    // event: the server stops only after the clients are shut down.
    qov_test::ProcessResult r = qov_test::run_process(
        {std::string(QRB_OUT_DIR) + "/bin/qov", file, "--vo=null", "--ao=null", "--frames=1",
         "--input-ipc-server=" + sock, "--script=" + std::string(QRB_OUT_DIR) + "/tests/qov_test_shutdown_probe.so"},
        {"QOV_TEST_PROBE_OUT=" + out, "QOV_TEST_PROBE_SOCKET=" + sock});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(qrb_test::read_file(out), "shutdown connect 0\n") << r.out << r.err;
}
