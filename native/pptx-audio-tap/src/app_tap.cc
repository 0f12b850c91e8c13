#include "app_tap.h"

#include <AppKit/NSWorkspace.hpp>
#include <CoreAudio/AudioHardwareTapping.h>
#include <audio_properties.h>
#include <libproc.h>
#include <sys/proc_info.h>

#include <algorithm>
#include <cstring>

#include "audio_objects.h"

namespace qrb::app_tap {

std::string VendorPrefix() { return QRB_VENDOR_PREFIX; }

std::string ApplicationAggregateUID(int32_t pid) {
  return VendorPrefix() + ".studio.pptx-audio." + std::to_string(pid);
}

std::string StreamMixAggregateUID(Build build, const std::string& name) {
  std::string uid = VendorPrefix() + ".studio.stream-pcm." + name;
  if (build == Build::kStream) uid += "." + audio::NewUUIDText();
  return uid;
}

AudioObjectID ProcessObjectForPID(int32_t pid) {
  for (AudioObjectID object : audio::ReadObjectList(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList)) {
    int32_t objectPid = 0;
    if (audio::ReadScalar(object, kAudioProcessPropertyPID, &objectPid) && objectPid == pid) return object;
  }
  return 0;
}

void DestroyAggregateWithUID(const std::string& uid) {
  if (uid.empty()) return;
  for (AudioObjectID device : audio::ReadObjectList(kAudioObjectSystemObject, kAudioHardwarePropertyDevices)) {
    if (audio::ReadString(device, kAudioDevicePropertyDeviceUID) == uid) {
      AudioHardwareDestroyAggregateDevice(device);
      return;
    }
  }
}

namespace {

std::string ExecutableName(int32_t pid) {
  char path[4096];
  const int length = proc_pidpath(pid, path, sizeof path);
  if (length <= 0) return {};
  std::string text(path, size_t(std::min<int>(length, sizeof path)));
  text.resize(std::strlen(text.c_str()));
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

int32_t ParentPid(int32_t pid) {
  proc_bsdinfo info{};
  if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != int(sizeof info)) return 0;
  return int32_t(info.pbi_ppid);
}

}  // namespace

std::vector<ProcessRecord> ListAudioProcesses() {
  std::vector<ProcessRecord> out;
  for (AudioObjectID object : audio::ReadObjectList(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList)) {
    int32_t pid = 0;
    if (!audio::ReadScalar(object, kAudioProcessPropertyPID, &pid) || pid <= 0) continue;
    ProcessRecord r;
    r.pid = pid;
    r.processObject = object;
    NS::RunningApplication* app = NS::RunningApplication::runningApplicationWithProcessIdentifier(pid);
    r.name = app && app->localizedName() ? *app->localizedName() : "Процесс " + std::to_string(pid);
    r.bundleId = app && app->bundleIdentifier() ? *app->bundleIdentifier() : "";
    r.executableName = ExecutableName(pid);
    r.parentPid = ParentPid(pid);
    out.push_back(std::move(r));
  }
  return out;
}

void AppTapCore::TearDown(Session& s) {
  if (s.aggregate) {
    AudioHardwareDestroyAggregateDevice(s.aggregate);
    s.aggregate = 0;
    s.aggregateUID.clear();
  }
  if (s.tap) {
    AudioHardwareDestroyProcessTap(s.tap);
    s.tap = 0;
  }
}

OSStatus AppTapCore::CreateTapAndAggregate(Session& s, bool audible, bool allowBundleFallback) {
  CA::TapDescription* description = nullptr;
  if (s.processObject) {
    description = CA::TapDescription::alloc()->initStereoMixdownOfProcesses({s.processObject});
  } else if (build_ == Build::kPresentation && allowBundleFallback) {
    NS::RunningApplication* app = NS::RunningApplication::runningApplicationWithProcessIdentifier(s.pid);
    if (app && app->bundleIdentifier() == kPresentationBundleId) {
      description = CA::TapDescription::alloc()->initStereoMixdownOfProcesses({});
      description->setBundleIDs({kPresentationBundleId});
    }
  }
  if (!description) return kBadObjectStatus;
  description->setName("Ostrel PPTX " + std::to_string(s.pid));
  description->setPrivate(false);
  description->setMuteBehavior(audible ? CA::TapMuteBehaviorUnmuted : CA::TapMuteBehaviorMuted);
  OSStatus status = AudioHardwareCreateProcessTap(description, &s.tap);
  description->release();
  if (status != kAudioHardwareNoError) {
    s.tap = 0;
    return status;
  }
  CFStringRef tapUID = nullptr;
  status = ReadTapUID(s.tap, &tapUID);
  if (status != kAudioHardwareNoError) return status;
  const std::string uid = ApplicationAggregateUID(s.pid);
  DestroyAggregateWithUID(uid);
  CFDictionaryRef aggregate =
      NewAggregateDescription("Ostrel PPTX Audio " + std::to_string(s.pid), uid, false, tapUID);
  CFRelease(tapUID);
  status = AudioHardwareCreateAggregateDevice(aggregate, &s.aggregate);
  CFRelease(aggregate);
  if (status != kAudioHardwareNoError) {
    s.aggregate = 0;
    return status;
  }
  s.aggregateUID = uid;
  s.audible = audible;
  return kAudioHardwareNoError;
}

TapResult AppTapCore::SetAudible(int32_t pid, bool audible, bool allowBundleFallback) {
  std::lock_guard lock(sessionsMutex_);
  Session& s = sessions_[pid];
  s.pid = pid;
  if (pid < 1) return {false, s, -1, "invalid-pid"};
  // Only a complete tap (tap and device) with the asked-for value is kept;
  // a record left with only a tap by an earlier failure is made again.
  if (s.tap && s.aggregate && s.audible == audible) return {true, s, 0, ""};
  TearDown(s);
  s.processObject = ProcessObjectForPID(pid);
  const OSStatus status = CreateTapAndAggregate(s, audible, allowBundleFallback);
  return {status == kAudioHardwareNoError, s, status, status == kBadObjectStatus ? "process-audio-object-not-ready" : ""};
}

bool AppTapCore::Release(int32_t pid) {
  std::lock_guard lock(sessionsMutex_);
  auto it = sessions_.find(pid);
  if (it == sessions_.end()) return false;
  TearDown(it->second);
  sessions_.erase(it);
  return true;
}

void AppTapCore::ReleaseAll() {
  std::lock_guard lock(sessionsMutex_);
  mix_.Destroy();
  for (auto& [pid, s] : sessions_) TearDown(s);
  sessions_.clear();
}

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool IsFamilyTap(AudioObjectID tap) {
  AudioObjectPropertyAddress address = audio::GlobalAddress(kAudioTapPropertyDescription);
  CA::TapDescription* description = nullptr;
  UInt32 size = sizeof description;
  if (AudioObjectGetPropertyData(tap, &address, 0, nullptr, &size, &description) != kAudioHardwareNoError ||
      !description)
    return false;
  const bool family = StartsWith(description->name(), "Ostrel");
  description->release();
  return family;
}

bool IsFamilyDevice(AudioObjectID device) {
  const std::optional<std::string> uid = audio::ReadString(device, kAudioDevicePropertyDeviceUID);
  if (!uid) return false;
  // Per-application devices, and stream-mix devices with or without their
  // name and UUID suffixes.
  return StartsWith(*uid, VendorPrefix() + ".studio.pptx-audio.") ||
         *uid == VendorPrefix() + ".studio.stream-pcm" || StartsWith(*uid, VendorPrefix() + ".studio.stream-pcm.");
}

}  // namespace

unsigned AppTapCore::CleanupOrphanedAggregates() {
  std::lock_guard lock(sessionsMutex_);
  std::vector<AudioObjectID> destroyed;
  for (AudioObjectID tap : audio::ReadObjectList(kAudioObjectSystemObject, kAudioHardwarePropertyTapList))
    if (IsFamilyTap(tap) && AudioHardwareDestroyProcessTap(tap) == kAudioHardwareNoError) destroyed.push_back(tap);
  for (AudioObjectID device : audio::ReadObjectList(kAudioObjectSystemObject, kAudioHardwarePropertyDevices))
    if (IsFamilyDevice(device) && AudioHardwareDestroyAggregateDevice(device) == kAudioHardwareNoError)
      destroyed.push_back(device);
  // The records keep no id of a destroyed object: a later setAudible makes
  // new objects, and release never destroys an id that may name another
  // object by then.
  const auto gone = [&](AudioObjectID id) { return std::find(destroyed.begin(), destroyed.end(), id) != destroyed.end(); };
  for (auto& [pid, s] : sessions_) {
    if (s.aggregate && gone(s.aggregate)) {
      s.aggregate = 0;
      s.aggregateUID.clear();
    }
    if (s.tap && gone(s.tap)) s.tap = 0;
  }
  mix_.Forget(destroyed);
  return unsigned(destroyed.size());
}

StreamMixStart AppTapCore::StartStreamPcmMix(const std::vector<int32_t>& pids, bool mute, const std::string& name) {
  std::lock_guard lock(sessionsMutex_);
  mix_.Destroy();
  std::vector<AudioObjectID> objects;
  for (int32_t pid : pids)
    if (AudioObjectID object = ProcessObjectForPID(pid)) objects.push_back(object);
  return mix_.Start(objects, mute, name);
}

void AppTapCore::StopStreamPcmMix() {
  std::lock_guard lock(sessionsMutex_);
  mix_.Destroy();
}

bool AppTapCore::SessionOf(int32_t pid, Session* out) const {
  std::lock_guard lock(sessionsMutex_);
  auto it = sessions_.find(pid);
  if (it == sessions_.end()) return false;
  *out = it->second;
  return true;
}

}  // namespace qrb::app_tap
