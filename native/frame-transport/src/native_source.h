// A native source: the frames one token's publisher sends, published into a
// frame provider of this process and held until the provider no longer
// needs them, then returned to the publisher.
#pragma once
#include <frame_provider/frame_provider_state.h>
#include <mach/mach.h>

#include <atomic>
#include <deque>
#include <memory>

namespace FrameTransport {

// The right to return one flow-controlled frame: the frame goes back to its
// sender when this goes, unless it was forgotten first.
class PendingReturn {
 public:
  PendingReturn() = default;
  PendingReturn(mach_port_t replyPort, uint64_t sequence) : replyPort_(replyPort), sequence_(sequence) {}
  PendingReturn(PendingReturn&& other) noexcept;
  PendingReturn& operator=(PendingReturn&& other) noexcept;
  ~PendingReturn();

  bool Armed() const { return MACH_PORT_VALID(replyPort_); }
  // Drops the right without returning the frame.
  void Forget();

 private:
  mach_port_t replyPort_ = MACH_PORT_NULL;
  uint64_t sequence_ = 0;
};

// One received frame a native source still holds.
class NativeInput {
 public:
  // Takes over one retain of `surface`.
  NativeInput(IOSurfaceRef surface, PendingReturn pendingReturn, uint64_t generation)
      : surface_(surface), return_(std::move(pendingReturn)), generation_(generation) {}
  // Releases the surface, then returns the frame.
  ~NativeInput() { CFRelease(surface_); }
  NativeInput(const NativeInput&) = delete;
  NativeInput& operator=(const NativeInput&) = delete;

  IOSurfaceRef surface() const { return surface_; }
  uint64_t generation() const { return generation_; }
  bool Returnable() const { return return_.Armed(); }

 private:
  IOSurfaceRef surface_;
  PendingReturn return_;  // destroyed after the destructor's body ran
  uint64_t generation_;
};

class NativeSource {
 public:
  const std::shared_ptr<OstrelFrameProviderState>& provider() const { return provider_; }
  // Set while a notice of this source waits for the host's thread.
  bool MarkNoticePending() { return noticePending_.exchange(true); }
  void ClearNoticePending() { noticePending_.store(false); }

 private:
  friend class FrameReceiver;
  // Returns every input that is no longer current, previous or read (all
  // of them once closing); the receiver's mutex is held.
  void ReapLocked();

  const std::shared_ptr<OstrelFrameProviderState> provider_ = OstrelFrameProviderState::Make();
  std::deque<std::shared_ptr<NativeInput>> inputs_;  // arrival order; under the receiver's mutex
  bool closing_ = false;                              // under the receiver's mutex
  std::atomic<bool> noticePending_{false};
};

}  // namespace FrameTransport
