// The event ring of a handle: its size and overflow, reserved reply slots,
// waiting, the wakeup callback and pipe, and which events can be requested.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "player/test/client_support.h"

using namespace qov_client_test;

namespace {

// Fills the ring with n command replies.
void queue_replies(qov_handle *h, int n)
{
    const char *cmd[] = {"ignore", nullptr};
    for (int i = 0; i < n; i++)
        ASSERT_EQ(qov_command_async(h, 1, cmd), 0) << i;
    qov_wait_async_requests(h);
}

void drain(qov_handle *h)
{
    qov_request_event(h, QOV_EVENT_IDLE, 0);
    while (qov_wait_event(h, 0.2)->event_id != QOV_EVENT_NONE) {
    }
}

TEST(ClientEvents, RingHoldsExactly1000)
{
    Player p;
    drain(p.h);
    queue_replies(p.h, 1000);
    const char *cmd[] = {"ignore", nullptr};
    EXPECT_EQ(qov_command_async(p.h, 2, cmd), QOV_ERROR_EVENT_QUEUE_FULL);
    int replies = 0;
    while (qov_wait_event(p.h, 0.2)->event_id == QOV_EVENT_COMMAND_REPLY)
        replies++;
    EXPECT_EQ(replies, 1000);
}

TEST(ClientEvents, LostEventsGiveOneMessageAndOneOverflow)
{
    Player p;
    qov_handle *watcher = qov_create_client(p.h, "watcher");
    ASSERT_EQ(qov_request_log_messages(watcher, "error"), 0);
    qov_handle *full = qov_create_client(p.h, "full");
    drain(full);
    queue_replies(full, 1000);
    ASSERT_EQ(qov_request_event(full, QOV_EVENT_TICK, 1), 0);
    // Each observation wakes the core; its iteration raises a tick that
    // does not fit.
    for (int i = 0; i < 4; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        qov_observe_property(watcher, 100, "pause", QOV_FORMAT_NONE);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    int messages = 0;
    for (qov_event *ev; (ev = qov_wait_event(watcher, 0.2))->event_id != QOV_EVENT_NONE;) {
        if (ev->event_id == QOV_EVENT_LOG_MESSAGE)
            messages += strstr(((qov_event_log_message *)ev->data)->text, "Too many events queued.") != nullptr;
    }
    EXPECT_EQ(messages, 1);
    int replies = 0, overflows = 0;
    qov_event *ev;
    while ((ev = qov_wait_event(full, 0.2))->event_id == QOV_EVENT_COMMAND_REPLY)
        replies++;
    EXPECT_EQ(replies, 1000);
    EXPECT_EQ(ev->event_id, QOV_EVENT_QUEUE_OVERFLOW);
    while ((ev = qov_wait_event(full, 0.2))->event_id != QOV_EVENT_NONE)
        overflows += ev->event_id == QOV_EVENT_QUEUE_OVERFLOW;
    EXPECT_EQ(overflows, 0);
    qov_destroy(full);
    qov_destroy(watcher);
}

TEST(ClientEvents, LastFreeSlotTakesOneAsyncRequest)
{
    Player p;
    drain(p.h);
    queue_replies(p.h, 999);
    const char *cmd[] = {"ignore", nullptr};
    EXPECT_EQ(qov_command_async(p.h, 7, cmd), 0);
    EXPECT_EQ(qov_command_async(p.h, 8, cmd), QOV_ERROR_EVENT_QUEUE_FULL);
    EXPECT_EQ(qov_get_property_async(p.h, 9, "pause", QOV_FORMAT_FLAG), QOV_ERROR_EVENT_QUEUE_FULL);
}

TEST(ClientEvents, WaitTimesOutWithEventNone)
{
    Player p;
    drain(p.h);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qov_wait_event(p.h, 0)->event_id, QOV_EVENT_NONE);
    EXPECT_EQ(qov_wait_event(p.h, 0.1)->event_id, QOV_EVENT_NONE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(ClientEvents, WakeupFromAnotherThreadEndsAnEndlessWait)
{
    Player p;
    drain(p.h);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qov_wakeup(p.h);
    });
    EXPECT_EQ(qov_wait_event(p.h, -1)->event_id, QOV_EVENT_NONE);
    t.join();
}

// Client messages from several handles on their own threads, read while
// they are sent, many times round the ring: each arrives once, and each
// sender's in the order sent. A sender stays at most 150 messages ahead of
// the reader, so that the ring never overflows.
TEST(ClientEvents, MessagesSentWhileTheClientReadsArriveOnceInOrder)
{
    constexpr int kSenders = 4, kEach = 1500, kAhead = 150;
    Player p;
    drain(p.h);
    std::atomic<int> seen[kSenders] = {};
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; s++) {
        senders.emplace_back([&, s] {
            qov_handle *h = qov_create_client(p.h, ("sender" + std::to_string(s)).c_str());
            const std::string from = std::to_string(s);
            for (int i = 0; i < kEach && !stop; i++) {
                while (i - seen[s].load() >= kAhead && !stop)
                    std::this_thread::yield();
                const std::string seq = std::to_string(i);
                const char *cmd[] = {"script-message-to", "main", from.c_str(), seq.c_str(), nullptr};
                EXPECT_EQ(qov_command(h, cmd), 0);
            }
            qov_destroy(h);
        });
    }
    int total = 0, wrong = 0;
    std::string failure;
    while (total < kSenders * kEach && failure.empty()) {
        qov_event *ev = qov_wait_event(p.h, 10);
        if (ev->event_id == QOV_EVENT_NONE || ev->event_id == QOV_EVENT_QUEUE_OVERFLOW) {
            failure = std::string(qov_event_name(ev->event_id)) + " after " + std::to_string(total) + " messages";
        } else if (ev->event_id == QOV_EVENT_CLIENT_MESSAGE) {
            auto *msg = (qov_event_client_message *)ev->data;
            const int s = msg->num_args == 2 ? atoi(msg->args[0]) : -1, i = s >= 0 ? atoi(msg->args[1]) : 0;
            if (s < 0 || s >= kSenders) {
                failure = "a message from no sender";
                break;
            }
            wrong += i != seen[s].load();
            seen[s].store(i + 1);
            total++;
        }
    }
    stop = true;
    for (std::thread &t : senders)
        t.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(qov_wait_event(p.h, 0.2)->event_id, QOV_EVENT_CLIENT_MESSAGE) << "a message came twice";
}

// A wakeup request is answered by the next event returned, queued or not.
TEST(ClientEvents, WakeupRequestIsAnsweredByTheNextEvent)
{
    Player p;
    drain(p.h);
    qov_wakeup(p.h);
    queue_replies(p.h, 1);
    EXPECT_EQ(qov_wait_event(p.h, -1)->event_id, QOV_EVENT_COMMAND_REPLY);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qov_wait_event(p.h, 0.1)->event_id, QOV_EVENT_NONE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    qov_wakeup(p.h);
    EXPECT_EQ(qov_wait_event(p.h, -1)->event_id, QOV_EVENT_NONE);
}

TEST(ClientEvents, CallbackAndPipeAreCoalesced)
{
    Player p;
    drain(p.h);
    std::atomic<int> calls{0};
    qov_set_wakeup_callback(p.h, [](void *d) { ++*(std::atomic<int> *)d; }, &calls);
    EXPECT_EQ(calls, 1); // called once when installed
    int fd = qov_get_wakeup_pipe(p.h);
    ASSERT_GE(fd, 0);
    char buf[64];
    EXPECT_EQ(read(fd, buf, sizeof(buf)), 1); // one byte when created
    // A pending wakeup that nobody consumed collects further events.
    qov_event *ev = qov_wait_event(p.h, 0);
    EXPECT_EQ(ev->event_id, QOV_EVENT_NONE);
    queue_replies(p.h, 5);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(read(fd, buf, sizeof(buf)), 1);
    int got = 0;
    while (qov_wait_event(p.h, 0)->event_id == QOV_EVENT_COMMAND_REPLY)
        got++;
    EXPECT_EQ(got, 5);
    queue_replies(p.h, 1);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(read(fd, buf, sizeof(buf)), 1);
    qov_set_wakeup_callback(p.h, nullptr, nullptr);
}

TEST(ClientEvents, RequestEventRules)
{
    Player p(false);
    struct Case {
        int id, enable, result;
    } cases[] = {
        {QOV_EVENT_SHUTDOWN, 0, QOV_ERROR_INVALID_PARAMETER}, {QOV_EVENT_SHUTDOWN, 1, 0},
        {9, 1, QOV_ERROR_INVALID_PARAMETER}, {23, 0, QOV_ERROR_INVALID_PARAMETER},
        {26, 1, QOV_ERROR_INVALID_PARAMETER}, {-1, 1, QOV_ERROR_INVALID_PARAMETER},
        {QOV_EVENT_SEEK, 2, QOV_ERROR_INVALID_PARAMETER}, {QOV_EVENT_SEEK, 0, 0},
        {QOV_EVENT_IDLE, 1, 0}, {QOV_EVENT_TICK, 1, 0},
    };
    ASSERT_EQ(qov_request_log_messages(p.h, "warn"), 0);
    for (const Case &c : cases)
        EXPECT_EQ(qov_request_event(p.h, (qov_event_id)c.id, c.enable), c.result) << c.id << " " << c.enable;
    EXPECT_TRUE(wait_log(p.h, "The 'idle' event is deprecated and will be removed."));
}

TEST(ClientEvents, EventNames)
{
    struct Case {
        int id;
        const char *name;
    } cases[] = {
        {0, "none"}, {1, "shutdown"}, {5, "command-reply"}, {11, "idle"}, {14, "tick"}, {22, "property-change"},
        {24, "event-queue-overflow"}, {25, "hook"}, {9, nullptr}, {19, nullptr}, {26, nullptr},
    };
    for (const Case &c : cases) {
        const char *name = qov_event_name((qov_event_id)c.id);
        if (c.name)
            EXPECT_STREQ(name, c.name);
        else
            EXPECT_EQ(name, nullptr);
    }
}

}  // namespace
