// System values by name: "hw.memsize" (installed memory, 8 bytes, from
// /proc/meminfo) and "kern.memorystatus_vm_pressure_level" (4 bytes,
// simulated: sim/system_health.h).
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0, or -1 with errno (ENOENT unknown name, ENOMEM short buffer, EPERM a
// write).
__attribute__((visibility("default"))) int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp,
                                                        size_t newlen);

#ifdef __cplusplus
}
#endif
