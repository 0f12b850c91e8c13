#include <CoreFoundation/CoreFoundation.h>
#include <libproc.h>
#include <mach/mach_host.h>
#include <mach/mach_port.h>
#include <mach/mach_time.h>
#include <sim/private_functions.h>
#include <sys/sysctl.h>

#include <cerrno>
#include <cmath>
#include <deque>
#include <unordered_set>

#include "probes.h"

namespace studio_window {
namespace {

constexpr int kPrimaryUsagePage = 0xff00, kTemperatureUsage = 5;
constexpr int64_t kTemperatureEvent = 15;
constexpr int32_t kTemperatureLevelField = int32_t(kTemperatureEvent << 16);
constexpr double kMaxCelsius = 140;

// The HID event system's private client functions, looked up on every sample.
struct HidFunctions {
  using ClientCreate = CFTypeRef (*)(CFAllocatorRef);
  using SetMatching = int (*)(CFTypeRef, CFDictionaryRef);
  using CopyServices = CFArrayRef (*)(CFTypeRef);
  using CopyProperty = CFTypeRef (*)(CFTypeRef, CFStringRef);
  using CopyEvent = CFTypeRef (*)(CFTypeRef, int64_t, CFTypeRef, int64_t);
  using FloatValue = double (*)(CFTypeRef, int32_t);
  ClientCreate create = reinterpret_cast<ClientCreate>(qrb_private_dlsym_default("IOHIDEventSystemClientCreate"));
  SetMatching setMatching =
      reinterpret_cast<SetMatching>(qrb_private_dlsym_default("IOHIDEventSystemClientSetMatching"));
  CopyServices copyServices =
      reinterpret_cast<CopyServices>(qrb_private_dlsym_default("IOHIDEventSystemClientCopyServices"));
  CopyProperty copyProperty =
      reinterpret_cast<CopyProperty>(qrb_private_dlsym_default("IOHIDServiceClientCopyProperty"));
  CopyEvent copyEvent = reinterpret_cast<CopyEvent>(qrb_private_dlsym_default("IOHIDServiceClientCopyEvent"));
  FloatValue floatValue = reinterpret_cast<FloatValue>(qrb_private_dlsym_default("IOHIDEventGetFloatValue"));
  bool complete() const { return create && setMatching && copyServices && copyProperty && copyEvent && floatValue; }
};

CFDictionaryRef TemperatureMatching() {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const int page = kPrimaryUsagePage, usage = kTemperatureUsage;
  CFNumberRef p = CFNumberCreate(nullptr, kCFNumberIntType, &page), u = CFNumberCreate(nullptr, kCFNumberIntType, &usage);
  CFDictionarySetValue(d, CFSTR("PrimaryUsagePage"), p);
  CFDictionarySetValue(d, CFSTR("PrimaryUsage"), u);
  CFRelease(p);
  CFRelease(u);
  return d;
}

// The service's temperature when it is a die sensor with an accepted value.
std::optional<double> DieTemperature(const HidFunctions& hid, CFTypeRef service) {
  CFTypeRef product = hid.copyProperty(service, CFSTR("Product"));
  std::optional<double> out;
  if (product && CFGetTypeID(product) == CFStringGetTypeID() && CFStringHasPrefix(CFStringRef(product), CFSTR("PMU tdie"))) {
    if (CFTypeRef event = hid.copyEvent(service, kTemperatureEvent, nullptr, 0)) {
      const double value = hid.floatValue(event, kTemperatureLevelField);
      CFRelease(event);
      if (std::isfinite(value) && value > 0 && value <= kMaxCelsius) out = value;
    }
  }
  if (product) CFRelease(product);
  return out;
}

void ReadHostMemory(SystemHealthReport& s) {
  const host_t host = mach_host_self();
  vm_size_t page = 0;
  vm_statistics64_data_t vm{};
  mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
  const bool readable = host_page_size(host, &page) == KERN_SUCCESS &&
                        host_statistics64(host, HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&vm), &count) ==
                            KERN_SUCCESS;
  mach_port_deallocate(mach_task_self(), host);
  size_t size = sizeof s.memoryCapacity;
  const bool capacity = sysctlbyname("hw.memsize", &s.memoryCapacity, &size, nullptr, 0) == 0;
  if (!capacity) s.memoryCapacity = 0;
  if (readable && capacity)
    s.hostMemory = SystemHealthReport::HostMemory{.pageSize = page,
                                                  .anonymous = vm.internal_page_count,
                                                  .wired = vm.wire_count,
                                                  .compressed = vm.compressor_page_count,
                                                  .purgeable = vm.purgeable_count,
                                                  .free = vm.free_count};
  size = sizeof s.pressure;
  if (sysctlbyname("kern.memorystatus_vm_pressure_level", &s.pressure, &size, nullptr, 0) != 0) s.pressure = 0;
}

// Appends the process's unseen children to the queue.
void QueueChildren(pid_t pid, std::vector<int>& buffer, std::unordered_set<pid_t>& seen, std::deque<pid_t>& queue) {
  int n = proc_listchildpids(pid, buffer.data(), int(buffer.size() * sizeof(int)));
  while (n >= int(buffer.size())) {
    buffer.resize(buffer.size() * 2);
    n = proc_listchildpids(pid, buffer.data(), int(buffer.size() * sizeof(int)));
  }
  for (int i = 0; i < n; ++i)
    if (buffer[size_t(i)] > 0 && seen.insert(buffer[size_t(i)]).second) queue.push_back(buffer[size_t(i)]);
}

}  // namespace

double SampleChipTemperature() {
  const HidFunctions hid;
  if (!hid.complete()) return 0;
  CFTypeRef client = hid.create(kCFAllocatorDefault);
  if (!client) return 0;
  CFDictionaryRef matching = TemperatureMatching();
  hid.setMatching(client, matching);
  CFRelease(matching);
  double best = 0;
  if (CFArrayRef services = hid.copyServices(client)) {
    for (CFIndex i = 0, n = CFArrayGetCount(services); i < n; ++i)
      if (auto t = DieTemperature(hid, CFArrayGetValueAtIndex(services, i)); t && *t > best) best = *t;
    CFRelease(services);
  }
  CFRelease(client);
  return best;
}

SystemHealthReport SampleSystemHealth(pid_t root) {
  SystemHealthReport s;
  ReadHostMemory(s);
  mach_timebase_info_data_t tb{};
  if (mach_timebase_info(&tb) != KERN_SUCCESS || tb.denom == 0) return s;
  const double msPerTick = double(tb.numer) / double(tb.denom) / 1e6;
  std::deque<pid_t> queue{root};
  std::unordered_set<pid_t> seen{root};
  std::vector<int> children(64);
  while (!queue.empty()) {
    const pid_t pid = queue.front();
    queue.pop_front();
    rusage_info_v0 usage{};
    if (proc_pid_rusage(pid, RUSAGE_INFO_V0, reinterpret_cast<rusage_info_t*>(&usage)) != 0) {
      if (errno != ESRCH) s.unreadableProcesses++;
      continue;
    }
    char name[4096] = {};
    proc_name(pid, name, sizeof name);
    s.processes.push_back({.pid = pid,
                           .name = name,
                           .startId = usage.ri_proc_start_abstime,
                           .cpuTimeMs = double(usage.ri_user_time + usage.ri_system_time) * msPerTick,
                           .memoryBytes = usage.ri_phys_footprint});
    QueueChildren(pid, children, seen, queue);
  }
  return s;
}

}  // namespace studio_window
