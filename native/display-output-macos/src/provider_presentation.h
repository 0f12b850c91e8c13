// One frame provider presented in a keyed surface in step with a display.
// Always held through a shared reference: the registry, the display-clock
// thread, GPU and presented handlers and the retirement each hold one, so
// that stopping is safe against callbacks still on their way. Atomic fields
// are read by the other threads without a lock.
#pragma once
#include <AppKit/AppKit.hpp>
#include <frame_provider/frame_provider_state.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "presentation_cadence.h"
#include "presentation_trace.h"
#include "surface_views.h"

namespace OutputView {

class LayerPresentation;
struct OperatorViewportState;
class PresentationCompletionEvent;

inline constexpr uint64_t kDefaultTickPeriodNs = 16666667;

// A CoreVideo tick that was scheduled for a physical display; epoch 0 = none.
struct ScheduledPhysicalTick {
  uint64_t submitTargetNs = 0, displayTargetNs = 0, epoch = 0;
  uint32_t traceRow = kNoTraceRow;
};

struct OstrelProviderPresentation {
  OstrelProviderPresentation();
  ~OstrelProviderPresentation();
  OstrelProviderPresentation(const OstrelProviderPresentation&) = delete;
  OstrelProviderPresentation& operator=(const OstrelProviderPresentation&) = delete;

  // The keyed-surface visibility export: exchanges `presenting`; a resume
  // forgets the last generation and starts a new cadence epoch.
  bool ExchangePresenting(bool presenting);
  void Resume();
  bool LayerTransport() const { return layerPresentation != nullptr; }
  const char* TransportName() const { return LayerTransport() ? "iosurface-layer" : "metal-drawable"; }
  // The provider under providerMutex (a copy of the shared reference).
  std::shared_ptr<OstrelFrameProviderState> Provider();
  // Notifies every waiter of the tick hand-off.
  void NotifyTicks();

  OstrelIOSurfaceView* view = nullptr;  // strong; released on the main queue at retirement
  std::shared_ptr<OstrelFrameProviderState> provider;
  std::mutex providerMutex;
  std::unique_ptr<LayerPresentation> layerPresentation;
  NS::Object* screenObserver = nullptr;
  std::unique_ptr<OperatorViewportState> operatorViewport;
  std::atomic<uint32_t> physicalDisplayId{0};
  std::atomic<uint32_t> windowDisplayId{0};
  std::atomic<int32_t> clockError{0};
  std::atomic<uint32_t> displayId{0};
  std::atomic<bool> metalLinkActive{false};
  std::atomic<bool> presenting{false};
  std::thread clockThread;
  std::mutex tickMutex;
  std::condition_variable tickCondition;
  uint64_t tickSequence = 0;
  uint64_t tickHostTimeNs = 0;
  uint64_t tickPeriodNs = kDefaultTickPeriodNs;
  ScheduledPhysicalTick scheduledTick;
  uint64_t cadencePeriodNs = 0;
  bool cvScheduled = false;
  std::atomic<bool> cvScheduledActive{false};
  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> lastGeneration{0};
  std::atomic<uint64_t> presented{0}, confirmedPresentations{0}, discardedDrawables{0}, missed{0};
  std::atomic<uint64_t> displayTicks{0}, unchangedTicks{0}, skippedGenerations{0}, recoveredLateSourceFrames{0};
  std::atomic<int32_t> requestedFps{60};
  std::atomic<uint64_t> rateLimitedTicks{0};
  int32_t rateLimitFps = 0;
  uint32_t rateLimitDisplayId = 0;
  uint64_t nextAllowedPresentNs = 0;
  std::atomic<uint64_t> displayLateCallbacks{0}, maximumDisplayCallbackGapUs{0};
  std::atomic<int64_t> lastDisplayCallbackNs{0};
  PhysicalPresentationCadence cadence;
  std::unique_ptr<PhysicalPresentationTrace> trace;
  std::atomic<uint64_t> physicalLateSubmissions{0}, physicalReadReserveUses{0};
  std::atomic<uint32_t> inFlight{0};
  std::atomic<uint64_t> maximumPresentUs{0}, maximumDrawableWaitUs{0};
  std::atomic<uint32_t> drawableWidth{0}, drawableHeight{0};
  std::atomic<int64_t> windowNumber{0};
  // When no retirement thread could be made, the clock thread finishes the
  // retirement as it ends (under exitMutex: whoever comes second does it).
  std::mutex exitMutex;
  bool clockExited = false;
  std::shared_ptr<std::atomic<uint32_t>> retireOnExit;
  std::shared_ptr<OstrelProviderPresentation> keptForExit;  // the clock thread lets go of it
  // Made on first use by the present path while the frame trace is on.
  std::unique_ptr<PresentationCompletionEvent> completionEvent;
  std::atomic<uint64_t> completionEventValue{0};
};

using PresentationRef = std::shared_ptr<OstrelProviderPresentation>;

// Raises an atomic maximum.
void RaiseMaximum(std::atomic<uint64_t>& maximum, uint64_t value);
// Steady-clock and media-clock (Mach) times in nanoseconds.
int64_t SteadyNowNs();
uint64_t MediaNowNs();
// Counts the generations skipped between the last presented one and `generation`.
void NotePresentedGeneration(OstrelProviderPresentation& p, const OstrelFrameProviderState* presentedFrom,
                             uint64_t generation);

// The retirement after the clock thread ended: the provider goes, then on
// the main queue the view, and the pending count drops.
void FinishRetirement(const std::shared_ptr<OstrelProviderPresentation>& p,
                      const std::shared_ptr<std::atomic<uint32_t>>& pending);

// The display-clock thread of a presentation (display_clock.cc).
void RunNativeDisplayLink(std::weak_ptr<OstrelProviderPresentation> presentation);

}  // namespace OutputView
