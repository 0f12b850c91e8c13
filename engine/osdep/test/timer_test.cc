#include "osdep/timer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>
#include <pthread.h>

#include <mach/mach_time.h>

#include "osdep/threads.h"

namespace {

TEST(Timer, SaturatingDeadline)
{
    struct { int64_t t; double s; int64_t res; } cases[] = {
        {1000, 1.5, 1500001000},
        {1000, 1e300, INT64_MAX},
        {1000, -1e300, 1},
        {1000, NAN, 1000},
        {INT64_MAX - 5, 1e-8, INT64_MAX},
        {1000, -1e-6, 1},
        {1000, -0.5e-6, 500},
        {1, INFINITY, INT64_MAX},
        {5, -INFINITY, 1},
        {INT64_MAX, 0, INT64_MAX},
    };
    for (auto &c : cases)
        EXPECT_EQ(qv_time_ns_add(c.t, c.s), c.res) << c.t << " + " << c.s;
}

TEST(Timer, StartsNearZeroAndNeverDecreases)
{
    qv_time_init();
    int64_t first = qv_time_ns();
    EXPECT_GE(first, 0);
    qv_time_init();  // a second call keeps the offset
    int64_t prev = qv_time_ns();
    EXPECT_GE(prev, first);
    EXPECT_LT(prev, INT64_C(3600) * 1000000000);
    for (int i = 0; i < 10000; i++) {
        int64_t now = qv_time_ns();
        ASSERT_GE(now, prev);
        prev = now;
    }
    double sec = qv_time_sec();
    EXPECT_GE(sec * 1e9, (double)prev);
    EXPECT_EQ(qv_time_ns_from_raw_time(qv_raw_time_ns()) / 1000000000, qv_time_ns() / 1000000000);
}

TEST(Timer, MachTicksUseTheTimebase)
{
    qv_time_init();
    // 24 ticks are one microsecond at 125/3.
    EXPECT_EQ(qv_raw_time_ns_from_mach(24000000), 1000000000u);
    uint64_t raw = qv_raw_time_ns();
    uint64_t from_mach = qv_raw_time_ns_from_mach(mach_absolute_time());
    EXPECT_LT(from_mach > raw ? from_mach - raw : raw - from_mach, 1000000000u);
}

TEST(Timer, SleepWaitsAtLeastTheDuration)
{
    qv_time_init();
    int64_t start = qv_time_ns();
    qv_sleep_ns(2000000);
    EXPECT_GE(qv_time_ns() - start, 2000000);
    qv_sleep_ns(-1000000000);  // returns at once instead of sleeping
    qv_sleep_ns(0);
}

TEST(ThreadCalls, ErrorCheckingMutexAndTrylock)
{
    pthread_mutex_t m;
    EXPECT_EQ(qv_mutex_init(&m), 0);
    ASSERT_EQ(pthread_mutex_lock(&m), 0);
    EXPECT_EQ(pthread_mutex_lock(&m), EDEADLK);  // error-checking, not recursive
    pthread_t other;
    int other_result = -1;
    struct Args { pthread_mutex_t *m; int *res; } args = {&m, &other_result};
    pthread_create(&other, nullptr, [](void *p) -> void * {
        auto *a = (Args *)p;
        *a->res = qv_mutex_trylock(a->m);
        return nullptr;
    }, &args);
    pthread_join(other, nullptr);
    EXPECT_EQ(other_result, EBUSY);
    pthread_mutex_unlock(&m);
    EXPECT_EQ(qv_mutex_trylock(&m), 0);
    pthread_mutex_unlock(&m);
    pthread_mutex_destroy(&m);
    EXPECT_EQ(qv_ptcheck(0), 0);
    EXPECT_EQ(qv_ptcheck(ETIMEDOUT), ETIMEDOUT);
}

TEST(ThreadCallsDeathTest, UnexpectedResultStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(qv_ptwrap_check("player/core.cc", 42, EINVAL),
                 "^player/core.cc:42: internal error: pthread result 22 \\(Invalid argument\\)\n");
    EXPECT_DEATH(qv_time_ns_add(0, 1.0), "Assertion `time_ns > 0' failed.");
}

}  // namespace
