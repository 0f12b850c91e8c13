// Mach absolute time. The tick runs at the Apple-silicon rate: one tick is
// 125/3 nanoseconds (24 MHz), so code that converts through the timebase
// behaves as it does on the machines the system was written for.
#pragma once
#include <mach/kern_return.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct mach_timebase_info {
  uint32_t numer;
  uint32_t denom;
};
typedef struct mach_timebase_info mach_timebase_info_data_t;
typedef struct mach_timebase_info* mach_timebase_info_t;

// Ticks since an arbitrary fixed point (the monotonic clock's origin).
uint64_t mach_absolute_time(void);
// Same clock, also counting time asleep.
uint64_t mach_continuous_time(void);
// numer/denom converts ticks to nanoseconds: 125/3.
kern_return_t mach_timebase_info(mach_timebase_info_t info);
// Sleeps until mach_absolute_time() reaches the deadline.
kern_return_t mach_wait_until(uint64_t deadline);

#ifdef __cplusplus
}
#endif
