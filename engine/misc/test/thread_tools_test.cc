#include "misc/thread_tools.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

bool readable(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

int pending_bytes(int fd)
{
    int n = 0;
    char buf[64];
    while (read(fd, buf, 1) == 1)
        n++;
    return n;
}

TEST(Cancel, TriggerReachesTheWholeSubtree)
{
    void *ctx = ta_new_context(nullptr);
    qv_cancel *root = qv_cancel_new(ctx);
    qv_cancel *child = qv_cancel_new(ctx);
    qv_cancel *grandchild = qv_cancel_new(ctx);
    qv_cancel_set_parent(child, root);
    qv_cancel_set_parent(grandchild, child);
    int fds[3] = {qv_cancel_get_fd(root), qv_cancel_get_fd(child), qv_cancel_get_fd(grandchild)};
    for (int fd : fds) {
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(readable(fd));
    }
    EXPECT_FALSE(qv_cancel_test(grandchild));
    qv_cancel_trigger(root);
    EXPECT_TRUE(qv_cancel_test(root));
    EXPECT_TRUE(qv_cancel_test(child));
    EXPECT_TRUE(qv_cancel_test(grandchild));
    for (int fd : fds)
        EXPECT_TRUE(readable(fd));
    qv_cancel_reset(root);
    EXPECT_FALSE(qv_cancel_test(root));
    EXPECT_FALSE(readable(fds[0]));
    EXPECT_TRUE(qv_cancel_test(child));  // children are not reset
    EXPECT_EQ(pending_bytes(fds[1]), 1);
    EXPECT_FALSE(qv_cancel_test(nullptr));
    // Children go first: they are freed before their parent.
    ta_free(grandchild);
    ta_free(child);
    ta_free(ctx);
}

TEST(Cancel, AttachingToATriggeredParentRetriggers)
{
    qv_cancel *parent = qv_cancel_new(nullptr);
    static int calls;
    calls = 0;
    qv_cancel_set_cb(parent, [](void *) { calls++; }, nullptr);
    EXPECT_EQ(calls, 0);
    int pfd = qv_cancel_get_fd(parent);
    qv_cancel_trigger(parent);
    EXPECT_EQ(calls, 1);
    qv_cancel *child = qv_cancel_new(nullptr);
    qv_cancel_set_parent(child, parent);
    EXPECT_TRUE(qv_cancel_test(child));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(pending_bytes(pfd), 2);
    qv_cancel_set_parent(child, parent);  // unchanged: nothing happens
    EXPECT_EQ(calls, 2);
    // A new callback on a triggered token runs at once.
    static int other;
    other = 0;
    qv_cancel_set_cb(child, [](void *) { other++; }, nullptr);
    EXPECT_EQ(other, 1);
    qv_cancel_set_parent(child, nullptr);
    ta_free(child);
    ta_free(parent);
}

TEST(Cancel, FdOfATriggeredTokenIsReadable)
{
    qv_cancel *c = qv_cancel_new(nullptr);
    qv_cancel_trigger(c);
    int fd = qv_cancel_get_fd(c);
    EXPECT_TRUE(readable(fd));
    qv_cancel_reset(c);
    EXPECT_FALSE(readable(fd));
    ta_free(c);
}

TEST(Cancel, WaitEndsOnTriggerOrTimeout)
{
    qv_time_init();
    qv_cancel *c = qv_cancel_new(nullptr);
    EXPECT_FALSE(qv_cancel_wait(c, 0));
    int64_t start = qv_time_ns();
    EXPECT_FALSE(qv_cancel_wait(c, 0.2));
    EXPECT_GE(qv_time_ns() - start, 200000000);
    // A blocked wait ends when a parent is triggered from another thread.
    qv_cancel *parent = qv_cancel_new(nullptr);
    qv_cancel_set_parent(c, parent);
    // Taken before the thread starts its 100 ms, so the wait cannot seem shorter.
    start = qv_time_ns();
    std::thread t([&] {
        qv_sleep_ns(100000000);
        qv_cancel_trigger(parent);
    });
    EXPECT_TRUE(qv_cancel_wait(c, 60));
    EXPECT_GE(qv_time_ns() - start, 100000000);
    EXPECT_LT(qv_time_ns() - start, INT64_C(30000000000));
    t.join();
    EXPECT_TRUE(qv_cancel_wait(c, 0));
    ta_free(c);
    ta_free(parent);
}

TEST(Waiter, HandsOverOneValue)
{
    qv_waiter waiter = QV_WAITER_INITIALIZER;
    EXPECT_FALSE(qv_waiter_poll(&waiter));
    std::thread t([&] { qv_waiter_wakeup(&waiter, 1234); });
    EXPECT_EQ(qv_waiter_wait(&waiter), 1234u);
    t.join();
    unsigned char *bytes = (unsigned char *)&waiter;
    for (size_t i = 0; i < sizeof(waiter); i++)
        ASSERT_EQ(bytes[i], 0xCA);
}

void wake_twice()
{
    qv_waiter waiter = QV_WAITER_INITIALIZER;
    qv_waiter_wakeup(&waiter, 1);
    qv_waiter_wakeup(&waiter, 2);
}

TEST(WaiterDeathTest, SecondWakeupStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(wake_twice(), "Assertion `!waiter->done' failed.");
}

TEST(Rendezvous, PairsMeetOnTheirKey)
{
    static char key_a, key_b;
    std::atomic<intptr_t> results[4] = {{-1}, {-1}, {-1}, {-1}};
    std::thread t1([&] { results[0] = qv_rendezvous(&key_a, 10); });
    std::thread t2([&] { results[1] = qv_rendezvous(&key_b, 20); });
    std::thread t3([&] { results[2] = qv_rendezvous(&key_a, 30); });
    t1.join();
    t3.join();
    EXPECT_EQ(results[0].load(), 30);
    EXPECT_EQ(results[2].load(), 10);
    EXPECT_EQ(results[1].load(), -1);  // still waiting for a partner
    results[3] = qv_rendezvous(&key_b, 40);
    t2.join();
    EXPECT_EQ(results[1].load(), 40);
    EXPECT_EQ(results[3].load(), 20);
}

}  // namespace
