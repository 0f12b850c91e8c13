// Tap descriptions and process taps. A tap is live in the process that made
// it (its IO and listeners run there) and recorded in the shared store.
#include <unistd.h>

#include "server.h"
#include "store.h"

namespace CA {

TapDescription::TapDescription() : uuid_(qrb::coreaudio::NewUUIDString()) {}

TapDescription* TapDescription::alloc() { return new TapDescription(); }

TapDescription* TapDescription::initStereoMixdownOfProcesses(const std::vector<AudioObjectID>& processes) {
  processes_ = processes;
  exclusive_ = false;
  mixdown_ = true;
  return this;
}

TapDescription* TapDescription::initStereoGlobalTapButExcludeProcesses(const std::vector<AudioObjectID>& processes) {
  processes_ = processes;
  exclusive_ = true;
  mixdown_ = true;
  return this;
}

TapDescription* TapDescription::copy() const {
  TapDescription* d = new TapDescription();
  d->name_ = name_;
  d->uuid_ = uuid_;
  d->private_ = private_;
  d->mute_ = mute_;
  d->exclusive_ = exclusive_;
  d->mixdown_ = mixdown_;
  d->mono_ = mono_;
  d->processes_ = processes_;
  d->bundleIDs_ = bundleIDs_;
  return d;
}

}  // namespace CA

using namespace qrb::coreaudio;

OSStatus AudioHardwareCreateProcessTap(CA::TapDescription* description, AudioObjectID* outTapID) {
  Server& server = Server::Get();
  if (OSStatus s = server.Enter("AudioHardwareCreateProcessTap")) return s;
  if (!description || !outTapID) return kAudioHardwareIllegalOperationError;
  auto tap = std::make_shared<Tap>();
  tap->id = server.NewObjectID();
  tap->uid = description->UUID();
  tap->description = description->copy();
  {
    std::lock_guard guard(server.mutex);
    for (auto& [id, t] : server.taps)
      if (t->uid == tap->uid) return kAudioHardwareIllegalOperationError;  // one tap per description UUID
    tap->format = server.defaultTapFormat;
    server.taps[tap->id] = tap;
  }
  store::PutTap({.id = tap->id, .owner = getpid(), .uid = tap->uid, .name = description->name(),
                 .uuid = description->UUID(), .isPrivate = description->isPrivate(),
                 .exclusive = description->isExclusive(), .muteBehavior = int(description->muteBehavior()),
                 .processes = description->processes(), .bundleIDs = description->bundleIDs()});
  *outTapID = tap->id;
  NotifyPropertyChanged(kAudioObjectSystemObject, kAudioHardwarePropertyTapList);
  return kAudioHardwareNoError;
}

OSStatus AudioHardwareDestroyProcessTap(AudioObjectID tapID) {
  Server& server = Server::Get();
  if (OSStatus s = server.Enter("AudioHardwareDestroyProcessTap")) return s;
  bool live;
  {
    std::lock_guard guard(server.mutex);
    live = server.taps.erase(tapID) > 0;
  }
  // A tap another process left behind is removed from the store alone.
  bool stored = store::RemoveTap(tapID);
  if (!live && !stored) return kAudioHardwareBadObjectError;
  NotifyPropertyChanged(kAudioObjectSystemObject, kAudioHardwarePropertyTapList);
  return kAudioHardwareNoError;
}
