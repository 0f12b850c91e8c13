// What a process tap captures: a stereo mixdown of chosen process objects (or
// of every process but the excluded ones), optionally also selected by bundle
// identifier, with its name, UUID, privacy and the mute behaviour of the
// tapped processes. Reference counted like the Foundation classes.
#pragma once
#include <CoreAudio/AudioHardwareBase.h>
#include <Foundation/Foundation.hpp>

#include <string>
#include <vector>

namespace CA {

enum TapMuteBehavior : NS::Integer {
  TapMuteBehaviorUnmuted = 0,
  TapMuteBehaviorMuted = 1,
  TapMuteBehaviorMutedWhenTapped = 2,
};

class TapDescription : public NS::Referencing<TapDescription> {
 public:
  static TapDescription* alloc();
  // A stereo mixdown of the listed process objects.
  TapDescription* initStereoMixdownOfProcesses(const std::vector<AudioObjectID>& processes);
  // A stereo mixdown of every process except the listed process objects.
  TapDescription* initStereoGlobalTapButExcludeProcesses(const std::vector<AudioObjectID>& processes);

  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  // The upper-case UUID text, fresh for every description.
  const std::string& UUID() const { return uuid_; }
  void setUUID(const std::string& uuid) { uuid_ = uuid; }
  bool isPrivate() const { return private_; }
  void setPrivate(bool value) { private_ = value; }
  TapMuteBehavior muteBehavior() const { return mute_; }
  void setMuteBehavior(TapMuteBehavior value) { mute_ = value; }
  // True: every process except `processes`; false: only `processes`.
  bool isExclusive() const { return exclusive_; }
  void setExclusive(bool value) { exclusive_ = value; }
  bool isMixdown() const { return mixdown_; }
  bool isMono() const { return mono_; }
  const std::vector<AudioObjectID>& processes() const { return processes_; }
  void setProcesses(const std::vector<AudioObjectID>& processes) { processes_ = processes; }
  // Bundle identifiers: their processes join (or, for an exclusive tap, leave)
  // the tap, also those that start later.
  const std::vector<std::string>& bundleIDs() const { return bundleIDs_; }
  void setBundleIDs(const std::vector<std::string>& ids) { bundleIDs_ = ids; }

  // A new description with the same fields (the caller owns it).
  TapDescription* copy() const;

 private:
  TapDescription();
  std::string name_;
  std::string uuid_;
  bool private_ = false;
  TapMuteBehavior mute_ = TapMuteBehaviorUnmuted;
  bool exclusive_ = false;
  bool mixdown_ = true;
  bool mono_ = false;
  std::vector<AudioObjectID> processes_;
  std::vector<std::string> bundleIDs_;
};

}  // namespace CA
