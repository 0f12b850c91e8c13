// The kernel's BSD information record of a process, as proc_pidinfo hands it
// out for PROC_PIDTBSDINFO.
#pragma once
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROC_PIDTBSDINFO 3
#define MAXCOMLEN 16

struct proc_bsdinfo {
  uint32_t pbi_flags;
  uint32_t pbi_status;
  uint32_t pbi_xstatus;
  uint32_t pbi_pid;
  uint32_t pbi_ppid;
  uid_t pbi_uid;
  gid_t pbi_gid;
  uid_t pbi_ruid;
  gid_t pbi_rgid;
  uid_t pbi_svuid;
  gid_t pbi_svgid;
  uint32_t rfu_1;
  char pbi_comm[MAXCOMLEN];
  char pbi_name[2 * MAXCOMLEN];
  uint32_t pbi_nfiles;
  uint32_t pbi_pgid;
  uint32_t pbi_pjobc;
  uint32_t e_tdev;
  uint32_t e_tpgid;
  int32_t pbi_nice;
  uint64_t pbi_start_tvsec;   // start time, seconds since the epoch
  uint64_t pbi_start_tvusec;  // and microseconds
};

#define PROC_PIDTBSDINFO_SIZE (sizeof(struct proc_bsdinfo))

#ifdef __cplusplus
}
#endif
