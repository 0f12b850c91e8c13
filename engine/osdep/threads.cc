#include "osdep/threads.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "common/common.h"
#include "misc/qv_assert.h"
#include "osdep/timer.h"

[[noreturn]] static void fatal_result(const char *file, int line, int res)
{
    char msg[80] = {0};
    fprintf(stderr, "%s:%d: internal error: pthread result %d (%s)\n", file, line, res,
            qv_strerror_buf(msg, sizeof(msg), res));
    abort();
}

int qv_ptwrap_check(const char *file, int line, int res)
{
    if (res && res != ETIMEDOUT)
        fatal_result(file, line, res);
    return res;
}

int qv_ptwrap_mutex_init(const char *file, int line, pthread_mutex_t *m,
                         const pthread_mutexattr_t *attr)
{
    pthread_mutexattr_t m_attr;
    if (!attr) {
        attr = &m_attr;
        pthread_mutexattr_init(&m_attr);
        // Every engine mutex without explicit attributes checks its use.
        pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_ERRORCHECK);
    }
    int res = pthread_mutex_init(m, attr);
    if (attr == &m_attr)
        pthread_mutexattr_destroy(&m_attr);
    return qv_ptwrap_check(file, line, res);
}

int qv_ptwrap_mutex_trylock(const char *file, int line, pthread_mutex_t *m)
{
    int res = pthread_mutex_trylock(m);
    if (res != EBUSY)
        qv_ptwrap_check(file, line, res);
    return res;
}

void qv_thread_set_name(const char *name)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%s", name);
    pthread_setname_np(pthread_self(), buf);
}

void qv_cond_init(pthread_cond_t *cond)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int ret = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    qv_assert(!ret);
}

int qv_cond_timedwait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, int64_t deadline_ns)
{
    int64_t remaining = deadline_ns - qv_time_ns();
    if (remaining < 0)
        remaining = 0;
    if (remaining > INT64_C(86400000000000000))
        return pthread_cond_wait(cond, mutex);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += remaining / 1000000000;
    ts.tv_nsec += remaining % 1000000000;
    if (ts.tv_nsec >= 1000000000) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000;
    }
    return pthread_cond_timedwait(cond, mutex, &ts);
}
