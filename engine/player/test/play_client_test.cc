// The play cycle as a client sees it: the events of a file and their order,
// the end-file reasons and error codes, and the playback commands.
#include <gtest/gtest.h>

#include "player/test/client_support.h"
#include "player/test/play_support.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

struct EndFile {
    int reason = -1, error = 0;
    int64_t insert_id = 0;
    int insert_count = 0;
};

using Opts = std::vector<std::pair<const char *, const char *>>;

// A player writing to the null outputs.
struct NullPlayer : Player {
    explicit NullPlayer(const Opts &opts = Opts()) : Player(false)
    {
        qov_set_option_string(h, "vo", "null");
        qov_set_option_string(h, "ao", "null");
        for (auto &o : opts)
            qov_set_option_string(h, o.first, o.second);
        qov_initialize(h);
    }
    // Event ids up to the n-th end-file event (or a timeout); the end-file
    // payloads in ends.
    std::vector<int> events_until_end(int n, std::vector<EndFile> *ends, double timeout = 20)
    {
        std::vector<int> ids;
        while (n > 0) {
            qov_event *ev = qov_wait_event(h, timeout);
            if (ev->event_id == QOV_EVENT_NONE)
                break;
            if (ev->event_id == QOV_EVENT_START_FILE || ev->event_id == QOV_EVENT_FILE_LOADED ||
                ev->event_id == QOV_EVENT_PLAYBACK_RESTART || ev->event_id == QOV_EVENT_END_FILE ||
                ev->event_id == QOV_EVENT_SEEK)
                ids.push_back(ev->event_id);
            if (ev->event_id == QOV_EVENT_END_FILE) {
                qov_event_end_file *e = (qov_event_end_file *)ev->data;
                ends->push_back({(int)e->reason, e->error, e->playlist_insert_id, e->playlist_insert_num_entries});
                n--;
            }
        }
        return ids;
    }
    int load(const std::string &file, const char *mode = "replace")
    {
        const char *args[] = {"loadfile", file.c_str(), mode, nullptr};
        return qov_command(h, args);
    }
};

TEST(PlayClient, EventOrderOfAPlayedFile)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    ASSERT_FALSE(f.empty());
    NullPlayer p;
    ASSERT_EQ(p.load(f), 0);
    std::vector<EndFile> ends;
    std::vector<int> ids = p.events_until_end(1, &ends);
    std::vector<int> want = {QOV_EVENT_START_FILE, QOV_EVENT_FILE_LOADED, QOV_EVENT_PLAYBACK_RESTART,
                             QOV_EVENT_END_FILE};
    EXPECT_EQ(ids, want);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].reason, QOV_END_FILE_REASON_EOF);
    EXPECT_EQ(ends[0].error, 0);
}

TEST(PlayClient, FailedEntriesEndWithTheirCodeAndTheNextPlays)
{
    qov_test::TempDir dir;
    std::string good = av_mp4(dir.path);
    std::string junk = dir.path + "/junk.bin", subs = dir.path + "/only.srt";
    write_file(junk, std::string(4096, '\x5a'));
    write_file(subs, "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n");
    struct Case {
        std::string file;
        int error;
    } cases[] = {{dir.path + "/missing.mp4", QOV_ERROR_LOADING_FAILED},
                 {junk, QOV_ERROR_UNKNOWN_FORMAT},
                 {subs, QOV_ERROR_NOTHING_TO_PLAY}};
    for (const Case &c : cases) {
        NullPlayer p;
        ASSERT_EQ(p.load(c.file), 0);
        // "append-play": the first entry may already have failed and left the
        // player idle before this command runs.
        ASSERT_EQ(p.load(good, "append-play"), 0);
        std::vector<EndFile> ends;
        p.events_until_end(2, &ends);
        ASSERT_EQ(ends.size(), 2u) << c.file;
        EXPECT_EQ(ends[0].reason, QOV_END_FILE_REASON_ERROR) << c.file;
        EXPECT_EQ(ends[0].error, c.error) << c.file;
        EXPECT_EQ(ends[1].reason, QOV_END_FILE_REASON_EOF) << c.file;
    }
}

TEST(PlayClient, PlaylistFileRedirectsToItsEntries)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    std::string list = dir.path + "/list.m3u";
    write_file(list, "#EXTM3U\nf.mp4\nf.mp4\n");
    NullPlayer p;
    ASSERT_EQ(p.load(list), 0);
    std::vector<EndFile> ends;
    p.events_until_end(3, &ends);
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0].reason, QOV_END_FILE_REASON_REDIRECT);
    EXPECT_EQ(ends[0].insert_count, 2);
    EXPECT_GT(ends[0].insert_id, 1);
    EXPECT_EQ(ends[1].reason, QOV_END_FILE_REASON_EOF);
    EXPECT_EQ(ends[2].reason, QOV_END_FILE_REASON_EOF);
}

TEST(PlayClient, FramesZeroLoadsAndEndsAtOnce)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    NullPlayer p(Opts{{"frames", "0"}});
    ASSERT_EQ(p.load(f), 0);
    std::vector<EndFile> ends;
    std::vector<int> ids = p.events_until_end(1, &ends);
    std::vector<int> want = {QOV_EVENT_START_FILE, QOV_EVENT_FILE_LOADED, QOV_EVENT_END_FILE};
    EXPECT_EQ(ids, want);
    // The entry is stepped over as by "playlist-next": reason stop, no error.
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].reason, QOV_END_FILE_REASON_STOP);
    EXPECT_EQ(ends[0].error, 0);
}

TEST(PlayClient, KeepOpenHoldsTheLastFrameWithoutEndFile)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    NullPlayer p(Opts{{"keep-open", "yes"}});
    ASSERT_EQ(p.load(f), 0);
    std::vector<EndFile> ends;
    // The clip lasts 2 s; no end-file event comes within 5 s.
    p.events_until_end(1, &ends, 5);
    EXPECT_TRUE(ends.empty());
    const char *stop[] = {"stop", nullptr};
    ASSERT_EQ(qov_command(p.h, stop), 0);
    p.events_until_end(1, &ends);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].reason, QOV_END_FILE_REASON_STOP);
}

// Once the playlist ended, the outputs stay open until the player is
// destroyed: a client still reads them before its shutdown event.
TEST(PlayClient, OutputsStayOpenUntilTheClientsShutDown)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    NullPlayer p(Opts{{"idle", "once"}});
    ASSERT_EQ(p.load(f), 0);
    std::vector<EndFile> ends;
    p.events_until_end(1, &ends);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].reason, QOV_END_FILE_REASON_EOF);
    int configured = 0;
    EXPECT_EQ(qov_get_property(p.h, "vo-configured", QOV_FORMAT_FLAG, &configured), 0);
    EXPECT_EQ(configured, 1);
    char *ao = qov_get_property_string(p.h, "current-ao");
    EXPECT_STREQ(ao ? ao : "(none)", "null");
    qov_free(ao);
    EXPECT_NE(wait_for(p.h, QOV_EVENT_SHUTDOWN), nullptr);
}

TEST(PlayClient, PlaybackCommandsNeedAPlayingFile)
{
    NullPlayer p;
    const char *const cmds[][3] = {{"seek", "5", nullptr}, {"revert-seek", nullptr, nullptr},
                                   {"frame-step", nullptr, nullptr}, {"frame-back-step", nullptr, nullptr},
                                   {"playlist-next", nullptr, nullptr}, {"playlist-prev", nullptr, nullptr}};
    for (auto &c : cmds) {
        const char *args[] = {c[0], c[1], c[2]};
        EXPECT_LT(qov_command(p.h, args), 0) << c[0];
    }
}

TEST(PlayClient, PlaylistPrevStepsBackOverFailingEntries)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    NullPlayer p(Opts{{"keep-open", "yes"}, {"loop-playlist", "inf"}});
    ASSERT_EQ(p.load(dir.path + "/missing.mp4"), 0);
    ASSERT_EQ(p.load(f, "append-play"), 0);
    std::vector<EndFile> ends;
    p.events_until_end(1, &ends);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].error, QOV_ERROR_LOADING_FAILED);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_FILE_LOADED, 10), nullptr);
    // Back onto the failing first entry: it fails again, and stepping back
    // goes on, wrapping to the last entry, which plays.
    const char *prev[] = {"playlist-prev", nullptr};
    ASSERT_EQ(qov_command(p.h, prev), 0);
    p.events_until_end(2, &ends);
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[1].reason, QOV_END_FILE_REASON_STOP);
    EXPECT_EQ(ends[2].error, QOV_ERROR_LOADING_FAILED);
    EXPECT_NE(wait_for(p.h, QOV_EVENT_FILE_LOADED, 10), nullptr);
}

// A prefetch of the next entry that failed is opened again when the entry
// starts, and says so even when demuxer options changed since.
TEST(PlayClient, FailedPrefetchIsRetriedAfterDemuxerOptionsChanged)
{
    qov_test::TempDir dir;
    std::string a = clip(dir.path, "a.wav", "-f lavfi -i sine=duration=2");
    ASSERT_FALSE(a.empty());
    std::string missing = dir.path + "/missing.wav";
    NullPlayer p(Opts{{"prefetch-playlist", "yes"}});
    ASSERT_EQ(qov_request_log_messages(p.h, "v"), 0);
    ASSERT_EQ(p.load(a), 0);
    ASSERT_EQ(p.load(missing, "append"), 0);
    ASSERT_TRUE(wait_log(p.h, ("Opening failed or was aborted: " + missing).c_str(), 10));
    ASSERT_EQ(qov_set_property_string(p.h, "demuxer-rawaudio-rate", "48000"), 0);
    const char *const verdicts[] = {"Using prefetched/prefetching URL.", "Prefetched URL failed, retrying.",
                                    "Dropping finished prefetch", "Aborting ongoing prefetch"};
    std::string said;
    while (said.empty()) {
        qov_event *ev = qov_wait_event(p.h, 10);
        ASSERT_NE(ev->event_id, QOV_EVENT_NONE);
        if (ev->event_id != QOV_EVENT_LOG_MESSAGE)
            continue;
        const char *text = ((qov_event_log_message *)ev->data)->text;
        for (const char *v : verdicts)
            said = said.empty() && strstr(text, v) ? v : said;
    }
    EXPECT_EQ(said, "Prefetched URL failed, retrying.");
}

TEST(PlayClient, ExactSeeksAndFrameBackStepLandOnFrames)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    NullPlayer p(Opts{{"keep-open", "yes"}, {"pause", "yes"}, {"start", "1"}});
    ASSERT_EQ(qov_request_log_messages(p.h, "v"), 0);
    ASSERT_EQ(p.load(f), 0);
    ASSERT_TRUE(wait_log(p.h, "playback restart complete @ 1.000000", 10));
    struct Step {
        std::vector<const char *> cmd;
        const char *restart;
    } steps[] = {
        {{"frame-back-step"}, "restart complete @ 0.960000"},
        {{"frame-back-step"}, "restart complete @ 0.920000"},
        {{"seek", "1.23", "absolute+exact"}, "restart complete @ 1.240000"},
        {{"revert-seek", "mark"}, nullptr},
        {{"seek", "0.5", "relative+exact"}, "restart complete @ 1.760000"},
        {{"revert-seek"}, "restart complete @ 1.240000"},
    };
    for (Step &s : steps) {
        std::vector<const char *> args = s.cmd;
        args.push_back(nullptr);
        ASSERT_EQ(qov_command(p.h, args.data()), 0) << s.cmd[0];
        if (s.restart) {
            EXPECT_TRUE(wait_log(p.h, s.restart, 10)) << s.cmd[0] << " " << s.restart;
        }
    }
}

TEST(PlayClient, FrameStepShowsOneFrameEachAndPauses)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    std::string out = dir.path + "/img";
    NullPlayer p(Opts{{"vo", "image"}, {"vo-image-outdir", out.c_str()}, {"pause", "yes"}, {"keep-open", "yes"}});
    ASSERT_EQ(p.load(f), 0);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 10), nullptr);
    const char *step[] = {"frame-step", nullptr};
    for (int n = 1; n <= 3; n++) {
        ASSERT_EQ(qov_command(p.h, step), 0);
        // The step ends paused: the count settles at one more image.
        for (int wait = 0; wait < 100 && count_files(out) < n + 1; wait++)
            usleep(50000);
        usleep(300000);
        EXPECT_EQ(count_files(out), n + 1) << "step " << n;
    }
}

} // namespace
