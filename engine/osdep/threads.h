// Guarded thread-library calls: an unexpected result stops the program with
// the caller's file and line.
#pragma once

#include <pthread.h>

int qv_ptwrap_check(const char *file, int line, int res);
int qv_ptwrap_mutex_init(const char *file, int line, pthread_mutex_t *m,
                         const pthread_mutexattr_t *attr);
int qv_ptwrap_mutex_trylock(const char *file, int line, pthread_mutex_t *m);

#define qv_mutex_init(m) qv_ptwrap_mutex_init(__FILE__, __LINE__, m, nullptr)
#define qv_mutex_trylock(m) qv_ptwrap_mutex_trylock(__FILE__, __LINE__, m)
#define qv_ptcheck(res) qv_ptwrap_check(__FILE__, __LINE__, res)

#include <stdint.h>

typedef pthread_t qv_thread_id;

static inline qv_thread_id qv_thread_current_id(void)
{
    return pthread_self();
}

static inline bool qv_thread_id_equal(qv_thread_id a, qv_thread_id b)
{
    return pthread_equal(a, b) != 0;
}

// Names the calling thread (cut to the system's 15 characters).
void qv_thread_set_name(const char *name);

// A condition variable whose timed waits run on the monotonic clock, so that
// a change of the wall clock does not shorten or lengthen them.
void qv_cond_init(pthread_cond_t *cond);
// Waits until deadline_ns of qv_time_ns(); more than 1000 days away waits
// without timeout. Returns 0 when woken, non-zero on timeout.
int qv_cond_timedwait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, int64_t deadline_ns);
