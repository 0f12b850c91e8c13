// The copying relay: copies a rectangle of a host texture (or, for a
// thumbnail relay, the whole texture scaled to 256 x 144) on the GPU into a
// ring of six owned BGRA surfaces and publishes each finished copy into its
// frame provider. At most two copies are in flight; the work runs on two
// worker threads and every admitted copy reports back exactly once.
#pragma once
#include <IOSurface/IOSurface.h>
#include <Metal/Metal.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "frame_provider/frame_provider_state.h"
#include "frame_provider/transport_read_lease.h"
#include "relay_work_queue.h"

namespace FrameRelay {

inline constexpr int kRingSlotCount = 6;
inline constexpr uint32_t kThumbnailWidth = 256;
inline constexpr uint32_t kThumbnailHeight = 144;
inline constexpr uint32_t kMaxCopiesInFlight = 2;

struct CopyRequest {
  IOSurfaceRef source = nullptr;  // validated and not null; the copy retains it
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool topDown = true;
  std::shared_ptr<OstrelTransportReadLease> lease;  // may be empty
};

// What an admitted copy reports on a worker thread. `copy` keeps the copy
// counted as in flight until the reporter drops it.
struct CopyOutcome {
  std::string error;  // empty on success, else the error code
  uint64_t generation = 0;
  std::shared_ptr<void> copy;
};
using CopyCompletion = std::function<void(CopyOutcome)>;

enum class Admission { kAdmitted, kRejected, kLeaseRefused };

class Relay : public std::enable_shared_from_this<Relay> {
 public:
  static std::shared_ptr<Relay> Make(bool thumbnail);
  explicit Relay(bool thumbnail);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  std::shared_ptr<OstrelFrameProviderState> Provider() const { return provider_; }

  // Admits a copy without blocking; when admitted, `done` is called exactly
  // once from a worker thread.
  Admission Copy(CopyRequest request, CopyCompletion done);
  // No frame is published after this returns; queued copies end closed.
  void Dispose();
  // Dispose() and wait until the workers have exited.
  void Shutdown();

 private:
  struct Slot {
    IOSurfaceRef surface = nullptr;
    MTL::Texture* texture = nullptr;
    bool busy = false;
  };
  struct Job;

  void Run(const std::shared_ptr<Job>& job);
  // Steps that need the admission lock; they answer an error code or "".
  std::string PrepareRingLocked(uint32_t width, uint32_t height);
  std::string ClaimSlotLocked(Job& job);
  std::string EncodeLocked(Job& job, MTL::CommandBuffer** out);
  bool EnsureThumbnailPipelineLocked();
  void Publish(Job& job, MTL::CommandBuffer* buffer);
  void ReleaseRing();

  const bool thumbnail_;
  const std::shared_ptr<OstrelFrameProviderState> provider_;
  std::mutex admission_;
  std::mutex publication_;
  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* queue_ = nullptr;
  MTL::RenderPipelineState* thumbnailPipeline_ = nullptr;
  MTL::SamplerState* sampler_ = nullptr;
  std::array<Slot, kRingSlotCount> slots_{};
  std::shared_ptr<RelayWorkQueue> work_;
  uint32_t ringWidth_ = 0, ringHeight_ = 0;
  uint32_t nextSlot_ = 0;
  uint64_t frameCounter_ = 0;
  std::atomic<bool> closed_{false};
  std::atomic<uint32_t> copiesInFlight_{0};
};

}  // namespace FrameRelay
