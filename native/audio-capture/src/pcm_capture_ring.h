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

// Loops compiled for the best instruction set of the machine, chosen at load
// time; not under ThreadSanitizer, whose runtime is not ready that early.
#if defined(__SANITIZE_THREAD__)
#define QRB_VECTOR_CLONES
#else
#define QRB_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// Writes first, first + 1, ... into count stamps (vectorised).
void FillStamps(uint64_t* stamps, uint64_t first, uint32_t count);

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

  // Writer: hands over n frames at once. fillRun(float* slots, uint32_t
  // first, uint32_t count) writes frames first .. first + count - 1 into
  // consecutive slots (at most two runs, split where the slots wrap around).
  // Frames that find no free slot are dropped and counted; every frame takes
  // its stamp either way. The stored frames are published with one release
  // store.
  template <class FillRun>
  uint32_t WriteRuns(uint32_t n, FillRun&& fillRun) {
    const uint64_t firstStamp = counters_.nextStamp;
    counters_.nextStamp += n;
    const uint64_t w = counters_.writeFrames.load(std::memory_order_relaxed);
    const uint64_t r = counters_.readFrames.load(std::memory_order_acquire);
    const uint64_t room = this->Capacity() - (w - r);
    const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, room));
    for (uint32_t done = 0; done < k;) {
      const uint32_t slot = this->Slot(w + done);
      const uint32_t run = std::min<uint32_t>(k - done, this->Capacity() - slot);
      fillRun(this->Frame(slot), done, run);
      FillStamps(&this->Stamp(slot), firstStamp + done, run);
      done += run;
    }
    counters_.writeFrames.store(w + k, std::memory_order_release);
    if (k < n) counters_.droppedFrames.fetch_add(n - k, std::memory_order_relaxed);
    return k;
  }

  // Writer: like WriteRuns, with fill(float* slot, uint32_t i) per frame.
  template <class Fill>
  uint32_t WriteFrames(uint32_t n, Fill&& fill) {
    const size_t channels = this->Channels();
    return WriteRuns(n, [&](float* slots, uint32_t first, uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) fill(slots + i * channels, first + i);
    });
  }

  // Writer: one frame of Channels() samples through fill(float*).
  template <class Fill>
  bool WriteFrame(Fill&& fill) {
    return WriteFrames(1, [&](float* slot, uint32_t) { fill(slot); }) == 1;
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
    // Stored stamps strictly increase, so stamp(r + j) - j never decreases
    // and the run of consecutive stamps is the prefix where it still equals
    // the first stamp: found by bisection instead of a look at every slot.
    const uint64_t first = this->Stamp(this->Slot(r));
    auto inRun = [&](uint64_t j) { return this->Stamp(this->Slot(r + j)) == first + j; };
    uint64_t k = n;
    if (!inRun(n - 1)) {
      uint64_t lo = 0, hi = n - 1;  // inRun(lo), !inRun(hi)
      while (hi - lo > 1) {
        uint64_t mid = lo + (hi - lo) / 2;
        (inRun(mid) ? lo : hi) = mid;
      }
      k = hi;
    }
    const size_t channels = this->Channels();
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
