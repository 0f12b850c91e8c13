// Output stream state that belongs to the device rather than to one client:
// who hogs it, whether it mixes and its physical format. Kept in a shared
// file under the runtime directory by device UID, so that another process
// using the same device sees a hog or a format change made here.
#pragma once
#include <CoreAudio/CoreAudioTypes.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace qrb::coreaudio::device_state {

struct State {
  pid_t hogOwner = -1;  // a dead owner reads as -1
  bool mixing = true;
  AudioStreamBasicDescription physicalFormat{};
};

// The state of a UID; `initial` when the store has none yet (or cannot be used).
State Get(const std::string& uid, const State& initial);
// Changes the state under the file lock; `change` answers whether to keep it.
// Answers what `change` answered (false when the store cannot be used).
bool Update(const std::string& uid, const State& initial, const std::function<bool(State&)>& change);

}  // namespace qrb::coreaudio::device_state
