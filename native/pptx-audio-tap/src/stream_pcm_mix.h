// The stream PCM mix: the audio of chosen processes, mixed by the audio
// server into one stereo tap, delivered through a private aggregate device
// to an IO procedure, and kept in a ring of 192000 stereo frames that the
// host drains in chunks.
//
// The ring has one writer (the IO thread) and one reader (the host's
// thread). Only the reader moves the read counter. The writer never waits:
// when the ring is full it overwrites the oldest frames. Before each batch it
// announces how far it is about to write (the claim), so the reader can tell
// which of the frames it copied may have been overwritten meanwhile. The
// reader skips what was overwritten, before and during its copy, and counts
// it as dropped; a chunk therefore always holds consecutive frames exactly
// as written.
#pragma once
#include <CoreAudio/AudioHardware.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qrb::app_tap {

enum class Build;

constexpr uint32_t kStreamRingFrames = 192000;
constexpr uint32_t kMaxStreamReadFrames = 8192;

class StreamMixRing {
 public:
  // Writer: n frames; fill(i, left, right) gives frame i of the batch.
  template <class Fill>
  void Write(uint32_t n, Fill&& fill) {
    const uint64_t w = writeFrames_.load(std::memory_order_relaxed);
    claimFrames_.store(w + n, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (uint32_t i = 0; i < n; ++i) {
      float left = 0, right = 0;
      fill(i, left, right);
      const size_t slot = size_t((w + i) % kStreamRingFrames) * 2;
      samples_[slot].store(left, std::memory_order_relaxed);
      samples_[slot + 1].store(right, std::memory_order_relaxed);
    }
    writeFrames_.store(w + n, std::memory_order_release);
  }

  // Reader: at most maxFrames consecutive frames into out (2 floats each);
  // the count.
  uint32_t Read(uint32_t maxFrames, float* out);
  uint64_t droppedFrames() const { return droppedFrames_.load(); }
  // Only while no writer runs.
  void Reset();

 private:
  std::array<std::atomic<float>, size_t(kStreamRingFrames) * 2> samples_{};
  alignas(64) std::atomic<uint64_t> writeFrames_{0};
  std::atomic<uint64_t> claimFrames_{0};
  alignas(64) std::atomic<uint64_t> readFrames_{0};
  std::atomic<uint64_t> droppedFrames_{0};
};

// Decodes one IO cycle's buffers by the tap format and the build's layout
// rules and writes the frames into the ring.
void WriteStreamBuffers(StreamMixRing& ring, const AudioBufferList* input, const AudioStreamBasicDescription& format,
                        Build build);

struct StreamMixStart {
  enum class Outcome { kNoProcessObject, kTapCreateFailed, kFormatFailed, kUIDFailed, kStarted };
  Outcome outcome = Outcome::kNoProcessObject;
  OSStatus status = 0;
  double sampleRate = 0;
  AudioStreamBasicDescription format{};
  unsigned processes = 0;
};

struct StreamMixRead {
  uint32_t frames = 0;
  double sampleRate = 48000;
  uint64_t droppedFrames = 0;
};

class StreamPcmMix {
 public:
  explicit StreamPcmMix(Build build) : build_(build) {}
  StreamPcmMix(const StreamPcmMix&) = delete;
  StreamPcmMix& operator=(const StreamPcmMix&) = delete;

  // Callers hold the plug-in's lock for Start, Destroy and Forget.
  StreamMixStart Start(const std::vector<AudioObjectID>& processObjects, bool mute, const std::string& name);
  void Destroy();
  // The audio server no longer has these objects: forget them, and stop the
  // mix when it lost its tap or its device.
  void Forget(const std::vector<AudioObjectID>& destroyed);
  StreamMixRead Read(uint32_t maxFrames, float* out);

  // For tests: the aggregate's UID while a mix runs.
  const std::string& aggregateUID() const { return aggregateUID_; }

 private:
  static OSStatus IOProc(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* input,
                         const AudioTimeStamp* inputTime, AudioBufferList* output, const AudioTimeStamp* outputTime,
                         void* clientData);

  const Build build_;
  AudioObjectID tap_ = 0;
  AudioObjectID aggregate_ = 0;
  AudioDeviceIOProcID ioProcId_ = nullptr;
  std::atomic<bool> running_{false};
  double sampleRate_ = 48000;
  AudioStreamBasicDescription format_{};
  std::string aggregateUID_;
  StreamMixRing ring_;
};

}  // namespace qrb::app_tap
