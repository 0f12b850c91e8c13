// PcmCaptureRing: float PCM frames handed from one audio thread (the writer)
// to one host thread (the reader) without locks. Every frame handed to the
// writer takes the next stamp, stored or not; a full ring drops the new
// frame and counts it, so stored stamps show a gap of exactly the drops. A
// read returns the oldest run of consecutive stamps, never across a gap.
//
// Ordering: the writer fills a slot before its release store of writeFrames;
// the reader's acquire load of writeFrames sees the slot; the reader's
// release store of readFrames hands slots back to the writer's acquire load.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qrb::audio {

struct RingRead {
  uint32_t frames = 0;
  double position = 0;  // stamp of the first frame, 0 when none
};

// The counters: writeFrames on a cache line of its own, the reader's counter,
// the drops and the writer's next stamp on the next.
struct RingCounters {
  alignas(64) std::atomic<uint64_t> writeFrames{0};
  alignas(64) std::atomic<uint64_t> readFrames{0};
  std::atomic<uint64_t> droppedFrames{0};
  uint64_t nextStamp = 0;
};

// The ring over slot storage. Storage gives Channels(), Capacity(),
// Slot(counter), Frame(slot) and Stamp(slot).
template <class Storage>
class PcmCaptureRing : public Storage {
 public:
  using Storage::Storage;

  // Writer: stores one frame of Channels() samples through fill(float*).
  template <class Fill>
  bool WriteFrame(Fill&& fill) {
    uint64_t stamp = counters_.nextStamp++;
    uint64_t w = counters_.writeFrames.load(std::memory_order_relaxed);
    uint64_t r = counters_.readFrames.load(std::memory_order_acquire);
    if (w - r >= this->Capacity()) {
      counters_.droppedFrames.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    uint32_t slot = this->Slot(w);
    fill(this->Frame(slot));
    this->Stamp(slot) = stamp;
    counters_.writeFrames.store(w + 1, std::memory_order_release);
    return true;
  }

  // Writer: frames that were delivered without samples use up their stamps
  // and count as dropped.
  void Drop(uint64_t frames) {
    counters_.nextStamp += frames;
    counters_.droppedFrames.fetch_add(frames, std::memory_order_relaxed);
  }

  bool Write(const float* frame) {
    return WriteFrame([&](float* slot) { std::memcpy(slot, frame, sizeof(float) * this->Channels()); });
  }

  // Reader: copies up to maxFrames frames (frame-interleaved) into out.
  RingRead Read(float* out, uint32_t maxFrames) {
    uint64_t r = counters_.readFrames.load(std::memory_order_relaxed);
    uint64_t w = counters_.writeFrames.load(std::memory_order_acquire);
    uint64_t n = std::min<uint64_t>(w - r, maxFrames);
    if (n == 0) return {};
    uint64_t first = this->Stamp(this->Slot(r));
    uint64_t k = 0;
    const size_t channels = this->Channels();
    while (k < n) {
      uint32_t slot = this->Slot(r + k);
      if (this->Stamp(slot) != first + k) break;
      ++k;
    }
    // Copy in runs that do not wrap around the end of the slots.
    for (uint64_t done = 0; done < k;) {
      uint32_t slot = this->Slot(r + done);
      uint64_t run = std::min<uint64_t>(k - done, this->Capacity() - slot);
      std::memcpy(out + done * channels, this->Frame(slot), sizeof(float) * channels * run);
      done += run;
    }
    counters_.readFrames.store(r + k, std::memory_order_release);
    return {static_cast<uint32_t>(k), static_cast<double>(first)};
  }

  uint64_t droppedFrames() const { return counters_.droppedFrames.load(std::memory_order_relaxed); }
  uint64_t writtenFrames() const { return counters_.writeFrames.load(std::memory_order_acquire); }

 private:
  RingCounters counters_;
};

// Stereo capture: 48000 frames of left and right inside the record.
class StereoSlots {
 public:
  static constexpr uint32_t kCapacity = 48000;
  static constexpr uint32_t Channels() { return 2; }
  static constexpr uint32_t Capacity() { return kCapacity; }
  static uint32_t Slot(uint64_t n) { return static_cast<uint32_t>(n % kCapacity); }
  float* Frame(uint32_t slot) { return &samples_[size_t(slot) * 2]; }
  uint64_t& Stamp(uint32_t slot) { return stamps_[slot]; }

 private:
  alignas(64) float samples_[kCapacity * 2] = {};
  uint64_t stamps_[kCapacity] = {};
};

// Multichannel input: 32768 frames of 1 to 32 channels on the heap.
class MultichannelSlots {
 public:
  static constexpr uint32_t kCapacity = 32768;
  static constexpr uint32_t kMask = kCapacity - 1;
  explicit MultichannelSlots(uint32_t channels)
      : channels_(channels),
        samples_(new float[size_t(channels) * kCapacity]()),
        stamps_(new uint64_t[kCapacity]()) {}
  uint32_t Channels() const { return channels_; }
  static constexpr uint32_t Capacity() { return kCapacity; }
  static uint32_t Slot(uint64_t n) { return static_cast<uint32_t>(n & kMask); }
  float* Frame(uint32_t slot) { return &samples_[size_t(slot) * channels_]; }
  uint64_t& Stamp(uint32_t slot) { return stamps_[slot]; }

 private:
  uint32_t channels_;
  std::unique_ptr<float[]> samples_;
  std::unique_ptr<uint64_t[]> stamps_;
};

using StereoCaptureRing = PcmCaptureRing<StereoSlots>;
using MultichannelCaptureRing = PcmCaptureRing<MultichannelSlots>;

// Read sizes of the stereo captures: absent or not a number gives 1024, 0
// becomes 1, more than 8192 becomes 8192.
constexpr uint32_t kDefaultReadFrames = 1024;
constexpr uint32_t kMaxStereoReadFrames = 8192;
inline uint32_t ClampReadFrames(uint32_t requested) {
  return std::clamp<uint32_t>(requested, 1, kMaxStereoReadFrames);
}

}  // namespace qrb::audio
