// Process information from the kernel: the BSD record of a process and the
// path of its executable. On this system both come from /proc; the start
// time has the kernel's clock-tick precision (a hundredth of a second) and is
// the same for every reading of one process instance.
#pragma once
#include <sys/proc_info.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROC_PIDPATHINFO_MAXSIZE 4096

// Bytes written (buffersize for the whole record), or 0 with errno set
// (ESRCH: no such process; EINVAL: unknown flavour or short buffer).
__attribute__((visibility("default"))) int proc_pidinfo(int pid, int flavor, uint64_t arg, void* buffer,
                                                        int buffersize);
// Length of the executable's path written to buffer (terminated), or 0.
__attribute__((visibility("default"))) int proc_pidpath(int pid, void* buffer, uint32_t buffersize);

#ifdef __cplusplus
}
#endif
