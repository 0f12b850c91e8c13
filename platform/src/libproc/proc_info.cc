#include <libproc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

static_assert(sizeof(proc_bsdinfo) == 136, "the record the kernel hands out");

namespace {

// The boot time in seconds since the epoch, read once per process so that
// every stamp of a process instance is the same.
uint64_t BootTime() {
  static const uint64_t boot = [] {
    std::ifstream stat("/proc/stat");
    std::string key;
    uint64_t value = 0;
    while (stat >> key)
      if (key == "btime" && stat >> value) return value;
    return uint64_t(0);
  }();
  return boot;
}

bool ReadStat(int pid, proc_bsdinfo* info) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!file || !std::getline(file, line)) return false;
  size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::string comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  std::string field[20];
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime priority nice
  // num_threads itrealvalue starttime
  for (auto& f : field)
    if (!(rest >> f)) return false;
  if (field[0] == "Z" || field[0] == "X") return false;  // exited, waiting to be reaped: gone
  std::memset(info, 0, sizeof *info);
  info->pbi_pid = static_cast<uint32_t>(pid);
  info->pbi_ppid = static_cast<uint32_t>(std::strtoul(field[1].c_str(), nullptr, 10));
  info->pbi_pgid = static_cast<uint32_t>(std::strtoul(field[2].c_str(), nullptr, 10));
  info->e_tpgid = static_cast<uint32_t>(std::strtol(field[5].c_str(), nullptr, 10));
  info->pbi_nice = static_cast<int32_t>(std::strtol(field[16].c_str(), nullptr, 10));
  std::snprintf(info->pbi_comm, sizeof info->pbi_comm, "%s", comm.c_str());
  std::snprintf(info->pbi_name, sizeof info->pbi_name, "%s", comm.c_str());
  uint64_t ticks = std::strtoull(field[19].c_str(), nullptr, 10);
  uint64_t hz = static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
  if (hz == 0) hz = 100;
  info->pbi_start_tvsec = BootTime() + ticks / hz;
  info->pbi_start_tvusec = (ticks % hz) * 1000000 / hz;
  return true;
}

}  // namespace

extern "C" int proc_pidinfo(int pid, int flavor, uint64_t, void* buffer, int buffersize) {
  if (flavor != PROC_PIDTBSDINFO || !buffer || buffersize < static_cast<int>(PROC_PIDTBSDINFO_SIZE)) {
    errno = EINVAL;
    return 0;
  }
  proc_bsdinfo info;
  if (pid <= 0 || !ReadStat(pid, &info)) {
    errno = ESRCH;
    return 0;
  }
  std::memcpy(buffer, &info, sizeof info);
  return static_cast<int>(sizeof info);
}

extern "C" int proc_pidpath(int pid, void* buffer, uint32_t buffersize) {
  if (!buffer || buffersize == 0) {
    errno = EINVAL;
    return 0;
  }
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = readlink(link.c_str(), static_cast<char*>(buffer), buffersize - 1);
  if (pid <= 0 || n <= 0) {
    if (errno != EACCES) errno = ESRCH;
    return 0;
  }
  static_cast<char*>(buffer)[n] = '\0';
  return static_cast<int>(n);
}
