// The ring between the output path, which writes frames, and the input path,
// which reads them back later. Both run on the audio server's IO threads with
// no lock, so every position is published seqlock-style: the writer marks the
// position empty, stores the frame (release) and then labels it with its
// absolute frame number (release); the reader checks the label (acquire),
// loads the frame (acquire) and checks the label again. A reader that loads a
// newer frame than the label it saw also sees that frame's empty mark on its
// second check, so a frame being rewritten reads as missing, never as another
// frame. Both samples of a frame share one 64-bit atomic, so even two writes
// of the same frame number cannot mix their samples.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

namespace conference {

class LoopbackRing {
 public:
  static constexpr uint64_t kFrames = 65536;

  LoopbackRing() { Clear(); }
  LoopbackRing(const LoopbackRing&) = delete;
  LoopbackRing& operator=(const LoopbackRing&) = delete;

  // Marks every position empty. Readers must be ordered after this by the
  // caller (the device publishes its running count after clearing).
  void Clear() {
    for (Slot& slot : slots_) slot.label.store(kEmpty, std::memory_order_relaxed);
  }

  // Stores frame n (n below the all-ones label) at position n modulo kFrames.
  void Write(uint64_t n, float left, float right) {
    Slot& slot = slots_[n % kFrames];
    slot.label.store(kEmpty, std::memory_order_relaxed);
    // Release: a reader that loads this frame also sees the empty mark.
    slot.frame.store(Pack(left, right), std::memory_order_release);
    slot.label.store(n, std::memory_order_release);
  }

  // Reads frame n; false (and nothing stored) when the position holds another
  // frame, is empty or was rewritten while being read.
  bool Read(uint64_t n, float* left, float* right) const {
    const Slot& slot = slots_[n % kFrames];
    if (slot.label.load(std::memory_order_acquire) != n) return false;
    // Acquire: the second label check cannot move before this load.
    uint64_t bits = slot.frame.load(std::memory_order_acquire);
    if (slot.label.load(std::memory_order_relaxed) != n) return false;
    Unpack(bits, left, right);
    return true;
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};

  struct Slot {
    std::atomic<uint64_t> label;
    std::atomic<uint64_t> frame;
  };
  static_assert(std::atomic<uint64_t>::is_always_lock_free, "the IO path must not lock");

  static uint64_t Pack(float left, float right) {
    uint32_t l, r;
    std::memcpy(&l, &left, sizeof l);
    std::memcpy(&r, &right, sizeof r);
    return (uint64_t{l} << 32) | r;
  }
  static void Unpack(uint64_t bits, float* left, float* right) {
    uint32_t l = static_cast<uint32_t>(bits >> 32), r = static_cast<uint32_t>(bits);
    std::memcpy(left, &l, sizeof l);
    std::memcpy(right, &r, sizeof r);
  }

  Slot slots_[kFrames];
};

}  // namespace conference
