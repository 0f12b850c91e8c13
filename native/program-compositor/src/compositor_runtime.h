// The compositor's configuration and the state its worker and GPU pass
// share. `configMutex` guards one `ProgramConfiguration`, which the worker
// copies whole at every tick; the rest are atomics read without it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "frame_provider/frame_provider_state.h"
#include "program_transform.h"

namespace ProgramCompositor {

using ProviderRef = std::shared_ptr<OstrelFrameProviderState>;

// The scene recorded for the last accepted frame token; the worker composes
// it for the committed frames once the configuration has moved on.
struct AcceptedScene {
  ProviderRef baseProvider;
  ProviderRef overlayProvider;
  Transform transform;
  uint32_t width = 1920;
  uint32_t height = 1080;
  uint64_t frameToken = 0;
  bool liveOverlay = false;
  bool strictBaseCadence = false;
};

// What `start` configures and the transition state that start, begin,
// acceptTransition, the worker and the completion handler advance.
struct ProgramConfiguration {
  AcceptedScene acceptedScene;
  ProviderRef baseProvider;
  ProviderRef outgoingProvider;  // set only while a transition is armed or runs
  ProviderRef overlayProvider;
  uint32_t outputWidth = 1920;
  uint32_t outputHeight = 1080;
  int32_t requestedFps = 60;
  bool liveOverlay = false;
  bool strictBaseCadence = false;
  Transform incomingTransform;
  Transform outgoingTransform;
  int32_t transitionType = 0;
  int32_t transitionDurationMs = 0;
  int64_t transitionStartTime = 0;  // steady-clock ns; 0 = not begun
  bool transitionPending = false;
  bool transitionDeferred = false;
  uint64_t frameToken = 0;
  uint64_t activeTransactionId = 0;

  // The current scene, recorded as accepted for `token`.
  AcceptedScene SceneAcceptedFor(uint64_t token) const {
    return {.baseProvider = baseProvider,
            .overlayProvider = overlayProvider,
            .transform = incomingTransform,
            .width = outputWidth,
            .height = outputHeight,
            .frameToken = token,
            .liveOverlay = liveOverlay,
            .strictBaseCadence = strictBaseCadence};
  }
  bool TransitionActive() const { return outgoingProvider && transitionType > 0 && transitionDurationMs > 0; }
  // No transition armed or running any more.
  void DropTransition() {
    outgoingProvider.reset();
    transitionPending = false;
    transitionType = 0;
    transitionDurationMs = 0;
    transitionStartTime = 0;
  }
};

// Counters reported by the diagnostics; set to 0 by the first start.
struct CompositorCounters {
  std::atomic<uint64_t> submitted{0}, slotUnavailable{0}, workerTicks{0}, composeAttempts{0}, skippedUnchanged{0},
      maximumComposeUs{0};

  void Reset() {
    for (auto* counter : {&submitted, &slotUnavailable, &workerTicks, &composeAttempts, &skippedUnchanged,
                          &maximumComposeUs})
      counter->store(0);
  }
  void RaiseMaximumComposeUs(uint64_t us) {
    uint64_t seen = maximumComposeUs.load(std::memory_order_relaxed);
    while (us > seen && !maximumComposeUs.compare_exchange_weak(seen, us, std::memory_order_relaxed)) {
    }
  }
};

struct ProgramCompositorRuntime {
  std::mutex configMutex;
  ProgramConfiguration config;
  ProviderRef programProvider = OstrelFrameProviderState::Make();
  std::thread workerThread;
  std::atomic<bool> running{false};
  CompositorCounters counters;
  std::atomic<uint64_t> configurationRevision{1};
  std::atomic<uint64_t> lastArmedTransactionId{0};
  std::atomic<uint64_t> lastCompletedTransactionId{0};

  bool Running() const { return running.load(std::memory_order_acquire); }
  void BumpRevision() { configurationRevision.fetch_add(1, std::memory_order_acq_rel); }
};

}  // namespace ProgramCompositor
