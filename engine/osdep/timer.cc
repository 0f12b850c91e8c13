#include "osdep/timer.h"

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <time.h>

#include <mach/mach_time.h>

#include "misc/qv_assert.h"

static uint64_t raw_time_offset;
static double mach_timebase_ratio;
static pthread_once_t timer_init_once = PTHREAD_ONCE_INIT;

void qv_raw_time_init(void)
{
    mach_timebase_info_data_t info;
    mach_timebase_info(&info);
    mach_timebase_ratio = (double)info.numer / info.denom;
}

// CLOCK_MONOTONIC is the clock Mach absolute time counts, in nanoseconds.
uint64_t qv_raw_time_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

uint64_t qv_raw_time_ns_from_mach(uint64_t mach_ticks)
{
    return (uint64_t)(mach_ticks * mach_timebase_ratio);
}

static void do_timer_init(void)
{
    qv_raw_time_init();
    raw_time_offset = qv_raw_time_ns();
    qv_assert(raw_time_offset > 0);
}

void qv_time_init(void)
{
    pthread_once(&timer_init_once, do_timer_init);
}

int64_t qv_time_ns(void)
{
    return (int64_t)(qv_raw_time_ns() - raw_time_offset);
}

double qv_time_sec(void)
{
    return qv_time_ns() / 1e9;
}

int64_t qv_time_ns_from_raw_time(uint64_t raw_time)
{
    return (int64_t)(raw_time - raw_time_offset);
}

int64_t qv_time_ns_add(int64_t time_ns, double timeout_sec)
{
    qv_assert(time_ns > 0);
    double t = timeout_sec * 1e9;
    if (isnan(t))
        t = 0;
    t = fmin(fmax(t, -0x1p63), 0x1p63);
    int64_t ti = t == 0x1p63 ? INT64_MAX : (int64_t)t;
    if (ti > INT64_MAX - time_ns)
        return INT64_MAX;
    if (time_ns + ti <= 0)
        return 1;
    return time_ns + ti;
}

void qv_sleep_ns(int64_t ns)
{
    if (ns <= 0)
        return;
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ns / 1000000000;
    deadline.tv_nsec += ns % 1000000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
