// Steps of the play loop as a client sees them: the OSD symbol of "sstep",
// of pausing and of the file loop, the loop's revert-seek mark, a subtitle
// track picked while paused on a stream that is slow to deliver it or
// before its refresh seek ran, and each-frame screenshots named by the
// position of the frame they show.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "osdep/timer.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/property_text.h"
#include "qov/stream_cb.h"
#include "sub/osd.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// Initialises the player with the null outputs and the options, and starts
// the file; false when its playback did not start.
bool start(Player &p, const std::string &file, std::vector<std::pair<const char *, const char *>> opts)
{
    qov_set_option_string(p.h, "vo", "null");
    qov_set_option_string(p.h, "ao", "null");
    for (auto [name, value] : opts)
        qov_set_option_string(p.h, name, value);
    const char *load[] = {"loadfile", file.c_str(), nullptr};
    return qov_initialize(p.h) == 0 && qov_command(p.h, load) == 0 && wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 20);
}

std::string symbol(int function)
{
    char buf[20];
    osd_get_function_sym(buf, sizeof(buf), function);
    return buf;
}

// Polls the property for up to 5 s until it reads want; what it read last.
std::string await_property(qov_handle *h, const char *name, const std::string &want)
{
    std::string got;
    for (int tries = 0; tries < 250 && (got = property_text(h, name)) != want; tries++)
        usleep(20000);
    return got;
}

TEST(PlayLoopSteps, OsdSymbolOfStepSecondsAndOfPausing)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "long.mkv", "-f lavfi -i testsrc2=size=64x48:rate=10:duration=60 -c:v libx264 -g 5");
    ASSERT_FALSE(f.empty());
    // The symbol stays for osd-duration: longer than the test, so only the
    // player's own change can take it away.
    {
        Player p(false);
        ASSERT_TRUE(start(p, f, {{"sstep", "1"}, {"osd-duration", "600000"}}));
        EXPECT_EQ(await_property(p.h, "osd-sym-cc", symbol(5)), symbol(5)) << "stepping shows the forward symbol";
        qov_set_property_string(p.h, "pause", "yes");
        EXPECT_EQ(property_text(p.h, "osd-sym-cc"), symbol(2)) << "pausing clears it";
    }
    {
        Player p(false);
        ASSERT_TRUE(start(p, f, {{"osd-duration", "600000"}}));
        const char *seek[] = {"seek", "5", nullptr};
        ASSERT_EQ(qov_command(p.h, seek), 0);
        EXPECT_EQ(property_text(p.h, "osd-sym-cc"), symbol(5));
        qov_set_property_string(p.h, "pause", "yes");
        EXPECT_EQ(property_text(p.h, "osd-sym-cc"), symbol(2)) << "pausing clears the seek's symbol";
        qov_set_property_string(p.h, "pause", "no");
        EXPECT_EQ(property_text(p.h, "osd-sym-cc"), symbol(1));
    }
}

// The file loop's seek back to the start shows the forward symbol and
// leaves the position it left as the target of "revert-seek".
TEST(PlayLoopSteps, FileLoopShowsForwardAndMarksTheRevertSeek)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "short.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libx264");
    ASSERT_FALSE(f.empty());
    Player p(false);
    ASSERT_TRUE(start(p, f, {{"loop-file", "1"}, {"keep-open", "yes"}, {"osd-duration", "600000"}}));
    ASSERT_EQ(await_property(p.h, "remaining-file-loops", "0"), "0");
    EXPECT_EQ(property_text(p.h, "osd-sym-cc"), symbol(5));
    qov_set_property_string(p.h, "pause", "yes");
    const char *revert[] = {"revert-seek", nullptr};
    ASSERT_EQ(qov_command(p.h, revert), 0);
    double pos = 0;
    for (int tries = 0; tries < 250 && pos <= 1.5; tries++) {
        usleep(20000);
        qov_get_property(p.h, "time-pos", QOV_FORMAT_DOUBLE, &pos);
    }
    EXPECT_GT(pos, 1.5) << "back near the end, where the loop left";
}

// A file served through a client stream whose reads wait while the test
// holds them.
struct GatedFile {
    std::string data;
    size_t pos = 0;
    std::mutex lock;
    std::condition_variable wake;
    bool held = false, cancelled = false;

    void hold(bool on)
    {
        std::lock_guard<std::mutex> g(lock);
        held = on;
        wake.notify_all();
    }
    static int64_t read(void *cookie, char *buf, uint64_t nbytes)
    {
        auto *f = (GatedFile *)cookie;
        std::unique_lock<std::mutex> g(f->lock);
        f->wake.wait(g, [f] { return !f->held || f->cancelled; });
        if (f->cancelled)
            return -1;
        size_t n = std::min<size_t>(nbytes, f->data.size() - f->pos);
        memcpy(buf, f->data.data() + f->pos, n);
        f->pos += n;
        return n;
    }
    static int64_t seek(void *cookie, int64_t offset)
    {
        auto *f = (GatedFile *)cookie;
        std::lock_guard<std::mutex> g(f->lock);
        if (offset < 0 || (size_t)offset > f->data.size())
            return -1;
        f->pos = offset;
        return offset;
    }
    static int64_t size(void *cookie)
    {
        return ((GatedFile *)cookie)->data.size();
    }
    static void cancel(void *cookie)
    {
        auto *f = (GatedFile *)cookie;
        std::lock_guard<std::mutex> g(f->lock);
        f->cancelled = true;
        f->wake.notify_all();
    }
    static void close(void *) {}
    static int open(void *user_data, char *, qov_stream_cb_info *info)
    {
        auto *f = (GatedFile *)user_data;
        f->pos = 0;
        f->cancelled = false;
        *info = {.cookie = f, .read_fn = read, .seek_fn = seek, .size_fn = size, .close_fn = close, .cancel_fn = cancel};
        return 0;
    }
};

TEST(PlayLoopSteps, SubtitlePickedWhilePausedShowsWhenItsDataComesLate)
{
    qov_test::TempDir dir;
    std::string srt = dir.path + "/cue.srt";
    write_file(srt, "1\n00:00:03,000 --> 00:00:09,000\nlate cue\n");
    // Lossless video: a second of it is more than the stream keeps buffered,
    // so the player has to read the file again to find the cue. Key frames
    // at 0 and 5 s: however far the decoder read ahead, reading again starts
    // before the cue.
    std::string f = clip(dir.path, "subs.mkv",
                         "-f lavfi -i testsrc2=size=640x360:rate=10:duration=10 -i '" + srt +
                             "' -map 0 -map 1 -c:v libx264 -preset ultrafast -qp 0 -g 50 -c:s ass");
    ASSERT_FALSE(f.empty());
    GatedFile file;
    file.data = qrb_test::read_file(f);
    Player p(false);
    qov_set_option_string(p.h, "sid", "no");
    qov_set_option_string(p.h, "cache", "no");
    qov_set_option_string(p.h, "demuxer-readahead-secs", "0.5");
    // The subtitles run 5 s ahead (the cue shows at 8.5 s of subtitle time):
    // what the demuxer read ahead of the video is not yet their time.
    qov_set_option_string(p.h, "sub-delay", "-5");
    ASSERT_EQ(qov_stream_cb_add_ro(p.h, "gated", &file, GatedFile::open), 0);
    ASSERT_TRUE(start(p, "gated://subs.mkv", {{"pause", "yes"}, {"start", "3.5"}}));
    EXPECT_EQ(property_text(p.h, "sub-text"), "(unavailable)");
    // The track's first packet needs a read that waits longer than the
    // player waits for it when the track is picked; the pick may come while
    // the start's read-ahead still runs.
    file.hold(true);
    qov_set_property_string(p.h, "sid", "1");
    usleep(300000);
    file.hold(false);
    EXPECT_EQ(await_property(p.h, "sub-text", "late cue"), "late cue");
}

// Without a demuxer thread the refresh seek of the picked track is queued
// and runs only on the next read: until it ran, what was read before it must
// not count as the new track's end.
TEST(PlayLoopSteps, SubtitlePickedWhilePausedShowsBeforeItsRefreshSeekRan)
{
    qov_test::TempDir dir;
    std::string srt = dir.path + "/cue.srt";
    write_file(srt, "1\n00:00:00,000 --> 00:00:09,000\nearly cue\n");
    std::string f = clip(dir.path, "subs.mkv",
                         "-f lavfi -i testsrc2=size=64x48:rate=10:duration=10 -i '" + srt +
                             "' -map 0 -map 1 -c:v libx264 -g 10 -c:s ass");
    ASSERT_FALSE(f.empty());
    Player p(false);
    ASSERT_TRUE(start(p, f, {{"sid", "no"}, {"demuxer-thread", "no"}, {"pause", "yes"}, {"start", "3"}}));
    qov_set_property_string(p.h, "sid", "1");
    EXPECT_EQ(await_property(p.h, "sub-text", "early cue"), "early cue");
}

// Screenshots in each-frame mode, named "%P": the set of positions named,
// each with the grey level the file has at that time.
TEST(PlayLoopSteps, EachFrameScreenshotCarriesThePositionOfItsFrame)
{
    qov_test::TempDir dir;
    // Frame N (at N / 4 s) is a flat grey of level 16 + 24 N.
    std::string f = clip(dir.path, "grey.mkv",
                         "-f lavfi -i color=c=black:s=32x32:r=4:d=2,format=gray,geq=lum=16+24*N -c:v ffv1");
    ASSERT_FALSE(f.empty());
    std::string shots = dir.path + "/shots";
    Player p(false);
    qov_set_option_string(p.h, "screenshot-directory", shots.c_str());
    qov_set_option_string(p.h, "screenshot-template", "%P");
    qov_set_option_string(p.h, "screenshot-format", "png");
    // Late frames (the shots take their time) are shown all the same.
    qov_set_option_string(p.h, "framedrop", "no");
    ASSERT_TRUE(start(p, f, {{"pause", "yes"}}));
    const char *each[] = {"screenshot", "video+each-frame", nullptr};
    ASSERT_EQ(qov_command(p.h, each), 0);
    qov_set_property_string(p.h, "pause", "no");
    ASSERT_TRUE(wait_for(p.h, QOV_EVENT_END_FILE, 20));
    int named = 0;
    for (int n = 1; n < 8; n++) {
        char name[64];
        snprintf(name, sizeof(name), "/00:00:%02d.%03d.png", n / 4, n % 4 * 250);
        std::string png = shots + name;
        if (access(png.c_str(), F_OK) != 0)
            continue;
        named++;
        std::string raw = png + ".gray";
        qrb_test::ffmpeg_line("-i '" + png + "' -f rawvideo -pix_fmt gray '" + raw + "'");
        std::string pixels = qrb_test::read_file(raw);
        ASSERT_FALSE(pixels.empty()) << name;
        EXPECT_NEAR((unsigned char)pixels[pixels.size() / 2], 16 + 24 * n, 2) << name;
    }
    EXPECT_GE(named, 4) << "the frames after the first each get their own shot";
}

} // namespace
