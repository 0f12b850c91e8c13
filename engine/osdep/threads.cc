#include "osdep/threads.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "common/common.h"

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
