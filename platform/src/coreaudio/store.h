// The audio server's shared store: object ids, taps and aggregate devices,
// kept in one file under the user's runtime directory and changed under a
// file lock, so that separate processes see one server and a later process
// finds what an earlier one left behind.
#pragma once
#include <CoreAudio/AudioHardwareBase.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qrb::coreaudio::store {

struct TapRecord {
  AudioObjectID id = 0;
  pid_t owner = 0;
  std::string uid{}, name{}, uuid{};
  bool isPrivate = false, exclusive = false;
  int muteBehavior = 0;
  std::vector<AudioObjectID> processes{};
  std::vector<std::string> bundleIDs{};
};

struct AggregateRecord {
  AudioObjectID id = 0;
  pid_t owner = 0;
  std::string uid{}, name{};
  bool isPrivate = false;
  std::vector<std::string> tapUIDs{};
};

// A fresh object id, never handed out before in this store; 0 when the store
// cannot be used.
AudioObjectID NewObjectID();

void PutTap(const TapRecord& tap);  // adds or replaces by id
void PutAggregate(const AggregateRecord& aggregate);
bool RemoveTap(AudioObjectID id);
bool RemoveAggregate(AudioObjectID id);
std::vector<TapRecord> Taps();
std::vector<AggregateRecord> Aggregates();

}  // namespace qrb::coreaudio::store
