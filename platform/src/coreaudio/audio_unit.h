// The units behind AudioUnit handles: an audio engine's input node unit
// (only its device) and the output units.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

#include <atomic>
#include <mutex>
#include <vector>

struct OpaqueAudioComponentInstance {
  AudioObjectID device = 0;  // guarded by mutex for output units
  bool output = false;       // an output unit, made from a component
  bool followsDefault = false;   // until a device is set
  bool listensForDefault = false; // a default-output unit, from creation to disposal
  std::mutex mutex;  // guards what follows except volume
  bool initialized = false;
  bool started = false;
  AudioObjectID runningDevice = 0;  // where its IO procedure is registered
  AudioStreamBasicDescription format{};
  std::vector<uint8_t> layout;
  AURenderCallbackStruct callback{};
  std::atomic<float> volume{1.0f};
};

namespace qrb::coreaudio {
// The input node unit's one property: the device it records from.
OSStatus SetInputNodeProperty(AudioUnit unit, AudioUnitPropertyID property, const void* data, UInt32 dataSize);
// The latency output units report (kAudioUnitProperty_Latency), in seconds.
extern std::atomic<double> outputUnitLatency;
// The render callbacks set on the output units that exist.
std::vector<AURenderCallbackStruct> OutputUnitCallbacks();
}  // namespace qrb::coreaudio
