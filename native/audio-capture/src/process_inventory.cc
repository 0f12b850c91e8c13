#include "process_inventory.h"

#include <Foundation/NSBundle.hpp>
#include <libproc.h>
#include <unistd.h>

#include "audio_properties.h"

namespace qrb::audio {
namespace {

constexpr int kWalkTests = 64;
constexpr size_t kMaxAncestors = 32;

bool HasAppExtension(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".app") == 0 && path[path.size() - 5] != '/';
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RemoveLastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<proc_bsdinfo> ReadBsdInfo(pid_t pid) {
  proc_bsdinfo info;
  if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE) != static_cast<int>(PROC_PIDTBSDINFO_SIZE))
    return std::nullopt;
  return info;
}

std::string Stamp(const proc_bsdinfo& info) {
  return std::to_string(info.pbi_start_tvsec) + ":" + std::to_string(info.pbi_start_tvusec);
}

std::optional<std::string> CurrentStamp(pid_t pid) {
  if (auto info = ReadBsdInfo(pid)) return Stamp(*info);
  return std::nullopt;
}

bool ParentChainWalk(pid_t start, const std::function<bool(pid_t)>& test) {
  if (start < 2) return false;
  pid_t current = start;
  for (int i = 0; i < kWalkTests; ++i) {
    if (test(current)) return true;
    auto info = ReadBsdInfo(current);
    if (!info) return false;
    pid_t parent = static_cast<pid_t>(info->pbi_ppid);
    if (parent == current || parent < 2) return false;
    current = parent;
  }
  return false;
}

std::vector<uint32_t> Ancestors(uint32_t parentPid) {
  std::vector<uint32_t> chain;
  for (uint32_t current = parentPid; current >= 2 && chain.size() < kMaxAncestors;) {
    chain.push_back(current);
    auto info = ReadBsdInfo(static_cast<pid_t>(current));
    if (!info || info->pbi_ppid == current || info->pbi_ppid < 2) break;
    current = info->pbi_ppid;
  }
  return chain;
}

bool IsStudioFamily(pid_t pid) {
  const pid_t own = getpid();
  return ParentChainWalk(pid, [own](pid_t p) { return p == own; });
}

bool AllowedProcess(pid_t pid, pid_t allowedRootPid) {
  if (pid < 2 || !IsStudioFamily(pid)) return true;
  if (allowedRootPid < 2 || allowedRootPid == getpid() || allowedRootPid == getppid()) return false;
  return ParentChainWalk(pid, [allowedRootPid](pid_t p) { return p == allowedRootPid; });
}

std::optional<std::string> ExecutablePath(pid_t pid) {
  char path[PROC_PIDPATHINFO_MAXSIZE];
  if (proc_pidpath(pid, path, sizeof path) <= 0) return std::nullopt;
  return std::string(path);
}

std::optional<AppBundle> BundleForExecutable(const std::string& executable) {
  std::string path = executable;
  while (path.size() >= 2 && !HasAppExtension(path)) path = RemoveLastComponent(path);
  if (!HasAppExtension(path)) return std::nullopt;
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  std::optional<AppBundle> found;
  if (NS::Bundle* bundle = NS::Bundle::bundleWithPath(NS::String::string(path.c_str(), NS::UTF8StringEncoding))) {
    AppBundle app;
    if (NS::String* id = bundle->bundleIdentifier()) app.identifier = id->utf8String();
    NS::String* name = bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
    if (!name) name = bundle->objectForInfoDictionaryKey("CFBundleName");
    if (name) app.name = name->utf8String();
    found = app;
  }
  pool->drain();
  return found;
}

std::optional<std::string> BundleIdForPid(pid_t pid) {
  auto path = ExecutablePath(pid);
  if (!path) return std::nullopt;
  auto bundle = BundleForExecutable(*path);
  if (!bundle || bundle->identifier.empty()) return std::nullopt;
  return bundle->identifier;
}

std::vector<AudioObjectID> ProcessObjects() {
  return ReadObjectList(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
}

std::optional<pid_t> ProcessObjectPid(AudioObjectID object) {
  pid_t pid = 0;
  if (!ReadScalar(object, kAudioProcessPropertyPID, &pid)) return std::nullopt;
  return pid;
}

AudioObjectID ProcessObjectForPid(const std::vector<AudioObjectID>& objects, pid_t pid) {
  for (AudioObjectID object : objects)
    if (ProcessObjectPid(object).value_or(0) == pid) return object;
  return kAudioObjectUnknown;
}

std::string ProcessObjectBundleId(AudioObjectID object) {
  return ReadString(object, kAudioProcessPropertyBundleID).value_or("");
}

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> entries;
  for (AudioObjectID object : ProcessObjects()) {
    auto pid = ProcessObjectPid(object);
    if (!pid || *pid <= 0) continue;
    auto info = ReadBsdInfo(*pid);
    if (!info) continue;
    auto path = ExecutablePath(*pid);
    if (!path) continue;
    auto bundle = BundleForExecutable(*path);
    ProcessEntry entry{
        .pid = *pid,
        .ownProcess = *pid != 1 && IsStudioFamily(*pid),
        .startedAt = Stamp(*info),
        .parentPid = info->pbi_ppid,
        .ancestors = Ancestors(info->pbi_ppid),
        .name = bundle && !bundle->name.empty() ? bundle->name : LastComponent(*path),
        .bundleId = bundle ? bundle->identifier : "",
        .executable = *path,
    };
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<PowerPointDescription> DescribeProcess(pid_t pid) {
  if (pid < 2) return std::nullopt;
  auto info = ReadBsdInfo(pid);
  if (!info) return std::nullopt;
  auto bundleId = BundleIdForPid(pid);
  if (!bundleId || *bundleId != kPowerPointBundleId) return std::nullopt;
  if (IsStudioFamily(pid)) return std::nullopt;
  return PowerPointDescription{.pid = pid, .startedAt = Stamp(*info), .parentPid = info->pbi_ppid, .bundleId = *bundleId};
}

}  // namespace qrb::audio
