// The studio's system probes, run on worker threads: Apple-event automation
// permission of a target application, this process's code identity, the
// chip's highest die temperature and the health of the process tree.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace studio_window {

// "granted", "denied", "not-determined", "not-running", "unavailable" or
// "unverified".
std::string AutomationStatus(const std::string& bundleId, bool prompt);

// The code-directory hash in lower-case hex, or none.
std::optional<std::string> PermissionIdentity();

// The highest accepted die temperature in degrees Celsius; 0 when none.
double SampleChipTemperature();

struct SystemHealthReport {
  struct Process {
    pid_t pid;
    std::string name;
    uint64_t startId;  // start time in absolute-time units
    double cpuTimeMs;
    uint64_t memoryBytes;
  };
  struct HostMemory {
    uint64_t pageSize;
    uint32_t anonymous, wired, compressed, purgeable, free;
  };
  std::optional<HostMemory> hostMemory;
  uint64_t memoryCapacity = 0;
  int32_t pressure = 0;
  int32_t unreadableProcesses = 0;
  std::vector<Process> processes;  // breadth-first from the root
};
SystemHealthReport SampleSystemHealth(pid_t root);

}  // namespace studio_window
