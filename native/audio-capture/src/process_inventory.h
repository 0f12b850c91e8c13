// What the capture plug-ins know about processes: the kernel's BSD record and
// the start stamp that names one process instance, the parent-chain walk, the
// application bundle around an executable, the studio's own process family
// and the feedback guard, and the audio server's process objects.
#pragma once
#include <CoreAudio/AudioHardware.h>
#include <sys/proc_info.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qrb::audio {

inline constexpr const char* kPowerPointBundleId = "com.microsoft.Powerpoint";

std::optional<proc_bsdinfo> ReadBsdInfo(pid_t pid);
// "seconds:microseconds" of the process's start.
std::string Stamp(const proc_bsdinfo& info);
// The stamp of a live process, or nothing.
std::optional<std::string> CurrentStamp(pid_t pid);

// Tests the start pid and up to 63 ancestors; never tests pid 1 or 0.
bool ParentChainWalk(pid_t start, const std::function<bool(pid_t)>& test);
// The parent, grandparent, ... of a process from its parent pid, at most 32.
std::vector<uint32_t> Ancestors(uint32_t parentPid);

// The studio's family: this process and every process that descends from it.
bool IsStudioFamily(pid_t pid);
// The feedback guard: true when the process may be captured. A studio-family
// process may only be captured inside the subtree of allowedRootPid (which
// must not be this process or its parent).
bool AllowedProcess(pid_t pid, pid_t allowedRootPid);

struct AppBundle {
  std::string identifier;  // "" when the bundle has none
  std::string name;        // CFBundleDisplayName, else CFBundleName, else ""
};
std::optional<std::string> ExecutablePath(pid_t pid);
// The ".app" bundle enclosing an executable path.
std::optional<AppBundle> BundleForExecutable(const std::string& path);
std::optional<std::string> BundleIdForPid(pid_t pid);

// The audio server's process objects; empty when they cannot be read.
std::vector<AudioObjectID> ProcessObjects();
// The pid of a process object; nothing when unreadable.
std::optional<pid_t> ProcessObjectPid(AudioObjectID object);
// The first object of the list with that pid (unreadable ones count as pid 0).
AudioObjectID ProcessObjectForPid(const std::vector<AudioObjectID>& objects, pid_t pid);
// The bundle identifier the audio server reports for a process object.
std::string ProcessObjectBundleId(AudioObjectID object);

struct ProcessEntry {
  int32_t pid = 0;
  bool ownProcess = false;
  std::string startedAt;
  uint32_t parentPid = 0;
  std::vector<uint32_t> ancestors;
  std::string name, bundleId, executable;
};
std::vector<ProcessEntry> ListProcesses();

struct PowerPointDescription {
  int32_t pid = 0;
  std::string startedAt;
  uint32_t parentPid = 0;
  std::string bundleId;
};
// A PowerPoint process outside the studio family, or nothing.
std::optional<PowerPointDescription> DescribeProcess(pid_t pid);

}  // namespace qrb::audio
