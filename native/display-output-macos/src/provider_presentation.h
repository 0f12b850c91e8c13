// One frame provider presented in a keyed surface in step with a display.
// Always held through a shared reference: the registry, the display-clock
// thread, GPU and presented handlers and the retirement each hold one, so
// that stopping is safe against callbacks still on their way. Its state is
// private: what a mutex guards is reached only through the operations that
// take it; the flags, displays and counts are atomics that the other
// threads read without a lock.
#pragma once
#include <AppKit/AppKit.hpp>
#include <frame_provider/frame_provider_state.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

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

// What the CoreVideo link's callback hands to the clock thread; one record
// under the presentation's tick mutex.
struct TickHandoff {
  uint64_t sequence = 0;
  uint64_t hostTimeNs = 0;
  uint64_t periodNs = kDefaultTickPeriodNs;
  ScheduledPhysicalTick scheduled;
  uint64_t cadencePeriodNs = 0;  // the cadence's period while ticks are scheduled
};

// Counts and maxima of a presentation, raised by the clock thread and the
// GPU and presented handlers, read lock-free by the read-outs.
struct PresentationCounters {
  std::atomic<uint64_t> presented{0}, confirmedPresentations{0}, discardedDrawables{0}, missed{0};
  std::atomic<uint64_t> displayTicks{0}, unchangedTicks{0}, skippedGenerations{0}, recoveredLateSourceFrames{0};
  std::atomic<uint64_t> rateLimitedTicks{0};
  std::atomic<uint64_t> displayLateCallbacks{0}, maximumDisplayCallbackGapUs{0};
  std::atomic<uint64_t> physicalLateSubmissions{0}, physicalReadReserveUses{0};
  std::atomic<uint64_t> maximumPresentUs{0}, maximumDrawableWaitUs{0};
};

// The rate limit below the display's rate: the rate and display it was set
// for, and the earliest next present. Clock thread only.
struct RateLimitState {
  int32_t fps = 0;
  uint32_t displayId = 0;
  uint64_t nextAllowedPresentNs = 0;
};

class OstrelProviderPresentation : public std::enable_shared_from_this<OstrelProviderPresentation> {
 public:
  OstrelProviderPresentation();
  ~OstrelProviderPresentation();
  OstrelProviderPresentation(const OstrelProviderPresentation&) = delete;
  OstrelProviderPresentation& operator=(const OstrelProviderPresentation&) = delete;

  // The keyed-surface visibility export: exchanges `presenting`; a resume
  // forgets the last generation and starts a new cadence epoch.
  bool ExchangePresenting(bool presenting);
  void Resume();
  bool LayerTransport() const { return layerPresentation_ != nullptr; }
  const char* TransportName() const { return LayerTransport() ? "iosurface-layer" : "metal-drawable"; }

  // The provider (a copy of the shared reference), alone or with the last
  // presented generation, read under the provider mutex.
  std::shared_ptr<OstrelFrameProviderState> Provider();
  std::shared_ptr<OstrelFrameProviderState> CopyProvider(uint64_t* lastGeneration);
  // Binds another provider; a different one forgets the last generation.
  void ReplaceProvider(std::shared_ptr<OstrelFrameProviderState> provider);
  void ReleaseProvider();
  uint64_t LastGeneration() const { return lastGeneration_.load(); }
  // Counts a drawable present and, while `presentedFrom` is still the
  // provider, the generations skipped since the last presented one.
  void NotePresentedGeneration(const OstrelFrameProviderState* presentedFrom, uint64_t generation);
  // Counts a layer swap that showed `generation` and the generations skipped.
  void NoteShownGeneration(uint64_t generation);
  // The generation on screen: the newest one a presented handler confirmed
  // (while `presentedFrom` is still the provider; drawables get one on a
  // physical display or with the frame trace on) or a layer swap showed; 0
  // until then and, like the last generation, after a resume or a new provider.
  uint64_t ShownGeneration() const { return shownGeneration_.load(); }
  void NoteConfirmedGeneration(const OstrelFrameProviderState* presentedFrom, uint64_t generation);

  // The tick hand-off: `f` runs on the record under the tick mutex.
  template <class F>
  auto WithTicks(F&& f) {
    std::lock_guard lock(tickMutex_);
    return f(ticks_);
  }
  // Runs `f` under the tick mutex, counts a new tick and wakes the clock thread.
  template <class F>
  void PublishTick(F&& f) {
    {
      std::lock_guard lock(tickMutex_);
      f(ticks_);
      ++ticks_.sequence;
    }
    tickCondition_.notify_one();
  }
  // Waits until `wake` holds for the record or `timeout` passed, then runs
  // `then` on it, all under the tick mutex.
  template <class Wake, class Then>
  auto WaitForTicks(std::chrono::milliseconds timeout, Wake&& wake, Then&& then) {
    std::unique_lock lock(tickMutex_);
    tickCondition_.wait_for(lock, timeout, [&] { return wake(std::as_const(ticks_)); });
    return then(ticks_);
  }
  // Notifies every waiter of the tick hand-off.
  void NotifyTicks();

  // The display-clock thread "qrb-display-clock" (RunNativeDisplayLink).
  void StartClock();
  void JoinClock();
  // Without a retirement thread: lets go of the clock thread and, while it
  // has not ended, hands it the retirement (keeping this presentation alive
  // until it ends); false when it has ended already.
  bool HandRetirementToClock(const std::shared_ptr<std::atomic<uint32_t>>& pending);
  // What the clock thread finishes as it ends: the retirement handed to it.
  struct ClockExit {
    std::shared_ptr<std::atomic<uint32_t>> retire;
    std::shared_ptr<OstrelProviderPresentation> kept;
  };
  ClockExit ClockExited();

  // Where it presents: the physical display it is bound to (0 = the
  // window's own) and the display its window is on; set by the main thread.
  uint32_t PhysicalDisplay() const { return physicalDisplayId_.load(); }
  void SetPhysicalDisplay(uint32_t id) { physicalDisplayId_ = id; }
  uint32_t ExchangePhysicalDisplay(uint32_t id) { return physicalDisplayId_.exchange(id); }
  uint32_t WindowDisplay() const { return windowDisplayId_.load(); }
  void SetWindowDisplay(uint32_t id) { windowDisplayId_ = id; }
  uint32_t ExchangeWindowDisplay(uint32_t id) { return windowDisplayId_.exchange(id); }
  int32_t RequestedFps() const { return requestedFps_.load(); }
  int32_t ExchangeRequestedFps(int32_t fps) { return requestedFps_.exchange(fps); }
  // Scheduled CoreVideo ticks on a physical display (chosen at creation).
  bool CvScheduled() const { return cvScheduled_; }
  void SetCvScheduled(bool scheduled) { cvScheduled_ = scheduled; }
  int64_t WindowNumber() const { return windowNumber_.load(); }
  void SetWindowNumber(int64_t number) { windowNumber_ = number; }

  bool Presenting() const { return presenting_.load(); }
  bool Stopping() const { return stopping_.load(); }
  // Marks the presentation stopping and wakes the clock thread.
  void Stop();

  // The clock's state for the read-outs, set by the clock thread.
  int32_t ClockError() const { return clockError_.load(); }
  void SetClockError(int32_t error) { clockError_ = error; }
  uint32_t DrivenDisplay() const { return displayId_.load(); }
  void SetDrivenDisplay(uint32_t id) { displayId_ = id; }
  bool MetalLinkActive() const { return metalLinkActive_.load(); }
  void SetMetalLinkActive(bool active) { metalLinkActive_ = active; }
  bool CvScheduledActive() const { return cvScheduledActive_.load(); }
  void SetCvScheduledActive(bool active) { cvScheduledActive_ = active; }
  // The previous display callback's steady time, replaced by `nowNs`.
  int64_t ExchangeLastCallbackNs(int64_t nowNs) { return lastDisplayCallbackNs_.exchange(nowNs); }
  // The clock thread's own rate-limit state.
  RateLimitState& RateLimit() { return rateLimit_; }

  // Presents on their way to the GPU: BeginPresent gives the count before.
  uint32_t BeginPresent() { return inFlight_.fetch_add(1); }
  void EndPresent() { inFlight_.fetch_sub(1); }
  uint32_t InFlight() const { return inFlight_.load(); }
  uint32_t DrawableWidth() const { return drawableWidth_.load(); }
  uint32_t DrawableHeight() const { return drawableHeight_.load(); }
  void SetDrawableSize(uint32_t width, uint32_t height) {
    drawableWidth_ = width;
    drawableHeight_ = height;
  }
  uint64_t NextCompletionEventValue() { return completionEventValue_.fetch_add(1) + 1; }
  PresentationCounters& Counters() { return counters_; }

  // The presenting view (strong; released on the main queue at retirement).
  OstrelIOSurfaceView* View() const { return view_; }
  void SetView(OstrelIOSurfaceView* view) { view_ = view; }
  void ReleaseView();
  // The "iosurface-layer" transport's state, made once at creation; null
  // with the "metal-drawable" transport.
  LayerPresentation* Layer() const { return layerPresentation_.get(); }
  void UseLayerTransport();
  // The window's screen-change observer, removed at stop.
  void SetScreenObserver(NS::Object* observer) { screenObserver_ = observer; }
  NS::Object* TakeScreenObserver() { return std::exchange(screenObserver_, nullptr); }
  // The operator viewport of the program surface, made on first alignment.
  OperatorViewportState* OperatorViewport() const { return operatorViewport_.get(); }
  void UseOperatorViewport();
  PhysicalPresentationCadence& Cadence() { return cadence_; }
  const PhysicalPresentationCadence& Cadence() const { return cadence_; }
  // The physical present trace, on at creation by the environment; else null.
  PhysicalPresentationTrace* Trace() const { return trace_.get(); }
  void EnableTrace();
  // Made on first use by the present path while the frame trace is on.
  PresentationCompletionEvent* CompletionEvent() const { return completionEvent_.get(); }
  void SetCompletionEvent(std::unique_ptr<PresentationCompletionEvent> event);

 private:
  OstrelIOSurfaceView* view_ = nullptr;
  std::unique_ptr<LayerPresentation> layerPresentation_;
  NS::Object* screenObserver_ = nullptr;
  std::unique_ptr<OperatorViewportState> operatorViewport_;
  PhysicalPresentationCadence cadence_;
  std::unique_ptr<PhysicalPresentationTrace> trace_;
  std::unique_ptr<PresentationCompletionEvent> completionEvent_;
  std::atomic<uint32_t> physicalDisplayId_{0};
  std::atomic<uint32_t> windowDisplayId_{0};
  std::atomic<int32_t> requestedFps_{60};
  bool cvScheduled_ = false;
  std::atomic<int64_t> windowNumber_{0};
  std::atomic<bool> presenting_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int32_t> clockError_{0};
  std::atomic<uint32_t> displayId_{0};
  std::atomic<bool> metalLinkActive_{false};
  std::atomic<bool> cvScheduledActive_{false};
  std::atomic<int64_t> lastDisplayCallbackNs_{0};
  RateLimitState rateLimit_;
  std::atomic<uint32_t> inFlight_{0};
  std::atomic<uint32_t> drawableWidth_{0}, drawableHeight_{0};
  std::atomic<uint64_t> completionEventValue_{0};
  PresentationCounters counters_;
  std::mutex providerMutex_;
  std::shared_ptr<OstrelFrameProviderState> provider_;
  std::atomic<uint64_t> lastGeneration_{0};
  std::atomic<uint64_t> shownGeneration_{0};
  std::mutex tickMutex_;
  std::condition_variable tickCondition_;
  TickHandoff ticks_;
  std::thread clockThread_;
  // When no retirement thread could be made, the clock thread finishes the
  // retirement as it ends (under exitMutex_: whoever comes second does it).
  std::mutex exitMutex_;
  bool clockExited_ = false;
  ClockExit exit_;
};

using PresentationRef = std::shared_ptr<OstrelProviderPresentation>;

// Raises an atomic maximum.
void RaiseMaximum(std::atomic<uint64_t>& maximum, uint64_t value);
// Steady-clock and media-clock (Mach) times in nanoseconds.
int64_t SteadyNowNs();
uint64_t MediaNowNs();
// A Mach host time in nanoseconds.
uint64_t HostTimeNs(uint64_t ticks);
// Seconds of a Core Animation or Metal time stamp in nanoseconds; 0 when not positive.
uint64_t SecondsToNs(double seconds);

// The retirement after the clock thread ended: the provider goes, then on
// the main queue the view, and the pending count drops.
void FinishRetirement(const std::shared_ptr<OstrelProviderPresentation>& p,
                      const std::shared_ptr<std::atomic<uint32_t>>& pending);

// The display-clock thread of a presentation (display_clock.cc).
void RunNativeDisplayLink(std::weak_ptr<OstrelProviderPresentation> presentation);

}  // namespace OutputView
