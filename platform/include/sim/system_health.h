// Test controls of what the system-health readings see: the memory pressure
// level, values that cannot be read, processes whose usage is refused, and
// the chip's temperature sensors (HID event-system services).
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qrb::sim::system_health {

// Pressure 1 (normal), everything readable, no refusals, no sensors.
void Reset();
void SetMemoryPressure(int level);
// While false, sysctlbyname(name) fails (ENOENT).
void SetSysctlAvailable(const std::string& name, bool available);
void SetHostStatisticsAvailable(bool available);
// proc_pid_rusage(pid) fails with `error` (for example EPERM); 0 lifts it.
void RefuseProcessUsage(pid_t pid, int error);

struct Sensor {
  std::optional<std::string> product;  // none: no "Product" property
  int usagePage = 0xff00;
  int usage = 5;
  std::optional<double> temperature;  // none: the service has no event
};
void SetTemperatureSensors(std::vector<Sensor> sensors);

}  // namespace qrb::sim::system_health
