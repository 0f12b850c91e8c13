#include "misc/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

// A queue with an owner thread that processes until told to stop.
struct Owner {
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    std::atomic<bool> stop{false};
    std::thread thread;
    void start(double timeout)
    {
        thread = std::thread([this, timeout] {
            while (!stop)
                qv_dispatch_queue_process(queue, timeout);
        });
    }
    ~Owner()
    {
        stop = true;
        qv_dispatch_interrupt(queue);
        if (thread.joinable())
            thread.join();
        ta_free(queue);
    }
};

struct Log {
    std::mutex m;
    std::vector<int> calls;
    void add(int v)
    {
        std::lock_guard<std::mutex> g(m);
        calls.push_back(v);
    }
};

struct Call {
    Log *log;
    int value;
};

void log_call(void *p)
{
    Call *c = (Call *)p;
    c->log->add(c->value);
}

double seconds(int64_t ns)
{
    return ns / 1e9;
}

TEST(Dispatch, ItemsRunInOrderThenTheOwnerWaitsForItsDeadline)
{
    qv_time_init();
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    qv_dispatch_set_wakeup_fn(queue, [](void *) {}, nullptr);  // no early return
    Log log;
    Call calls[3] = {{&log, 1}, {&log, 2}, {&log, 3}};
    std::thread producer([&] {
        for (auto &c : calls)
            qv_dispatch_enqueue(queue, log_call, &c);
    });
    producer.join();
    int64_t start = qv_time_ns();
    qv_dispatch_queue_process(queue, 0.3);
    EXPECT_GE(seconds(qv_time_ns() - start), 0.3);
    EXPECT_EQ(log.calls, (std::vector<int>{1, 2, 3}));
    ta_free(queue);
}

TEST(Dispatch, NotifyMergesQueuedDuplicates)
{
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    Log log;
    Call a = {&log, 1}, b = {&log, 2};
    qv_dispatch_enqueue_notify(queue, log_call, &a);
    qv_dispatch_enqueue_notify(queue, log_call, &a);
    qv_dispatch_enqueue_notify(queue, log_call, &b);  // other data: not merged
    qv_dispatch_enqueue(queue, log_call, &a);         // not mergeable
    qv_dispatch_enqueue_notify(queue, log_call, &a);
    qv_dispatch_queue_process(queue, 0);
    EXPECT_EQ(log.calls, (std::vector<int>{1, 2, 1}));
    qv_dispatch_enqueue_notify(queue, log_call, &a);  // after running: queued again
    qv_dispatch_queue_process(queue, 0);
    EXPECT_EQ(log.calls, (std::vector<int>{1, 2, 1, 1}));
    ta_free(queue);
}

TEST(Dispatch, CancelKeepsTheTailRight)
{
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    Log log;
    Call a = {&log, 1}, b = {&log, 2}, c = {&log, 3};
    qv_dispatch_enqueue(queue, log_call, &a);
    qv_dispatch_enqueue(queue, log_call, &b);
    qv_dispatch_enqueue(queue, log_call, &b);
    qv_dispatch_cancel_fn(queue, log_call, &b);  // removes the last two
    qv_dispatch_enqueue(queue, log_call, &c);    // must link behind a
    qv_dispatch_queue_process(queue, 0);
    EXPECT_EQ(log.calls, (std::vector<int>{1, 3}));
    qv_dispatch_enqueue(queue, log_call, &a);
    qv_dispatch_cancel_fn(queue, log_call, &a);  // empties the queue
    qv_dispatch_enqueue(queue, log_call, &b);
    qv_dispatch_queue_process(queue, 0);
    EXPECT_EQ(log.calls, (std::vector<int>{1, 3, 2}));
    ta_free(queue);
}

TEST(Dispatch, AutofreeDataGoesWithTheItem)
{
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    static int destroyed;
    destroyed = 0;
    int *data = (int *)ta_xzalloc_size(nullptr, sizeof(int));
    ta_set_destructor(data, [](void *) { destroyed++; });
    qv_dispatch_enqueue_autofree(queue, [](void *p) { *(int *)p = 5; }, data);
    qv_dispatch_queue_process(queue, 0);
    EXPECT_EQ(destroyed, 1);
    ta_free(queue);
}

TEST(Dispatch, TimeoutsInterruptsAndEarlyReturn)
{
    qv_time_init();
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    int64_t start = qv_time_ns();
    qv_dispatch_queue_process(queue, 0);  // empty, no timeout: at once
    qv_dispatch_queue_process(queue, 0.2);
    EXPECT_GE(seconds(qv_time_ns() - start), 0.2);

    // An interrupt from another thread ends a long wait.
    std::thread t([&] {
        qv_sleep_ns(50000000);
        qv_dispatch_interrupt(queue);
    });
    start = qv_time_ns();
    qv_dispatch_queue_process(queue, 60);
    EXPECT_LT(seconds(qv_time_ns() - start), 30);
    t.join();

    // An interrupt made while the owner is outside ends the next call only.
    qv_dispatch_interrupt(queue);
    qv_dispatch_queue_process(queue, 60);
    start = qv_time_ns();
    qv_dispatch_queue_process(queue, 0.2);
    EXPECT_GE(seconds(qv_time_ns() - start), 0.2);

    // Without a wakeup function an append makes the waiting owner return.
    Log log;
    Call c = {&log, 7};
    std::thread producer([&] {
        qv_sleep_ns(50000000);
        qv_dispatch_enqueue(queue, log_call, &c);
    });
    qv_dispatch_queue_process(queue, 60);
    EXPECT_EQ(log.calls, std::vector<int>{7});
    producer.join();
    ta_free(queue);
}

TEST(Dispatch, AdjustTimeoutOnlyShortens)
{
    qv_time_init();
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    qv_dispatch_adjust_timeout(queue, qv_time_ns());  // owner outside: nothing
    int64_t start = qv_time_ns();
    std::thread t([&] {
        qv_sleep_ns(50000000);
        qv_dispatch_adjust_timeout(queue, qv_time_ns_add(qv_time_ns(), 3600));  // later: ignored
        qv_dispatch_adjust_timeout(queue, qv_time_ns_add(qv_time_ns(), 0.05));
    });
    qv_dispatch_queue_process(queue, 60);
    double took = seconds(qv_time_ns() - start);
    EXPECT_GE(took, 0.1);
    EXPECT_LT(took, 30);
    t.join();
    ta_free(queue);
}

TEST(Dispatch, RunWaitsForTheOwner)
{
    Owner owner;
    owner.start(10);
    Log log;
    Call c = {&log, 9};
    std::thread::id ran_on;
    struct Ctx { Call *c; std::thread::id *id; } ctx = {&c, &ran_on};
    qv_dispatch_run(owner.queue, [](void *p) {
        auto *x = (Ctx *)p;
        *x->id = std::this_thread::get_id();
        log_call(x->c);
    }, &ctx);
    EXPECT_EQ(log.calls, std::vector<int>{9});
    EXPECT_EQ(ran_on, owner.thread.get_id());
}

struct LockState {
    qv_dispatch_queue *queue;
    std::atomic<int> wakeups{0};
    std::atomic<bool> owner_may_enter{false};
    std::atomic<int> onlock_calls{0};
};

TEST(Dispatch, LockParksTheOwnerUntilUnlock)
{
    qv_time_init();
    LockState st;
    st.queue = qv_dispatch_create(nullptr);
    qv_dispatch_set_wakeup_fn(st.queue, [](void *p) {
        auto *s = (LockState *)p;
        s->wakeups++;
        s->owner_may_enter = true;
    }, &st);
    qv_dispatch_set_onlock_fn(st.queue, [](void *p) { ((LockState *)p)->onlock_calls++; }, &st);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> returned_at{0};
    // The owner is "blocked elsewhere" until a wakeup lets it enter.
    std::thread owner([&] {
        while (!stop) {
            while (!st.owner_may_enter && !stop)
                std::this_thread::yield();
            st.owner_may_enter = false;
            qv_dispatch_queue_process(st.queue, 0.05);
            returned_at = qv_time_ns();
        }
    });
    qv_dispatch_lock(st.queue);
    EXPECT_GE(st.wakeups.load(), 1);
    EXPECT_EQ(st.onlock_calls.load(), 1);
    int64_t locked_at = qv_time_ns();
    Log log;
    Call c = {&log, 4};
    std::thread producer([&] { qv_dispatch_enqueue(st.queue, log_call, &c); });
    producer.join();
    qv_sleep_ns(150000000);  // past the owner's 50 ms deadline
    EXPECT_LT(returned_at.load(), locked_at) << "the owner left while the queue was locked";
    {
        std::lock_guard<std::mutex> g(log.m);
        EXPECT_TRUE(log.calls.empty()) << "an item ran while the queue was locked";
    }
    qv_dispatch_unlock(st.queue);
    while (returned_at.load() < locked_at)
        std::this_thread::yield();
    EXPECT_EQ(log.calls, std::vector<int>{4});
    stop = true;
    st.owner_may_enter = true;
    owner.join();
    ta_free(st.queue);
}

TEST(Dispatch, LockersTakeTurns)
{
    Owner owner;
    owner.start(0.01);
    std::atomic<int> inside{0}, max_inside{0}, total{0};
    std::vector<std::thread> lockers;
    for (int i = 0; i < 4; i++) {
        lockers.emplace_back([&] {
            for (int k = 0; k < 50; k++) {
                qv_dispatch_lock(owner.queue);
                int now = ++inside;
                max_inside = std::max(max_inside.load(), now);
                total++;
                --inside;
                qv_dispatch_unlock(owner.queue);
            }
        });
    }
    for (auto &t : lockers)
        t.join();
    EXPECT_EQ(total.load(), 200);
    EXPECT_EQ(max_inside.load(), 1);
}

void lock_from_inside(void *p)
{
    qv_dispatch_lock((qv_dispatch_queue *)p);
}

void lock_inside_dispatched_call()
{
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    qv_dispatch_enqueue(queue, lock_from_inside, queue);
    qv_dispatch_queue_process(queue, 0);
}

void destroy_non_empty_queue()
{
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    qv_dispatch_enqueue(queue, log_call, nullptr);
    ta_free(queue);
}

TEST(DispatchDeathTest, MisuseStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(lock_inside_dispatched_call(),
                 "misc/dispatch.cc:[0-9]+: qv_dispatch_lock: Assertion "
                 "`!qv_thread_id_equal\\(queue->in_process_thread_id, qv_thread_current_id\\(\\)\\)' "
                 "failed.");
    EXPECT_DEATH(destroy_non_empty_queue(), "Assertion `!queue->head' failed.");
}

}  // namespace
