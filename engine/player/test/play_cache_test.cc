// Pausing for the cache: a stream that stops delivering in the middle of
// the file makes the player wait ("Enter buffering"), then go on to the end
// once the data comes again.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "qov/stream_cb.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// A file served through a client stream: reads at or past hold_at wait
// until the test lets them go on.
struct SlowFile {
    std::string data;
    size_t hold_at = 0;
    std::mutex lock;
    std::condition_variable wake;
    bool held = true;

    void release()
    {
        std::lock_guard<std::mutex> g(lock);
        held = false;
        wake.notify_all();
    }
    void wait_past(size_t pos)
    {
        std::unique_lock<std::mutex> g(lock);
        // The wait is bounded so that a failing test cannot hang.
        wake.wait_for(g, std::chrono::seconds(30), [&] { return !held || pos < hold_at; });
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
    f->wait_past(c->pos);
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

} // namespace
