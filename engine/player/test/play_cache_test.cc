// Pausing for the cache: a stream that stops delivering in the middle of
// the file makes the player wait ("Enter buffering"), then go on to the end
// once the data comes again.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "osdep/timer.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "qov/stream_cb.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// A file served through a client stream: reads at or past hold_at wait
// until the test lets them go on (or moves hold_at), or the stream is
// cancelled.
struct SlowFile {
    std::string data;
    size_t hold_at = 0;
    std::mutex lock;
    std::condition_variable wake;
    bool held = true;
    bool cancelled = false;
    bool waiting = false; // a read waits at hold_at

    void release()
    {
        std::lock_guard<std::mutex> g(lock);
        held = false;
        wake.notify_all();
    }
    void hold_at_most(size_t pos)
    {
        std::lock_guard<std::mutex> g(lock);
        hold_at = pos;
        wake.notify_all();
    }
    void cancel()
    {
        std::lock_guard<std::mutex> g(lock);
        cancelled = true;
        wake.notify_all();
    }
    bool is_cancelled()
    {
        std::lock_guard<std::mutex> g(lock);
        return cancelled;
    }
    bool is_waiting()
    {
        std::lock_guard<std::mutex> g(lock);
        return waiting;
    }
    // False when the stream was cancelled meanwhile.
    bool wait_past(size_t pos)
    {
        std::unique_lock<std::mutex> g(lock);
        waiting = true;
        // The wait is bounded so that a failing test cannot hang.
        wake.wait_for(g, std::chrono::seconds(30), [&] { return !held || pos < hold_at || cancelled; });
        waiting = false;
        return !cancelled;
    }
};

// One opened stream of the file.
struct Cursor {
    SlowFile *file;
    size_t pos = 0;
};

int64_t slow_read(void *cookie, char *buf, uint64_t nbytes)
{
    Cursor *c = (Cursor *)cookie;
    SlowFile *f = c->file;
    if (c->pos >= f->data.size())
        return 0;
    uint64_t n = nbytes;
    if (c->pos < f->hold_at && c->pos + n > f->hold_at)
        n = f->hold_at - c->pos;
    if (!f->wait_past(c->pos))
        return -1;
    n = n < f->data.size() - c->pos ? n : f->data.size() - c->pos;
    memcpy(buf, f->data.data() + c->pos, n);
    c->pos += n;
    return (int64_t)n;
}

int64_t slow_seek(void *cookie, int64_t offset)
{
    Cursor *c = (Cursor *)cookie;
    if (offset < 0 || (size_t)offset > c->file->data.size())
        return -1;
    c->pos = (size_t)offset;
    return offset;
}

int64_t slow_size(void *cookie)
{
    return (int64_t)((Cursor *)cookie)->file->data.size();
}

int slow_open(void *user_data, char *, qov_stream_cb_info *info)
{
    info->cookie = new Cursor{(SlowFile *)user_data};
    info->read_fn = slow_read;
    info->seek_fn = slow_seek;
    info->size_fn = slow_size;
    info->close_fn = [](void *cookie) { delete (Cursor *)cookie; };
    info->cancel_fn = [](void *cookie) { ((Cursor *)cookie)->file->cancel(); };
    return 0;
}

TEST(PlayCache, ThrottledStreamPausesForTheCacheAndPlaysToTheEnd)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "f.mkv",
                         "-f lavfi -i testsrc2=size=320x240:rate=25:duration=6 -f lavfi -i "
                         "sine=frequency=440:duration=6 -c:v libx264 -b:v 400k -c:a aac -shortest");
    SlowFile file;
    file.data = qrb_test::read_file(f);
    ASSERT_GT(file.data.size(), 100000u);
    // The data stops after about two seconds of media.
    file.hold_at = file.data.size() / 3;

    Player p(false);
    for (auto [name, value] : {std::pair{"vo", "null"}, {"ao", "null"}, {"cache", "yes"}, {"cache-pause-wait", "1"}})
        ASSERT_GE(qov_set_option_string(p.h, name, value), 0) << name;
    ASSERT_EQ(qov_initialize(p.h), 0);
    ASSERT_EQ(qov_stream_cb_add_ro(p.h, "slow", &file, slow_open), 0);
    ASSERT_EQ(qov_request_log_messages(p.h, "v"), 0);
    const char *load[] = {"loadfile", "slow://f.mkv", nullptr};
    ASSERT_EQ(qov_command(p.h, load), 0);

    bool entered = false, ended = false;
    int reason = -1;
    for (;;) {
        qov_event *ev = qov_wait_event(p.h, 60);
        ASSERT_NE(ev->event_id, QOV_EVENT_NONE) << "no end of file";
        if (ev->event_id == QOV_EVENT_LOG_MESSAGE) {
            const char *text = ((qov_event_log_message *)ev->data)->text;
            if (!entered && strstr(text, "Enter buffering")) {
                entered = true;
                file.release();
            }
            ended |= entered && strstr(text, "End buffering") != nullptr;
        }
        if (ev->event_id == QOV_EVENT_END_FILE) {
            file.release();
            reason = (int)((qov_event_end_file *)ev->data)->reason;
            break;
        }
    }
    EXPECT_TRUE(entered);
    EXPECT_EQ(reason, QOV_END_FILE_REASON_EOF);
    // The log may trail the end-file event: wait for the end of buffering.
    EXPECT_TRUE(ended || wait_log(p.h, "End buffering", 10));
}

// A 6 s clip served by a slow stream whose data stops at the share of the
// file.
std::string load_slow(Player &p, SlowFile &file, const std::string &dir, double share,
                      std::vector<std::pair<const char *, const char *>> opts)
{
    std::string f = clip(dir, "f.mkv",
                         "-f lavfi -i testsrc2=size=320x240:rate=25:duration=6 -f lavfi -i "
                         "sine=frequency=440:duration=6 -c:v libx264 -b:v 400k -c:a aac -shortest");
    file.data = qrb_test::read_file(f);
    file.hold_at = (size_t)(file.data.size() * share);
    for (auto [name, value] : {std::pair{"vo", "null"}, {"ao", "null"}, {"cache", "yes"}})
        qov_set_option_string(p.h, name, value);
    for (auto [name, value] : opts)
        qov_set_option_string(p.h, name, value);
    if (file.data.size() < 100000 || qov_initialize(p.h) != 0 || qov_stream_cb_add_ro(p.h, "slow", &file, slow_open))
        return "no player";
    const char *load[] = {"loadfile", "slow://f.mkv", nullptr};
    if (qov_command(p.h, load) != 0 || !wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 20))
        return "no playback";
    return "";
}

TEST(PlayCache, ObserversHearOfTheCacheFillingWhilePaused)
{
    qov_test::TempDir dir;
    SlowFile file;
    Player p(false);
    ASSERT_EQ(load_slow(p, file, dir.path, 0.15, {{"pause", "yes"}}), "");
    ASSERT_EQ(qov_observe_property(p.h, 1, "demuxer-cache-time", QOV_FORMAT_DOUBLE), 0);
    // The data comes in small steps over 2 s.
    int changes = 0;
    double last = -1;
    for (int step = 1; step <= 40; step++) {
        file.hold_at_most(file.data.size() * (0.15 + step * 0.02));
        double end = qv_time_sec() + 0.05;
        for (double left = 0.05; left > 0; left = end - qv_time_sec()) {
            qov_event *ev = qov_wait_event(p.h, left);
            if (ev->event_id != QOV_EVENT_PROPERTY_CHANGE || ((qov_event_property *)ev->data)->format != QOV_FORMAT_DOUBLE)
                continue;
            double t = *(double *)((qov_event_property *)ev->data)->data;
            changes += t > last;
            last = t;
        }
    }
    file.release();
    // A notice every 0.25 s while the demuxer reads: about 8.
    EXPECT_GE(changes, 4);
    EXPECT_GT(last, 2.0);
}

// Reads the log until a message holding needle comes; whether it did.
bool log_until(qov_handle *h, const char *needle)
{
    return wait_log(h, needle, 20);
}

TEST(PlayCache, BusyDemuxerIsForcedOffAfterTheTerminationTimeout)
{
    qov_test::TempDir dir;
    SlowFile file;
    Player p(false);
    // The file ends at 0.5 s while the demuxer's thread waits for data.
    ASSERT_EQ(load_slow(p, file, dir.path, 0.4, {{"end", "0.5"}, {"demuxer-termination-timeout", "2"}}), "");
    ASSERT_EQ(qov_request_log_messages(p.h, "debug"), 0);
    ASSERT_TRUE(log_until(p.h, "Terminating demuxers..."));
    EXPECT_TRUE(file.is_waiting());
    // The core serves clients while it waits for the demuxer.
    char *idle = qov_get_property_string(p.h, "idle-active");
    EXPECT_NE(idle, nullptr);
    qov_free(idle);
    EXPECT_FALSE(file.is_cancelled()) << "the property read was answered only after the demuxer was forced";
    EXPECT_TRUE(log_until(p.h, "Forcefully terminating demuxers..."));
    EXPECT_TRUE(file.is_cancelled());
    EXPECT_TRUE(log_until(p.h, "Done terminating demuxers."));
}

} // namespace
