// Preloaded into a test program: the wall clock reads one hour behind the
// real one, as after a clock change. The monotonic clock is left alone.
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

static const time_t kShift = 3600;

extern "C" int clock_gettime(clockid_t clock, struct timespec *ts)
{
    using real_fn = int (*)(clockid_t, struct timespec *);
    static real_fn real = (real_fn)dlsym(RTLD_NEXT, "clock_gettime");
    int r = real(clock, ts);
    if (r == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        ts->tv_sec -= kShift;
    return r;
}

extern "C" int gettimeofday(struct timeval *tv, void *tz)
{
    using real_fn = int (*)(struct timeval *, void *);
    static real_fn real = (real_fn)dlsym(RTLD_NEXT, "gettimeofday");
    int r = real(tv, tz);
    if (r == 0)
        tv->tv_sec -= kShift;
    return r;
}

extern "C" time_t time(time_t *out)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}
