// Dispatch time: Mach absolute time ticks (see <mach/mach_time.h>), so
// deadlines use the monotonic clock.
#pragma once
#include <cstdint>

using dispatch_time_t = uint64_t;

#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)

#ifndef NSEC_PER_SEC
#define NSEC_PER_SEC 1000000000ull
#endif
#ifndef NSEC_PER_MSEC
#define NSEC_PER_MSEC 1000000ull
#endif
#ifndef USEC_PER_SEC
#define USEC_PER_SEC 1000000ull
#endif
#ifndef NSEC_PER_USEC
#define NSEC_PER_USEC 1000ull
#endif

// `when` (DISPATCH_TIME_NOW or an earlier result) moved by `delta_ns`. The
// result is rounded up to the next tick, so a deadline is never early.
// DISPATCH_TIME_FOREVER stays forever; a sum past the clock's range is forever.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta_ns);
