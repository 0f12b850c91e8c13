// Process resource use, names and children from /proc.
#include <dirent.h>
#include <libproc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../mach/mach_ticks.h"

namespace qrb::sim::system_health {
int UsageRefusal(pid_t pid);  // sysctl/system_values.cc
}

namespace {

std::string ProcPath(int pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// Fields of /proc/<pid>/stat after the name: field[0] is the state.
bool StatFields(int pid, std::vector<std::string>& field) {
  std::ifstream file(ProcPath(pid, "stat"));
  std::string line;
  if (!file || !std::getline(file, line)) return false;
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size()) return false;
  std::istringstream rest(line.substr(close + 2));
  field.clear();
  for (std::string f; rest >> f;) field.push_back(f);
  return field.size() >= 22;
}

uint64_t TicksToAbsolute(uint64_t ticks) {
  static const long hz = sysconf(_SC_CLK_TCK);
  const long double ns = (long double)ticks * 1e9L / (long double)hz;
  return qrb::mach::NanosecondsToTicks(uint64_t(ns));
}

// Resident anonymous bytes: resident less shared pages of statm.
uint64_t Footprint(int pid, uint64_t* resident) {
  std::ifstream file(ProcPath(pid, "statm"));
  uint64_t size = 0, rss = 0, shared = 0;
  file >> size >> rss >> shared;
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  *resident = rss * page;
  return (rss > shared ? rss - shared : 0) * page;
}

void AppendChildren(int pid, std::vector<int>& out) {
  DIR* tasks = opendir(ProcPath(pid, "task").c_str());
  if (!tasks) return;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream file(ProcPath(pid, "task") + "/" + e->d_name + "/children");
    for (int child; file >> child;) out.push_back(child);
  }
  closedir(tasks);
}

}  // namespace

extern "C" int proc_pid_rusage(int pid, int flavor, rusage_info_t* buffer) {
  if (flavor != RUSAGE_INFO_V0 || !buffer) return errno = EINVAL, -1;
  if (int refused = qrb::sim::system_health::UsageRefusal(pid)) return errno = refused, -1;
  std::vector<std::string> f;
  if (pid <= 0 || !StatFields(pid, f)) return errno = ESRCH, -1;
  if (f[0] == "X") return errno = ESRCH, -1;
  rusage_info_v0 info{};
  // utime, stime and starttime are fields 14, 15 and 22 of the line.
  info.ri_user_time = TicksToAbsolute(std::strtoull(f[11].c_str(), nullptr, 10));
  info.ri_system_time = TicksToAbsolute(std::strtoull(f[12].c_str(), nullptr, 10));
  info.ri_proc_start_abstime = TicksToAbsolute(std::strtoull(f[19].c_str(), nullptr, 10));
  info.ri_phys_footprint = Footprint(pid, &info.ri_resident_size);
  std::memcpy(buffer, &info, sizeof info);
  return 0;
}

extern "C" int proc_name(int pid, void* buffer, uint32_t buffersize) {
  if (!buffer || buffersize == 0) return 0;
  std::ifstream file(ProcPath(pid, "comm"));
  std::string name;
  if (!file || !std::getline(file, name)) return 0;
  const size_t n = std::min<size_t>(name.size(), buffersize - 1);
  std::memcpy(buffer, name.data(), n);
  static_cast<char*>(buffer)[n] = 0;
  return int(n);
}

extern "C" int proc_listchildpids(int ppid, void* buffer, int buffersize) {
  if (ppid <= 0 || buffersize < 0) return errno = EINVAL, -1;
  if (access(ProcPath(ppid, "stat").c_str(), F_OK) != 0) return errno = ESRCH, -1;
  std::vector<int> children;
  AppendChildren(ppid, children);
  const size_t room = size_t(buffersize) / sizeof(int);
  const size_t n = std::min(room, children.size());
  if (buffer && n) std::memcpy(buffer, children.data(), n * sizeof(int));
  return int(n);
}
