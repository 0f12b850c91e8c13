// Pieces of the play cycle on a player context that plays nothing: merging
// of queued seeks, the playlist merge text, and the relative time values.
#include <gtest/gtest.h>

#include "options/m_option.h"
#include "osdep/timer.h"
#include "player/command.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/playlist.h"

namespace {

struct Context {
    QVContext *qvctx = qv_create();
    ~Context() { qv_destroy(qvctx); }
};

TEST(PlayUnits, QueuedSeeksMerge)
{
    Context c;
    ASSERT_NE(c.qvctx, nullptr);
    QVContext *q = c.qvctx;
    queue_seek(q, SEEK_RELATIVE, 5, SEEK_PREC_DEFAULT, 0);
    queue_seek(q, SEEK_RELATIVE, 10, SEEK_PREC_EXACT, SEEK_FLAG_DELAY);
    EXPECT_EQ(q->seek.type, SEEK_RELATIVE);
    EXPECT_DOUBLE_EQ(q->seek.amount, 15);
    EXPECT_EQ(q->seek.precision, SEEK_PREC_EXACT);
    EXPECT_EQ(q->seek.flags, SEEK_FLAG_DELAY);

    // A relative seek while a factor seek waits is ignored.
    queue_seek(q, SEEK_FACTOR, 0.5, SEEK_PREC_DEFAULT, 0);
    queue_seek(q, SEEK_RELATIVE, 3, SEEK_PREC_DEFAULT, 0);
    EXPECT_EQ(q->seek.type, SEEK_FACTOR);
    EXPECT_DOUBLE_EQ(q->seek.amount, 0.5);

    // A relative seek after an absolute one moves its target.
    queue_seek(q, SEEK_ABSOLUTE, 20, SEEK_PREC_KEYFRAME, 0);
    queue_seek(q, SEEK_RELATIVE, 2, SEEK_PREC_DEFAULT, 0);
    EXPECT_EQ(q->seek.type, SEEK_ABSOLUTE);
    EXPECT_DOUBLE_EQ(q->seek.amount, 22);
    EXPECT_EQ(q->seek.precision, SEEK_PREC_KEYFRAME);

    queue_seek(q, SEEK_NONE, 0, 0, 0);
    EXPECT_EQ(q->seek.type, SEEK_NONE);
}

// The waiting state of the OSD and status line follows the time the last
// seek of any kind started (a loop or start seek too), not the last seek
// command.
TEST(PlayUnits, SeekWaitsFromTheStartOfTheLastSeek)
{
    Context c;
    ASSERT_NE(c.qvctx, nullptr);
    QVContext *q = c.qvctx;
    double now = qv_time_sec();
    struct Case {
        bool restart_complete;
        double seek_started, seek_command;  // seconds ago
        bool waiting;
    } cases[] = {
        {false, 0, 100, false}, // a loop seek just started, the last command long ago
        {false, 5, 0, true},    // started long ago, a command seek just now
        {true, 5, 5, false},    // restarted
    };
    for (const Case &k : cases) {
        q->restart_complete = k.restart_complete;
        q->start_timestamp = now - k.seek_started;
        q->command_ctx->last_seek_time = now - k.seek_command;
        EXPECT_EQ(qv_osd_seek_waiting(q), k.waiting) << k.seek_started << " " << k.seek_command;
    }
}

TEST(PlayUnits, MergedFilesBecomeOneEdlEntry)
{
    playlist *pl = playlist_new(nullptr);
    playlist_append_file(pl, "a.mkv");
    playlist_append_file(pl, "b;c.mkv");
    playlist_append_file(pl, " d.mkv");
    playlist_append_file(pl, "e.mkv\r");
    playlist_append_file(pl, "\vf.mkv");
    merge_playlist_files(pl);
    ASSERT_EQ(pl->num_entries, 1);
    EXPECT_STREQ(pl->entries[0]->filename, "edl://a.mkv;%7%b;c.mkv;%6% d.mkv;%6%e.mkv\r;%6%\vf.mkv");
    playlist_clear(pl);
    merge_playlist_files(pl);
    EXPECT_EQ(pl->num_entries, 0);
    ta_free(pl);
}

TEST(PlayUnits, RelativeTimesWithoutAFile)
{
    Context c;
    ASSERT_NE(c.qvctx, nullptr);
    struct Case {
        m_time_position t;
        double want;
    } cases[] = {
        {{12.5, 1}, 12.5},          // absolute
        {{3, 2}, 3},                // relative from the start
        {{-3, 2}, QV_NOPTS_VALUE},  // from the end: no duration
        {{50, 3}, QV_NOPTS_VALUE},  // percent: no duration
        {{0, 0}, QV_NOPTS_VALUE},   // none
    };
    for (const Case &k : cases)
        EXPECT_EQ(rel_time_to_abs(c.qvctx, k.t), k.want) << k.t.type << " " << k.t.pos;
    EXPECT_EQ(get_current_time(c.qvctx), QV_NOPTS_VALUE);
    EXPECT_EQ(get_current_chapter(c.qvctx), -2);
}

} // namespace
