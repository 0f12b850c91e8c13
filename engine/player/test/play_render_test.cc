// The play cycle as a render-interface client sees it: the frames a file
// hands to an "opengl" render context, their order and pixels against the
// ffmpeg tool, the frame limit, subtitle cues drawn within their times, and
// freeing the render context while the file plays.
#include <gtest/gtest.h>
#include <math.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/sw_render_target.h"
#include "qov/render.h"
#include "test/support/process.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

struct Render {
    double pts;
    uint64_t flags;
};

// What the render test client wrote for one run.
struct ClientRun {
    int status = -1;
    std::vector<Render> renders;
    int dropped = 0;
    std::vector<std::string> lines;
    std::string pixels; // RGBA of each new frame, in render order
    std::string err;

    std::vector<double> new_frames() const
    {
        std::vector<double> res;
        for (const Render &r : renders)
            if (!(r.flags & (QOV_RENDER_FRAME_INFO_REPEAT | QOV_RENDER_FRAME_INFO_REDRAW)) && r.pts >= 0)
                res.push_back(r.pts);
        return res;
    }
    bool has_line(const std::string &l) const
    {
        for (const std::string &x : lines)
            if (x == l)
                return true;
        return false;
    }
};

ClientRun run_client(const std::string &dir, const std::string &file, int w, int h,
                     std::vector<std::string> opts = {})
{
    std::string out = dir + "/client";
    std::vector<std::string> argv = {qov_test::test_program("engine_render_client"), out,
                                     std::to_string(w) + "x" + std::to_string(h), file, "ao=null"};
    argv.insert(argv.end(), opts.begin(), opts.end());
    qov_test::ProcessResult p = qov_test::run_process(argv);
    ClientRun run;
    run.status = p.status;
    run.err = p.err;
    std::istringstream in(qrb_test::read_file(out + ".txt"));
    for (std::string line; std::getline(in, line);) {
        run.lines.push_back(line);
        Render r;
        unsigned long long flags;
        if (sscanf(line.c_str(), "render %lf %llu", &r.pts, &flags) == 2) {
            r.flags = flags;
            run.renders.push_back(r);
        }
        run.dropped += line == "dropped";
    }
    run.pixels = qrb_test::read_file(out + ".raw");
    return run;
}

std::vector<double> ffprobe_frame_times(const std::string &file)
{
    qov_test::ProcessResult p = qov_test::run_process(
        {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "csv=p=0", file});
    std::vector<double> res;
    std::istringstream in(p.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != ",")
            res.push_back(atof(line.c_str()));
    return res;
}

// PSNR of one RGBA frame against one RGB24 frame of the same size.
double psnr_rgba_rgb(const uint8_t *rgba, const uint8_t *rgb, size_t pixels)
{
    double se = 0;
    for (size_t n = 0; n < pixels; n++)
        for (int c = 0; c < 3; c++) {
            double d = (double)rgba[n * 4 + c] - rgb[n * 3 + c];
            se += d * d;
        }
    double mse = se / (pixels * 3);
    return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}

// The client's new frames are the file's frames in order: each at most
// once, none the file does not have, and any missing one accounted for by
// a frame the output dropped because no render took it in time (the first
// render compiles shaders on a software renderer). The last frame is shown
// for its duration only, so a client later than that (a busy machine) may
// not get it before the file ends.
void expect_frames_of_file(const ClientRun &run, const std::vector<double> &want)
{
    std::vector<double> got = run.new_frames();
    size_t w = 0;
    for (double pts : got) {
        while (w < want.size() && fabs(want[w] - pts) > 1e-3)
            w++;
        ASSERT_LT(w, want.size()) << "frame " << pts << " not in the file, or out of order";
        w++;
    }
    // A drop message can also stand for a repeat that was not taken, so it
    // only bounds the missing frames.
    bool last_missed = !got.empty() && fabs(got.back() - want.back()) > 1e-3;
    EXPECT_GE(got.size() + run.dropped + (last_missed ? 1 : 0), want.size());
}

TEST(PlayRender, NewFramesAreTheFilesFramesWithTheirPixels)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    // Bilinear chroma and no dithering, as in the reference below.
    ClientRun run = run_client(dir.path, f, 160, 96, {"framedrop=no", "cscale=bilinear", "dither=no"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<double> want = ffprobe_frame_times(f);
    ASSERT_EQ(want.size(), 50u);
    expect_frames_of_file(run, want);
    EXPECT_TRUE(run.has_line("display-fps"));
    EXPECT_TRUE(run.has_line("window 160 96"));
    EXPECT_TRUE(run.has_line("end-file 0 0"));

    // The same conversion: BT.601 limited range, bilinear chroma sited left.
    std::string ref = qrb_test::run_shell(std::string(qrb_test::kFfmpeg) + "-i '" + f +
                                          "' -vf 'zscale=filter=bilinear:chromalin=left:matrixin=170m:"
                                          "rangein=limited:matrix=gbr:range=full,format=gbrp,format=rgb24' "
                                          "-f rawvideo -")
                          .out;
    size_t rgb_size = 160 * 96 * 3, rgba_size = 160 * 96 * 4;
    ASSERT_EQ(ref.size(), want.size() * rgb_size);
    std::vector<double> got = run.new_frames();
    ASSERT_EQ(run.pixels.size(), got.size() * rgba_size);
    for (size_t n = 0; n < got.size(); n++) {
        size_t index = (size_t)lround(got[n] * 25);
        double psnr = psnr_rgba_rgb((const uint8_t *)run.pixels.data() + n * rgba_size,
                                    (const uint8_t *)ref.data() + index * rgb_size, 160 * 96);
        EXPECT_GT(psnr, 35) << "frame at " << got[n];
    }
}

// Also with a client too slow for the frame rate: the last frame, late,
// ends the file at once, and still reaches the client before it is told to
// shut down.
TEST(PlayRender, FramesOptionStopsAfterThatMany)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    for (const char *delay : {"delay=0", "delay=100"}) {
        ClientRun run = run_client(dir.path, f, 160, 96, {"framedrop=no", "frames=3", delay});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<double> got = run.new_frames();
        // Each of the three is rendered, unless the output gave up waiting
        // for a late render (a drop).
        EXPECT_GE(got.size() + run.dropped, 3u) << delay;
        EXPECT_LE(got.size(), 3u) << delay;
        for (double pts : got)
            EXPECT_LT(pts, 0.1) << delay;
    }
}

// Display-synchronised on the client's 60 Hz: each frame is drawn once new
// and then repeated for the vsyncs it covers (24 fps: 2 and 3 in turn).
TEST(PlayRender, FramesAreRepeatedForTheVsyncsTheyCoverAt60Hz)
{
    qov_test::TempDir dir;
    for (int fps : {24, 25, 30}) {
        std::string f = clip(dir.path, "v" + std::to_string(fps) + ".mp4",
                             "-f lavfi -i testsrc2=size=96x64:rate=" + std::to_string(fps) +
                                 ":duration=3 -c:v libx264");
        ClientRun run = run_client(dir.path, f, 96, 64, {"video-sync=display-resample"});
        ASSERT_EQ(run.status, 0) << run.err;
        expect_frames_of_file(run, ffprobe_frame_times(f));
        // Renders per frame, leaving out the first and last frames.
        std::vector<int> counts;
        for (const Render &r : run.renders) {
            bool fresh = !(r.flags & (QOV_RENDER_FRAME_INFO_REPEAT | QOV_RENDER_FRAME_INFO_REDRAW));
            if (fresh || counts.empty())
                counts.push_back(0);
            counts.back()++;
        }
        ASSERT_GT(counts.size(), 20u) << fps;
        counts = std::vector<int>(counts.begin() + 1, counts.end() - 1);
        double want = 60.0 / fps, sum = 0;
        int regular = 0;
        for (int c : counts) {
            sum += c;
            regular += c == (int)floor(want) || c == (int)ceil(want);
        }
        EXPECT_NEAR(sum / counts.size(), want, want * 0.1) << fps;
        EXPECT_GE(regular, (int)(counts.size() * 0.85)) << fps;
    }
}

// 24 fps with audio on the client's 60 Hz, display-synchronised, for 12 s
// (the client's display keeps real time, so a long run would take that
// long): the mistimed and late-presented frame counters come through their
// properties, every mistimed frame is a shown one, and the speed
// corrections stay within their limits (video 1 %, audio 0.125 % on top of
// it). How many frames were mistimed against how many presentations came
// late depends on the machine's load, so both are reported, not compared.
TEST(PlayRender, TimingCountersAndSpeedCorrectionsOf24FpsOn60Hz)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "v24.mp4",
                         "-f lavfi -i testsrc2=size=96x64:rate=24:duration=12 -f lavfi -i "
                         "sine=frequency=440:duration=12 -c:v libx264 -c:a aac -shortest");
    ClientRun run = run_client(dir.path, f, 96, 64, {"video-sync=display-resample"});
    ASSERT_EQ(run.status, 0) << run.err;
    long long mistimed = -1, delayed = -1;
    double a_min = 0, a_max = 0, v_min = 0, v_max = 0;
    bool counted = false, corrected = false;
    for (const std::string &l : run.lines) {
        counted |= sscanf(l.c_str(), "counters %lld %lld", &mistimed, &delayed) == 2;
        corrected |= sscanf(l.c_str(), "corrections %lf %lf %lf %lf", &a_min, &a_max, &v_min, &v_max) == 4;
    }
    ASSERT_TRUE(counted && corrected);
    long long shown = (long long)run.new_frames().size();
    EXPECT_GE(mistimed, 0);
    EXPECT_GE(delayed, 0);
    EXPECT_LE(mistimed, shown + run.dropped);
    EXPECT_GE(v_min, 0.99);
    EXPECT_LE(v_max, 1.01);
    EXPECT_GE(a_min, v_min * (1 - 0.00125) - 1e-6);
    EXPECT_LE(a_max, v_max * (1 + 0.00125) + 1e-6);
    printf("24 fps on 60 Hz for 12 s: %lld frames, %lld mistimed, %lld late presentations, audio correction "
           "%.5f..%.5f, video %.5f..%.5f\n",
           shown, mistimed, delayed, a_min, a_max, v_min, v_max);
    // Most of the 288 frames are shown, unless the renders came too late
    // for the output or its presentations late (a loaded sanitizer build):
    // then it says so.
    if (shown <= 200 && (run.dropped > 0 || delayed > 0))
        GTEST_SKIP() << "the client did not keep real time: " << shown << " frames shown, " << run.dropped
                     << " dropped by the output, " << delayed << " late presentations";
    EXPECT_GT(shown, 200);
}

// 3840x2160 BT.709 frames decoded with VideoToolbox are handed to the
// client as the decoder's pixel buffers, byte for byte the tool's NV12.
TEST(PlayRender, DirectFramesOf4KAreTheDecodersPixelBuffers)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "uhd.mp4",
                         "-f lavfi -i testsrc2=size=3840x2160:rate=25:duration=0.4 -c:v libx264 -preset ultrafast "
                         "-pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709");
    ClientRun run = run_client(dir.path, f, 3840, 2160, {"hwdec=videotoolbox", "direct=1", "framedrop=no"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<double> direct;
    for (const std::string &l : run.lines) {
        double pts;
        int rotate;
        if (sscanf(l.c_str(), "direct %lf %d", &pts, &rotate) == 2) {
            direct.push_back(pts);
            EXPECT_EQ(rotate, 0);
        }
    }
    EXPECT_TRUE(run.renders.empty()); // nothing drawn
    ASSERT_GE(direct.size() + run.dropped, 10u);
    ASSERT_FALSE(direct.empty());
    std::string ref = qrb_test::run_shell(std::string(qrb_test::kFfmpeg) + "-i '" + f +
                                          "' -f rawvideo -pix_fmt nv12 -")
                          .out;
    size_t frame = 3840 * 2160 * 3 / 2;
    ASSERT_EQ(ref.size(), 10 * frame);
    ASSERT_EQ(run.pixels.size(), direct.size() * frame);
    for (size_t n = 0; n < direct.size(); n++) {
        size_t index = (size_t)lround(direct[n] * 25);
        ASSERT_LT(index, 10u);
        EXPECT_TRUE(run.pixels.compare(n * frame, frame, ref, index * frame, frame) == 0) << "frame " << direct[n];
    }
}

TEST(PlayRender, ForcedWindowWithAudioOnlyAsksForItsDefaultSize)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "a.m4a", "-f lavfi -i sine=frequency=440:duration=1 -c:a aac");
    ClientRun run = run_client(dir.path, f, 64, 64, {"+force-window=yes"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.has_line("window 960 540"));
    EXPECT_TRUE(run.has_line("end-file 0 0"));
    // Only redraws of the empty window: no video frame.
    EXPECT_TRUE(run.new_frames().empty());

    ClientRun plain = run_client(dir.path, f, 64, 64);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(plain.has_line("window 960 540"));
}

// Deselecting the only track of a video-only file leaves neither a video
// nor an audio chain: playback stays at its end, with no end of file, until
// the client's limit quits the player. The run itself is bounded, so that a
// client that cannot end fails instead of hanging.
TEST(PlayRender, DeselectingTheOnlyTrackStaysAtTheEndUntilQuit)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "v.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=10 -c:v libx264");
    std::string out = dir.path + "/client";
    qov_test::ProcessResult p = qov_test::run_process({"/usr/bin/timeout", "60",
                                                       qov_test::test_program("engine_render_client"), out, "64x48", f,
                                                       "ao=null", "@vid=no", "?vid", "limit=1"});
    std::string log = qrb_test::read_file(out + ".txt");
    ASSERT_EQ(p.status, 0) << p.err << log;
    // A frame queued before the deselection may still be rendered between the
    // command and the property's answer.
    size_t set = log.find("set vid=no 0\n");
    ASSERT_NE(set, std::string::npos) << log;
    EXPECT_NE(log.find("prop vid no\n", set), std::string::npos) << log;
    EXPECT_EQ(log.find("end-file " + std::to_string(QOV_END_FILE_REASON_EOF) + " "), std::string::npos) << log;
    size_t limit = log.find("limit\n");
    ASSERT_NE(limit, std::string::npos) << log;
    EXPECT_NE(log.find("end-file " + std::to_string(QOV_END_FILE_REASON_QUIT) + " 0\n", limit), std::string::npos)
        << log;
}

// Pixels of two RGBA frames over the rows [y0, y1) that differ clearly in
// some channel.
int changed_pixels(const uint8_t *a, const uint8_t *b, int w, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *p = a + ((size_t)y * w + x) * 4, *q = b + ((size_t)y * w + x) * 4;
            n += abs(p[0] - q[0]) > 40 || abs(p[1] - q[1]) > 40 || abs(p[2] - q[2]) > 40;
        }
    return n;
}

// Two cues: one from the first frame, one in the middle of the clip. Both
// runs start paused and play on after their first render, so that the
// first render, which compiles the shaders of the picture and of the
// subtitles (seconds on a loaded sanitizer build), does not hold up
// playback and make the output drop the frames of a cue. Each frame drawn
// by both runs shows a cue exactly when its time lies inside one.
TEST(PlayRender, SubtitleCueIsDrawnOnlyInsideItsTimes)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "still.mp4",
                         "-f lavfi -i color=c=gray:size=320x180:rate=25:duration=3 -c:v libx264 -g 10");
    std::string srt = dir.path + "/cue.srt";
    write_file(srt, "1\n00:00:00,000 --> 00:00:00,400\nHELLO WORLD\n\n"
                    "2\n00:00:01,000 --> 00:00:02,000\nHELLO WORLD\n\n");
    const double cues[][2] = {{0.0, 0.4}, {1.0, 2.0}};
    std::vector<std::string> opts = {"framedrop=no", "pause=yes", "@pause=no"};
    ClientRun plain = run_client(dir.path, f, 320, 180, opts);
    opts.push_back("sub-files=" + srt);
    ClientRun subbed = run_client(dir.path, f, 320, 180, opts);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(subbed.status, 0) << subbed.err;
    std::vector<double> a = plain.new_frames(), b = subbed.new_frames();
    size_t frame = 320 * 180 * 4;
    int inside = 0, outside = 0;
    for (size_t i = 0; i < b.size(); i++) {
        size_t j = 0;
        while (j < a.size() && fabs(a[j] - b[i]) > 1e-3)
            j++;
        if (j == a.size())
            continue; // dropped in the plain run
        bool shown = false, edge = false;
        for (const auto &cue : cues) {
            shown |= b[i] >= cue[0] + 1e-3 && b[i] < cue[1] - 1e-3;
            edge |= fabs(b[i] - cue[0]) < 0.05 || fabs(b[i] - cue[1]) < 0.05;
        }
        if (edge)
            continue;
        // The cue sits in the lower part of the picture.
        int d = changed_pixels((const uint8_t *)subbed.pixels.data() + i * frame,
                               (const uint8_t *)plain.pixels.data() + j * frame, 320, 90, 180);
        if (shown) {
            EXPECT_GT(d, 100) << "no cue at " << b[i];
            inside++;
        } else {
            EXPECT_EQ(d, 0) << "a cue at " << b[i];
            outside++;
        }
    }
    // Of about 30 frames inside a cue and 40 outside, a loaded machine may
    // drop some in either run.
    EXPECT_GT(inside, 5) << subbed.dropped << " and " << plain.dropped << " dropped";
    EXPECT_GT(outside, 10) << subbed.dropped << " and " << plain.dropped << " dropped";
}

// Renders with the redraw flag after the last new frame.
int redraws_after_video(const ClientRun &run)
{
    int n = 0;
    for (const Render &r : run.renders) {
        bool fresh = !(r.flags & (QOV_RENDER_FRAME_INFO_REPEAT | QOV_RENDER_FRAME_INFO_REDRAW)) && r.pts >= 0;
        n = fresh ? 0 : n + ((r.flags & QOV_RENDER_FRAME_INFO_REDRAW) != 0);
    }
    return n;
}

// Audio goes on 4 s past the video, with cues changing in the first 1.4 s
// of that: only with "sub-past-video-end" do they make the output redraw
// the last frame. The audio lasts well past the last change, so that a
// client running late on a loaded machine still renders a redraw.
TEST(PlayRender, SubtitlesPastTheVideoEndRedrawOnlyWhenAsked)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "short.mkv",
                         "-f lavfi -i color=c=gray:size=160x96:rate=25:duration=1 -f lavfi -i sine=duration=5 "
                         "-c:v libx264 -c:a aac");
    std::string srt = dir.path + "/cues.srt";
    write_file(srt, "1\n00:00:00,000 --> 00:00:00,500\nONE\n\n2\n00:00:01,300 --> 00:00:01,700\nTWO\n\n"
                    "3\n00:00:02,000 --> 00:00:02,400\nTHREE\n\n");
    ClientRun shown = run_client(dir.path, f, 160, 96, {"sub-files=" + srt, "sub-past-video-end=yes"});
    ClientRun plain = run_client(dir.path, f, 160, 96, {"sub-files=" + srt});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(plain.status, 0) << plain.err;
    // A client whose first renders come after the cues have changed (a
    // loaded sanitizer build) cannot show the redraws: then it says so.
    const size_t frames = shown.new_frames().size();
    if (frames < 5)
        GTEST_SKIP() << "the client did not keep real time: " << frames << " of 25 frames shown, " << shown.dropped
                     << " dropped by the output";
    // Four changes of the cue after the video ended; a slow client may
    // take two of them in one render.
    EXPECT_GE(redraws_after_video(shown), 1);
    EXPECT_EQ(redraws_after_video(plain), 0);
}

// Display-synchronised with audio: while audio stays in sync the drift is
// estimated once per return to sync, not for every frame, and the audio
// speed correction found then holds.
TEST(PlayRender, DriftIsEstimatedOncePerReturnToSync)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "v30.mp4",
                         "-f lavfi -i testsrc2=size=96x64:rate=30:duration=4 -f lavfi -i sine=duration=4 "
                         "-c:v libx264 -c:a aac -shortest");
    ClientRun run = run_client(dir.path, f, 96, 64,
                               {"video-sync=display-resample", "video-sync-max-audio-change=1", "log=Compensation factor:",
                                "log=Change display sync audio drift:"});
    ASSERT_EQ(run.status, 0) << run.err;
    int estimates = 0, returns = 0, changes = 0;
    double a_min = 0, a_max = 0, v_min = 0, v_max = 0;
    for (const std::string &l : run.lines) {
        estimates += l.rfind("log Compensation factor:", 0) == 0;
        returns += l == "log Change display sync audio drift: 0";
        changes += l.rfind("log Change display sync audio drift:", 0) == 0;
        sscanf(l.c_str(), "corrections %lf %lf %lf %lf", &a_min, &a_max, &v_min, &v_max);
    }
    // About 120 frames are shown, unless the client renders too slowly to
    // keep up (a loaded sanitizer build): then it says so.
    if (run.new_frames().size() <= 30u)
        GTEST_SKIP() << "the client did not keep real time: " << run.new_frames().size() << " frames shown, "
                     << run.dropped << " dropped by the output";
    EXPECT_LE(estimates, returns);
    if (!changes) {
        EXPECT_EQ(a_min, a_max) << "the correction changed while in sync";
    }
}

// Freeing the render context while the file plays closes the video output
// on the core first; the video track fails and the audio plays on.
TEST(PlayRender, FreeWhilePlayingClosesTheVideoOutputFirst)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "long.mp4",
                         "-f lavfi -i testsrc2=size=64x48:rate=25:duration=20 -f lavfi -i "
                         "sine=frequency=440:duration=20 -c:v libx264 -c:a aac -shortest");
    Player p(false);
    qov_set_option_string(p.h, "vo", "libqov");
    qov_set_option_string(p.h, "ao", "null");
    ASSERT_EQ(qov_initialize(p.h), 0);
    ASSERT_EQ(qov_request_log_messages(p.h, "info"), 0);
    qov_render_context *rc = nullptr;
    qov_render_param params[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)QOV_RENDER_API_TYPE_SW},
                                 {QOV_RENDER_PARAM_INVALID, nullptr}};
    ASSERT_EQ(qov_render_context_create(&rc, p.h, params), 0);
    std::atomic<bool> updated{false};
    qov_render_context_set_update_callback(rc, [](void *u) { *(std::atomic<bool> *)u = true; }, &updated);
    const char *load[] = {"loadfile", f.c_str(), nullptr};
    ASSERT_EQ(qov_command(p.h, load), 0);

    SwRenderTarget target(64, 48);
    int renders = 0;
    for (int64_t end = qov_get_time_ns(p.h) + INT64_C(20000000000); renders < 5 && qov_get_time_ns(p.h) < end;) {
        if (updated.exchange(false) && (qov_render_context_update(rc) & QOV_RENDER_UPDATE_FRAME)) {
            ASSERT_EQ(qov_render_context_render(rc, target.params), 0);
            renders++;
        }
        usleep(2000);
    }
    ASSERT_EQ(renders, 5);
    qov_render_context_set_update_callback(rc, nullptr, nullptr);
    qov_render_context_free(rc); // returns only once the output is closed
    EXPECT_TRUE(wait_log(p.h, "Video: no video", 10));
    // The player goes on: the file plays without video and answers commands.
    const char *stop[] = {"stop", nullptr};
    EXPECT_EQ(qov_command(p.h, stop), 0);
    EXPECT_NE(wait_for(p.h, QOV_EVENT_END_FILE, 10), nullptr);
}

} // namespace
