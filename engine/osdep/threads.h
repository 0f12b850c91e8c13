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
