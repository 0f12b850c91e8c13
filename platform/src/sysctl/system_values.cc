// sysctl values, the host's VM statistics and process usage refusals, and
// their test controls.
#include <mach/mach_host.h>
#include <sim/system_health.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

struct Health {
  std::mutex mutex;
  int pressure = 1;
  std::set<std::string> unavailable;
  bool hostStatistics = true;
  std::map<pid_t, int> refused;
};

Health& TheHealth() {
  static auto* h = new Health;
  return *h;
}

// /proc/meminfo values in bytes by name.
std::map<std::string, uint64_t> MemInfo() {
  std::map<std::string, uint64_t> out;
  std::ifstream file("/proc/meminfo");
  std::string key, unit;
  uint64_t value;
  while (file >> key >> value) {
    std::getline(file, unit);
    if (!key.empty() && key.back() == ':') key.pop_back();
    out[key] = unit.find("kB") != std::string::npos ? value * 1024 : value;
  }
  return out;
}

bool Available(const char* name) {
  std::lock_guard lock(TheHealth().mutex);
  return !TheHealth().unavailable.count(name);
}

template <class T>
int Answer(T value, void* oldp, size_t* oldlenp) {
  if (!oldlenp) return errno = EINVAL, -1;
  if (!oldp) return *oldlenp = sizeof value, 0;
  if (*oldlenp < sizeof value) return errno = ENOMEM, -1;
  std::memcpy(oldp, &value, sizeof value);
  *oldlenp = sizeof value;
  return 0;
}

constexpr host_t kHostPort = 0x484f5354;  // a name of its own, never a port of the port table

}  // namespace

extern "C" int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t) {
  if (!name || !Available(name)) return errno = ENOENT, -1;
  if (newp) return errno = EPERM, -1;
  if (std::strcmp(name, "hw.memsize") == 0) {
    const uint64_t total = MemInfo()["MemTotal"];
    if (total == 0) return errno = ENOENT, -1;
    return Answer(total, oldp, oldlenp);
  }
  if (std::strcmp(name, "kern.memorystatus_vm_pressure_level") == 0) {
    std::lock_guard lock(TheHealth().mutex);
    return Answer(int32_t(TheHealth().pressure), oldp, oldlenp);
  }
  if (std::strcmp(name, "hw.pagesize") == 0) return Answer(int64_t(sysconf(_SC_PAGESIZE)), oldp, oldlenp);
  return errno = ENOENT, -1;
}

extern "C" host_t mach_host_self(void) { return kHostPort; }

extern "C" kern_return_t host_page_size(host_t host, vm_size_t* size) {
  if (host != kHostPort || !size) return KERN_INVALID_ARGUMENT;
  *size = vm_size_t(sysconf(_SC_PAGESIZE));
  return KERN_SUCCESS;
}

extern "C" kern_return_t host_statistics64(host_t host, host_flavor_t flavor, host_info64_t info,
                                           mach_msg_type_number_t* count) {
  if (host != kHostPort || flavor != HOST_VM_INFO64 || !info || !count || *count < HOST_VM_INFO64_COUNT)
    return KERN_INVALID_ARGUMENT;
  {
    std::lock_guard lock(TheHealth().mutex);
    if (!TheHealth().hostStatistics) return KERN_FAILURE;
  }
  auto m = MemInfo();
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  auto pages = [&](uint64_t bytes) { return natural_t(bytes / page); };
  vm_statistics64_data_t s{};
  s.free_count = pages(m["MemFree"]);
  s.active_count = pages(m["Active"]);
  s.inactive_count = pages(m["Inactive"]);
  s.wire_count = pages(m["Unevictable"] + m["SUnreclaim"] + m["KernelStack"] + m["PageTables"]);
  s.internal_page_count = pages(m["AnonPages"]);
  s.external_page_count = pages(m["Cached"]);
  s.compressor_page_count = pages(m["Zswap"]);
  s.purgeable_count = 0;
  std::memcpy(info, &s, sizeof s);
  *count = HOST_VM_INFO64_COUNT;
  return KERN_SUCCESS;
}

namespace qrb::sim::system_health {

void ResetSensors();  // iokit/hid_event_system.cc

// The error a process's usage is refused with, or 0.
int UsageRefusal(pid_t pid) {
  std::lock_guard lock(TheHealth().mutex);
  auto it = TheHealth().refused.find(pid);
  return it == TheHealth().refused.end() ? 0 : it->second;
}

void Reset() {
  {
    Health& h = TheHealth();
    std::lock_guard lock(h.mutex);
    h.pressure = 1;
    h.unavailable.clear();
    h.hostStatistics = true;
    h.refused.clear();
  }
  ResetSensors();
}

void SetMemoryPressure(int level) {
  std::lock_guard lock(TheHealth().mutex);
  TheHealth().pressure = level;
}

void SetSysctlAvailable(const std::string& name, bool available) {
  std::lock_guard lock(TheHealth().mutex);
  if (available)
    TheHealth().unavailable.erase(name);
  else
    TheHealth().unavailable.insert(name);
}

void SetHostStatisticsAvailable(bool available) {
  std::lock_guard lock(TheHealth().mutex);
  TheHealth().hostStatistics = available;
}

void RefuseProcessUsage(pid_t pid, int error) {
  std::lock_guard lock(TheHealth().mutex);
  if (error)
    TheHealth().refused[pid] = error;
  else
    TheHealth().refused.erase(pid);
}

}  // namespace qrb::sim::system_health
