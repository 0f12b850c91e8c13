// The engine's one monotonic clock: 64-bit nanoseconds (or double seconds)
// counted from the moment the time base was initialised.
#pragma once

#include <stdint.h>

// Once per process; later calls do nothing.
void qv_time_init(void);
int64_t qv_time_ns(void);
double qv_time_sec(void);
int64_t qv_time_ns_from_raw_time(uint64_t raw_time);
// time_ns + timeout seconds, saturating: never overflows, never <= 0.
int64_t qv_time_ns_add(int64_t time_ns, double timeout_sec);
void qv_sleep_ns(int64_t ns);

// The raw clock in nanoseconds, and the conversion of Mach ticks to it.
void qv_raw_time_init(void);
uint64_t qv_raw_time_ns(void);
uint64_t qv_raw_time_ns_from_mach(uint64_t mach_ticks);

#define QV_TIME_S_TO_NS(s) ((s) * INT64_C(1000000000))
#define QV_TIME_MS_TO_NS(ms) ((ms) * INT64_C(1000000))
#define QV_TIME_NS_TO_S(ns) ((ns) / (double)1e9)
