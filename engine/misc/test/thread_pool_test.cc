#include "misc/thread_pool.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "misc/thread_tools.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

// Threads of this process named "worker".
int count_workers()
{
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(f, name);
        n += name == "worker";
    }
    closedir(d);
    return n;
}

// A thread that has been joined can stay listed under /proc for a moment
// after pthread_join returns, and idle workers leave on their own clock:
// poll until the count settles on `want` or the deadline passes.
int wait_for_workers(int want, int seconds)
{
    int64_t deadline = qv_time_ns_add(qv_time_ns(), seconds);
    int n = count_workers();
    while (n != want && qv_time_ns() < deadline) {
        qv_sleep_ns(20000000);
        n = count_workers();
    }
    return n;
}

// Jobs that block until the test opens the gate.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> started{0};
    void wait()
    {
        started++;
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

void gate_job(void *p)
{
    ((Gate *)p)->wait();
}

struct Order {
    std::mutex m;
    std::vector<int> seen;
};

struct OrderJob {
    Order *order;
    int value;
};

void order_job(void *p)
{
    auto *j = (OrderJob *)p;
    std::lock_guard<std::mutex> l(j->order->m);
    j->order->seen.push_back(j->value);
}

TEST(ThreadPool, GrowsOnDemandAndShrinksToTheMinimumWhenIdle)
{
    qv_time_init();
    qv_thread_pool *pool = qv_thread_pool_create(nullptr, 0, 1, 30);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(count_workers(), 0);
    Gate gate;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(qv_thread_pool_queue(pool, gate_job, &gate));
    while (gate.started < 3)
        qv_sleep_ns(1000000);
    EXPECT_EQ(count_workers(), 3);
    gate.release();
    // Workers above the minimum leave after 10 idle seconds.
    EXPECT_EQ(wait_for_workers(1, 30), 1);
    ta_free(pool);
    EXPECT_EQ(wait_for_workers(0, 5), 0);
}

TEST(ThreadPool, OldestJobFirstAndPendingJobsRunBeforeFree)
{
    qv_thread_pool *pool = qv_thread_pool_create(nullptr, 1, 1, 1);
    ASSERT_NE(pool, nullptr);
    Gate gate;
    ASSERT_TRUE(qv_thread_pool_queue(pool, gate_job, &gate));
    while (gate.started < 1)
        qv_sleep_ns(1000000);
    Order order;
    OrderJob jobs[5];
    for (int i = 0; i < 5; i++) {
        jobs[i] = {&order, i};
        // At the maximum no new worker is needed: run succeeds too.
        ASSERT_TRUE(i % 2 ? qv_thread_pool_run(pool, order_job, &jobs[i])
                          : qv_thread_pool_queue(pool, order_job, &jobs[i]));
    }
    gate.release();
    ta_free(pool);  // runs what is still pending
    EXPECT_EQ(order.seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ThreadPoolDeathTest, BadLimitsStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(qv_thread_pool_create(nullptr, 2, 1, 4), "Assertion `init_threads <= min_threads'");
    EXPECT_DEATH(qv_thread_pool_create(nullptr, 0, 2, 1),
                 "Assertion `max_threads > 0 && max_threads >= min_threads'");
}

}  // namespace
