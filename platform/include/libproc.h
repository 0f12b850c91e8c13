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

// Resource use of a process (proc_rusage.cc), from /proc: CPU times and the
// start time in Mach absolute-time units, the resident anonymous memory as
// the physical footprint. 0, or -1 with errno (ESRCH: no such process).
#define RUSAGE_INFO_V0 0
typedef void* rusage_info_t;
struct rusage_info_v0 {
  uint8_t ri_uuid[16];
  uint64_t ri_user_time;
  uint64_t ri_system_time;
  uint64_t ri_pkg_idle_wkups;
  uint64_t ri_interrupt_wkups;
  uint64_t ri_pageins;
  uint64_t ri_wired_size;
  uint64_t ri_resident_size;
  uint64_t ri_phys_footprint;
  uint64_t ri_proc_start_abstime;
  uint64_t ri_proc_exit_abstime;
};
__attribute__((visibility("default"))) int proc_pid_rusage(int pid, int flavor, rusage_info_t* buffer);
// The process's name into buffer (terminated); its length, or 0.
__attribute__((visibility("default"))) int proc_name(int pid, void* buffer, uint32_t buffersize);
// The pids of the process's children, at most buffersize / sizeof(pid_t);
// the number written (the room when there are more), or -1.
__attribute__((visibility("default"))) int proc_listchildpids(int ppid, void* buffer, int buffersize);

#ifdef __cplusplus
}
#endif
