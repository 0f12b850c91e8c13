// The terminal feedback of the stand-alone program as a terminal shows it:
// the program runs on a pseudo-terminal of a chosen width and the test
// reads the status line, the progress bar and the title escape it prints.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "osdep/timer.h"
#include "player/test/play_support.h"

using namespace qov_play_test;

namespace {

// Whether the needles occur in the output in their order.
bool contains_in_order(const std::string &out, const std::vector<std::string> &needles)
{
    size_t at = 0;
    for (const std::string &n : needles) {
        at = out.find(n, at);
        if (at == std::string::npos)
            return false;
        at += n.size();
    }
    return true;
}

// Runs the program on a terminal cols wide until its output contains the
// needles in order (or the timeout passes), then ends it; the output so far.
std::string run_on_pty(std::vector<std::string> args, int cols, const std::vector<std::string> &needles,
                       double timeout = 20, int rows = 24)
{
    args.insert(args.begin(), std::string(QRB_OUT_DIR) + "/bin/qov");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    winsize ws = {.ws_row = (unsigned short)rows, .ws_col = (unsigned short)cols, .ws_xpixel = 0, .ws_ypixel = 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0)
        return "";
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string out;
    double end = qv_time_sec() + timeout;
    while (!contains_in_order(out, needles) && qv_time_sec() < end) {
        pollfd p = {.fd = master, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof(buf));
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return out;
}

std::string wav(const std::string &dir, double seconds)
{
    return clip(dir, "tone.wav", "-f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds));
}

// Runs the program paused on a tone of the length with the extra options,
// until the needles show.
std::string run_paused(double seconds, std::vector<std::string> extra, int cols,
                       const std::vector<std::string> &needles, double timeout = 20)
{
    qov_test::TempDir dir;
    std::string f = wav(dir.path, seconds);
    if (f.empty())
        return "";
    std::vector<std::string> args = {"--no-config", "--ao=null", "--pause", f};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_on_pty(args, cols, needles, timeout);
}

TEST(StatusLine, PausedAudioOnlyFile)
{
    std::string out = run_paused(3, {}, 80, {"00:00:03"});
    size_t at = out.find("(Paused) A: ");
    ASSERT_NE(at, std::string::npos) << out;
    std::string line = out.substr(at, out.find_first_of("\r\n", at) - at);
    EXPECT_EQ(line.rfind("(Paused) A: 00:00:00 / 00:00:03 (0%)", 0), 0u) << line;
    EXPECT_EQ(line.find("Cache:"), std::string::npos) << "no cache part for a local file";
    EXPECT_EQ(line.find("A-V:"), std::string::npos) << "no A/V difference without video";
}

TEST(StatusLine, FollowsItsOwnLogLevel)
{
    // really-quiet silences the line; a level for its own log brings it back.
    std::string shown = run_paused(3, {"--really-quiet", "--msg-level=statusline=status"}, 80, {"(Paused) A: "});
    EXPECT_NE(shown.find("(Paused) A: 00:00:00 / 00:00:03"), std::string::npos) << shown;
    std::string quiet = run_paused(3, {"--really-quiet", "--term-title=quiet title"}, 80, {"never printed"}, 2);
    EXPECT_NE(quiet.find("quiet title"), std::string::npos) << "the player ran: " << quiet;
    EXPECT_EQ(quiet.find("(Paused)"), std::string::npos) << quiet;
}

// The played part of a bar in the output: its total width and the count of
// played characters, or -1 when no bar is there.
int bar_played(const std::string &out, int *width)
{
    size_t start = out.rfind("\r[");
    size_t end = start == std::string::npos ? start : out.find(']', start);
    if (end == std::string::npos)
        return -1;
    std::string bar = out.substr(start + 1, end - start);
    *width = (int)bar.size();
    return (int)bar.find('+') - 1;
}

TEST(StatusLine, TerminalBarFillsAnEightyThreeColumnTerminal)
{
    std::string out = run_paused(4, {"--start=50%", "--term-osd-bar"}, 83, {std::string(39, '-') + "]"});
    int width = 0;
    int played = bar_played(out, &width);
    ASSERT_GE(played, 0) << out;
    EXPECT_EQ(width, 83);
    // Half of the file: 40 of the 80 places, give or take the decoder's
    // position rounding.
    EXPECT_GE(played, 39);
    EXPECT_LE(played, 41);
}

TEST(StatusLine, TerminalTitle)
{
    std::string out = run_paused(3, {"--term-title=qov title here"}, 80, {"\007"});
    EXPECT_NE(out.find("\033]0;qov title here\007"), std::string::npos) << out;
}

TEST(StatusLine, SubtitleLinesOnTheTerminalWithoutVideo)
{
    qov_test::TempDir subs;
    std::string srt = subs.path + "/s.srt";
    write_file(srt, "1\n00:00:00,000 --> 00:00:05,000\non the terminal\n");
    std::string out = run_paused(3, {"--sub-file=" + srt}, 80, {"on the terminal", "(Paused) A: "});
    EXPECT_TRUE(contains_in_order(out, {"on the terminal", "(Paused) A: "}))
        << "the subtitle line, then the status line: " << out;
}

// Turning the subtitles off takes their line off the terminal at once: the
// track list printed for the switch is not followed by the old line.
TEST(StatusLine, SubtitleLineLeavesTheTerminalWithItsTrack)
{
    qov_test::TempDir subs;
    std::string srt = subs.path + "/s.srt";
    write_file(srt, "1\n00:00:00,000 --> 00:00:09,000\nleaving line\n");
    std::string out = run_paused(10, {"--sub-file=" + srt, "--input-commands=set sid no"}, 80,
                                 {"leaving line", "Track switched:", "\u25cb Subs", "(Paused) A: "});
    size_t switched = out.find("Track switched:");
    ASSERT_NE(switched, std::string::npos) << out;
    ASSERT_NE(out.find("leaving line"), std::string::npos) << out;
    EXPECT_EQ(out.find("leaving line", switched), std::string::npos) << out.substr(switched);
}

// A chapter step shows the chapter's display name on the terminal (no
// video output): its number and its title.
TEST(StatusLine, ChapterStepShowsTheChapterDisplayName)
{
    qov_test::TempDir dir;
    std::string meta = dir.path + "/chapters.txt", file = dir.path + "/chapters.mka";
    write_file(meta, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Intro\n"
                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=3000\ntitle=Main part\n");
    ASSERT_EQ(qrb_test::ffmpeg_line("-f lavfi -i sine=duration=3 -i '" + meta + "' -map 0 -map_chapters 1 -c:a flac '" +
                                    file + "'")
                  .status,
              0);
    std::string out = run_on_pty({"--no-config", "--ao=null", "--pause", "--input-commands=add chapter 1", file}, 80,
                                 {"Chapter: ", "(Paused)"});
    EXPECT_NE(out.find("Chapter: (2) Main part"), std::string::npos) << out;
}

// Without a duration (a raw H.264 stream) the percentage is the share of
// the file read.
TEST(StatusLine, FilePositionStandsInForAnUnknownDuration)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "raw.h264", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 -c:v libx264 -f h264");
    ASSERT_FALSE(f.empty());
    std::string out = run_on_pty({"--no-config", "--vo=null", f}, 80, {"/ unknown ("});
    EXPECT_NE(out.find("/ unknown ("), std::string::npos) << out;
}

// The last estimate of the final size in the encoder's status text, in MB;
// -1 without one.
double last_size_estimate(const std::string &out)
{
    size_t at = out.rfind("MB}");
    if (at == std::string::npos)
        return -1;
    size_t from = out.find_last_of(" {", at - 1);
    return atof(out.substr(from + 1, at - from - 1).c_str());
}

// While encoding, the status line carries the encoder's estimate of the
// time left and the final size, in the form of what it encodes.
TEST(StatusLine, EncodingShowsTheEncodersStatus)
{
    qov_test::TempDir dir;
    std::string video = clip(dir.path, "v.mkv", "-f lavfi -i testsrc2=size=160x96:rate=25:duration=4 -c:v libx264");
    std::string audio = wav(dir.path, 20);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    struct Case {
        std::string file;
        const char *form;  // "{<min> <rate> <size>}" once something was encoded
    } cases[] = {{video, "^[0-9.]+min [0-9.]+fps [0-9.]+MB$"}, {audio, "^[0-9.]+min [0-9.]+x [0-9.]+MB$"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        // Runs to its end; the status texts it showed on the way.
        std::string out = run_on_pty({"--no-config", "--o=" + dir.path + "/out.mkv", c.file}, 80, {"never printed"}, 60);
        std::regex form(c.form);
        bool seen = false;
        for (size_t at = out.find('{'); at != std::string::npos && !seen; at = out.find('{', at + 1)) {
            size_t close = out.find('}', at);
            seen = close != std::string::npos && std::regex_match(out.substr(at + 1, close - at - 1), form);
        }
        EXPECT_TRUE(seen) << out;
    }
}

// The encoder's estimate of the final size is measured on the part of the
// file that is played ("end" or "frames"), not on its whole duration.
TEST(StatusLine, EncodingEstimatesFollowThePlayRange)
{
    qov_test::TempDir dir;
    // Uncompressed 160x96 video: 22.5 KiB a frame, 0.55 MiB a second.
    std::string f = clip(dir.path, "long.mkv", "-f lavfi -i testsrc2=size=160x96:rate=25:duration=16 -c:v libx264");
    ASSERT_FALSE(f.empty());
    for (const char *range : {"--end=2", "--frames=50"}) {
        SCOPED_TRACE(range);
        std::string out_file = dir.path + "/out.nut";
        std::string out = run_on_pty({"--no-config", "--of=nut", "--ovc=rawvideo", "--o=" + out_file, range, f}, 80,
                                     {"never printed"}, 60);
        double estimate = last_size_estimate(out);
        struct stat st;
        ASSERT_EQ(stat(out_file.c_str(), &st), 0) << out;
        double size = st.st_size / 1048576.0;
        ASSERT_GT(size, 0.8);
        // Near the end of the range the estimate is close to the size; on
        // the whole file it would be eight times as much.
        EXPECT_GT(estimate, size * 0.5) << out;
        EXPECT_LT(estimate, size * 2) << out;
    }
}

}  // namespace

namespace {

// The playlist as the terminal shows it: 50 audio-only entries (one file
// under 50 names) playing entry 41, shown as an OSD message (on the terminal
// without a video output) on a terminal of the given height.
std::string playlist_on_terminal(const std::string &dir, int rows, const std::string &until)
{
    std::string f = wav(dir, 3);
    if (f.empty())
        return "";
    std::vector<std::string> args = {"--no-config", "--ao=null", "--pause", "--playlist-start=40",
                                     "--input-commands=show-text ${playlist} 10000"};
    for (int n = 1; n <= 50; n++) {
        char name[16];
        snprintf(name, sizeof(name), "/e%02d.wav", n);
        if (symlink(f.c_str(), (dir + name).c_str()) != 0)
            return "";
        args.push_back(dir + name);
    }
    std::string out = run_on_pty(args, 80, {"Playlist [41/50]:", until}, 20, rows);
    std::string plain;
    for (char c : out)
        if (c != '\r')
            plain += c;
    return plain;
}

TEST(PropertiesFile, PlaylistPrintIsCutToTheTerminal)
{
    qov_test::TempDir dir;
    // 21 rows less the status line: the heading and 19 entries around the
    // current one, which is shown reversed.
    std::string out = playlist_on_terminal(dir.path, 21, "e50.wav");
    size_t at = out.find("Playlist [41/50]:\n");
    ASSERT_NE(at, std::string::npos) << out;
    std::string list = out.substr(at);
    EXPECT_EQ(list.find("Playlist [41/50]:\ne32.wav\n"), 0u) << list;
    EXPECT_NE(list.find("\033[7me41.wav\033[0m\n"), std::string::npos) << list;
    EXPECT_NE(list.find("e49.wav\ne50.wav"), std::string::npos) << list;
    EXPECT_EQ(list.find("e31.wav"), std::string::npos) << list;

    // One row leaves no room for entries: the heading alone.
    qov_test::TempDir small;
    out = playlist_on_terminal(small.path, 1, "(Paused)");
    at = out.find("Playlist [41/50]:");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("e50.wav"), std::string::npos) << out;
    EXPECT_EQ(out.find("e32.wav"), std::string::npos) << out;
}

} // namespace
