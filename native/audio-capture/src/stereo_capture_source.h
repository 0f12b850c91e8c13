// A stereo capture over a process tap: the tap, a private aggregate device
// over it, the IO procedure that writes the tapped audio into the source's
// ring, and the listener that watches the tap's format. Shared by the
// per-process and the system capture; each adds its own fields.
#pragma once
#include <CoreAudio/AudioHardwareTapping.h>

#include <atomic>
#include <string>

#include "pcm_capture_ring.h"
#include "sample_conversion.h"

namespace qrb::audio {

// The step of a start that failed.
enum class StartStep { kNone, kTap, kFormat, kUID, kStart, kListener };

// What a read of a stereo capture gives the host.
struct CaptureReadResult {
  RingRead ring;
  double sampleRate = 0;
  uint64_t droppedFrames = 0;
};

struct StartResult {
  StartStep failed = StartStep::kNone;
  OSStatus status = kAudioHardwareNoError;
};

// Allocate with new (64-byte aligned, zero-filled counters and slots).
class alignas(64) StereoCaptureSource {
 public:
  StereoCaptureSource() = default;
  ~StereoCaptureSource();
  StereoCaptureSource(const StereoCaptureSource&) = delete;
  StereoCaptureSource& operator=(const StereoCaptureSource&) = delete;

  // Creates the tap from the description (kept), checks its format, reads its
  // UID, makes the aggregate device, starts the IO procedure and installs the
  // format listener. A failed step tears down what exists.
  StartResult Start(CA::TapDescription* description, const std::string& aggregateName,
                    const std::string& aggregateUID);
  // Stops IO and destroys IO procedure, aggregate and tap, in that order; a
  // failed step keeps its object and the later steps wait for the next call.
  // Returns the first non-zero status.
  OSStatus Teardown();
  // Whether an IO procedure, aggregate or tap still exists.
  bool HasAudioObjects() const { return ioProc_ || aggregateId_ || tapId_; }

  RingRead Read(float* out, uint32_t maxFrames) { return ring_.Read(out, maxFrames); }
  bool formatChanged() const { return formatChanged_.load(std::memory_order_acquire); }
  uint64_t droppedFrames() const { return ring_.droppedFrames(); }
  double sampleRate() const { return format_.mSampleRate; }
  AudioObjectID tapId() const { return tapId_; }

  CA::TapDescription* tapDescription() const { return tapDescription_; }
  // Sets the description as the live tap's; on success it replaces the kept one.
  OSStatus ApplyTapDescription(CA::TapDescription* description);

 private:
  static OSStatus Capture(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                          AudioBufferList*, const AudioTimeStamp*, void* client);
  static OSStatus FormatListener(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* client);
  OSStatus ReadTapFormat(AudioStreamBasicDescription* format) const;
  StartResult Fail(StartStep step, OSStatus status);

  AudioObjectID tapId_ = 0;
  AudioObjectID aggregateId_ = 0;
  AudioDeviceIOProcID ioProc_ = nullptr;
  AudioStreamBasicDescription format_{};
  CaptureFormat captureFormat_{};
  CA::TapDescription* tapDescription_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> formatChanged_{false};
  bool listenerInstalled_ = false;
  StereoCaptureRing ring_;
};

}  // namespace qrb::audio
