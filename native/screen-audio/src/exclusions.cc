// The exclusion set of the system capture.
#include <process_inventory.h>
#include <unistd.h>

#include <algorithm>

#include "screen_audio.h"

namespace qrb::screen_audio {
namespace {

bool IsLive(const ExcludedProcess& p) {
  if (p.pid < 2) return false;
  auto stamp = audio::CurrentStamp(p.pid);
  return stamp && *stamp == p.startedAt;
}

bool InSubtreeOf(pid_t pid, pid_t root) {
  return audio::ParentChainWalk(pid, [root](pid_t p) { return p == root; });
}

void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

std::string KeyOf(std::vector<AudioObjectID> objects, std::vector<std::string> bundles) {
  std::sort(objects.begin(), objects.end());
  std::sort(bundles.begin(), bundles.end());
  std::string key;
  for (AudioObjectID id : objects) key += "i" + std::to_string(id) + ",";
  for (const std::string& b : bundles) key += "b" + b + ",";
  return key;
}

}  // namespace

std::vector<int32_t> AcceptBrowserRoots(const std::vector<int32_t>& candidates) {
  std::vector<int32_t> accepted;
  for (int32_t p : candidates) {
    if (p < 2) continue;
    auto info = audio::ReadBsdInfo(p);
    if (info && static_cast<pid_t>(info->pbi_ppid) == getpid()) accepted.push_back(p);
  }
  return accepted;
}

std::optional<ExclusionSet> ComputeExclusions(const std::vector<ExcludedProcess>& requested,
                                              const std::vector<int32_t>& roots) {
  std::vector<AudioObjectID> objects;
  AudioObjectPropertyAddress address = {kAudioHardwarePropertyProcessObjectList, kAudioObjectPropertyScopeGlobal,
                                        kAudioObjectPropertyElementMain};
  UInt32 size = 0;
  if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &address, 0, nullptr, &size) != kAudioHardwareNoError)
    return std::nullopt;
  objects.assign(size / sizeof(AudioObjectID), 0);
  size = static_cast<UInt32>(objects.size() * sizeof(AudioObjectID));
  if (!objects.empty() &&
      AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &size, objects.data()) !=
          kAudioHardwareNoError)
    return std::nullopt;
  objects.resize(size / sizeof(AudioObjectID));

  ExclusionSet set;
  for (AudioObjectID object : objects) {
    auto pid = audio::ProcessObjectPid(object);
    if (!pid) continue;
    bool family = audio::IsStudioFamily(*pid);
    bool own = family && std::none_of(roots.begin(), roots.end(), [&](int32_t r) { return InSubtreeOf(*pid, r); });
    bool excluded = own || std::any_of(requested.begin(), requested.end(),
                                       [&](const ExcludedProcess& p) { return p.pid == *pid && IsLive(p); });
    if (own) set.ownFound = true;
    if (!excluded) continue;
    set.objects.push_back(object);
    if (!(family && !roots.empty())) AddOnce(set.bundleIDs, audio::ProcessObjectBundleId(object));
  }
  for (const ExcludedProcess& p : requested) {
    if (p.bundleId.empty() || !IsLive(p)) continue;
    if (!roots.empty() && audio::IsStudioFamily(p.pid)) continue;
    AddOnce(set.bundleIDs, p.bundleId);
  }
  set.key = KeyOf(set.objects, set.bundleIDs);
  return set;
}

}  // namespace qrb::screen_audio
