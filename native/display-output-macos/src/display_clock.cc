// The display-clock thread "qrb-display-clock" of a provider presentation:
// it chooses the clock that drives the presentation (the Metal display link
// for a physical display at 60 frames per second, the CoreVideo display link
// otherwise or after the Metal link failed) and paces the provider's frames
// to its ticks.
#include <CoreFoundation/CFRunLoop.h>
#include <CoreVideo/CoreVideo.h>
#include <Foundation/Foundation.hpp>
#include <QuartzCore/CAMetalDisplayLink.hpp>
#include <frame_provider/frame_trace.h>
#include <mach/mach_time.h>
#include <pthread.h>
#include <pthread/qos.h>

#include <chrono>

#include "display_clock.h"
#include "display_clock_rules.h"
#include "drawable_present.h"
#include "layer_transport.h"

namespace OutputView {

using P = OstrelProviderPresentation;

namespace {

constexpr CVReturn kInactiveDisplay = -6670;
constexpr auto kTickWait = std::chrono::milliseconds(100);
constexpr int64_t kCvStallNs = 750000000;

}  // namespace

bool MetalCapable(const P& p) {
  const uint32_t physical = p.physicalDisplayId.load();
  return physical != 0 && !p.LayerTransport() && p.windowDisplayId.load() == physical && p.requestedFps.load() == 60;
}

bool CvScheduledCondition(const P& p) { return p.cvScheduled && MetalCapable(p); }

bool MetalEligible(const P& p, uint32_t failedMetalDisplay) {
  const uint32_t physical = p.physicalDisplayId.load();
  return MetalCapable(p) && !p.cvScheduled && physical != failedMetalDisplay && CGDisplayIsActive(physical);
}

CGDirectDisplayID DisplayToDrive(const P& p) {
  if (uint32_t physical = p.physicalDisplayId.load()) return physical;
  const uint32_t window = p.windowDisplayId.load();
  if (window != 0 && CGDisplayIsOnline(window)) return window;
  return CGMainDisplayID();
}

void NoteCallbackGap(P& p, int64_t previousNs, int64_t nowNs) {
  if (previousNs <= 0) return;
  const uint64_t gap = uint64_t(nowNs - previousNs);
  RaiseMaximum(p.maximumDisplayCallbackGapUs, gap / 1000);
  if (gap > kLateCallbackGapNs) p.displayLateCallbacks.fetch_add(1);
}

void MatchDrawableSize(P& p, uint32_t width, uint32_t height) {
  if (width == p.drawableWidth.load() && height == p.drawableHeight.load()) return;
  p.view->metalLayer()->setDrawableSize(CGSize{double(width), double(height)});
  p.drawableWidth = width;
  p.drawableHeight = height;
}

std::shared_ptr<OstrelFrameProviderState> CopyProvider(P& p, uint64_t* lastGeneration) {
  std::lock_guard lock(p.providerMutex);
  *lastGeneration = p.lastGeneration.load();
  return p.provider;
}

void NotePresentedGeneration(P& p, const OstrelFrameProviderState* from, uint64_t generation) {
  std::lock_guard lock(p.providerMutex);
  p.presented.fetch_add(1);
  if (p.provider.get() != from) return;
  const uint64_t last = p.lastGeneration.exchange(generation);
  if (last != 0 && generation > last + 1) p.skippedGenerations.fetch_add(generation - last - 1);
}

namespace {

uint64_t HostTimeNs(uint64_t ticks) {
  static const mach_timebase_info_data_t tb = [] {
    mach_timebase_info_data_t t{};
    mach_timebase_info(&t);
    return t;
  }();
  return uint64_t((unsigned __int128)ticks * tb.numer / tb.denom);
}

// The CoreVideo display link's output callback, on the link's own thread:
// hands the tick to the clock thread; never presents itself.
CVReturn PresentOnDisplayTick(CVDisplayLinkRef, const CVTimeStamp*, const CVTimeStamp* output, CVOptionFlags,
                              CVOptionFlags*, void* context) {
  P& p = *static_cast<P*>(context);
  if (p.stopping.load() || !p.presenting.load()) return kCVReturnSuccess;
  const int64_t now = SteadyNowNs();
  NoteCallbackGap(p, p.lastDisplayCallbackNs.exchange(now), now);
  const bool hostValid = output->flags & kCVTimeStampHostTimeValid;
  const bool periodValid = output->flags & kCVTimeStampVideoRefreshPeriodValid;
  const uint64_t target = hostValid ? HostTimeNs(output->hostTime) : 0;
  uint64_t period = kDefaultTickPeriodNs;
  if (output->videoTimeScale >= 1 && output->videoRefreshPeriod > 0)
    period = uint64_t((unsigned __int128)output->videoRefreshPeriod * kNsPerSecond / uint64_t(output->videoTimeScale));
  QrbTrace(kQrbTraceDisplayTick, QrbTraceIdentity(&p), target, target, uint64_t(p.windowNumber.load()), p.displayId.load());
  p.displayTicks.fetch_add(1);
  {
    std::lock_guard lock(p.tickMutex);
    if (p.scheduledTick.epoch != 0) SetTraceOutcome(p, p.scheduledTick.traceRow, kOutcomeSupersededCvTick);
    p.scheduledTick = ScheduledPhysicalTick{};
    const bool scheduled = CvScheduledCondition(p) && p.displayId.load() == p.physicalDisplayId.load() && hostValid &&
                           periodValid && target != 0 && ScheduledTickPeriod(period);
    if (scheduled) {
      if (period != p.cadencePeriodNs) {
        p.cadence.Reset(period);
        p.cadencePeriodNs = period;
      }
      const uint64_t epoch = p.cadence.PublishedEpoch();
      p.scheduledTick = ScheduledPhysicalTick{.submitTargetNs = target + kScheduledSubmitLeadNs,
                                              .displayTargetNs = target + period,
                                              .epoch = epoch,
                                              .traceRow = kNoTraceRow};
      if (p.trace)
        p.scheduledTick.traceRow = p.trace->Begin({.callbackNs = MediaNowNs(),
                                                   .submitTargetNs = p.scheduledTick.submitTargetNs,
                                                   .displayTargetNs = p.scheduledTick.displayTargetNs,
                                                   .epoch = epoch});
      p.cvScheduledActive = true;
    } else {
      if (p.cadencePeriodNs != 0) {
        p.cadence.Reset(0);
        p.cadencePeriodNs = 0;
      }
      p.cvScheduledActive = false;
    }
    p.tickHostTimeNs = target;
    p.tickPeriodNs = period;
    ++p.tickSequence;
  }
  p.tickCondition.notify_one();
  return kCVReturnSuccess;
}

struct CvTick {
  uint64_t targetNs = 0, periodNs = kDefaultTickPeriodNs;
  ScheduledPhysicalTick scheduled;
};

bool TickStillScheduled(const P& p, const CvTick& t) {
  return t.scheduled.epoch == 0 || (t.scheduled.epoch == p.cadence.PublishedEpoch() && CvScheduledCondition(p));
}

// Rate limit of one tick; false when the tick is left out.
bool PassRateLimit(P& p, const CvTick& t, bool* rateLimited) {
  const uint32_t physical = p.physicalDisplayId.load();
  const int32_t fps = p.requestedFps.load();
  *rateLimited = RateLimited(physical != 0, fps, t.periodNs);
  if (physical != p.rateLimitDisplayId || fps != p.rateLimitFps || !*rateLimited) {
    p.rateLimitDisplayId = physical;
    p.rateLimitFps = fps;
    p.nextAllowedPresentNs = 0;
  }
  if (*rateLimited && TooEarlyForRate(t.targetNs, t.periodNs, p.nextAllowedPresentNs)) {
    p.rateLimitedTicks.fetch_add(1);
    return false;
  }
  return true;
}

void AdvanceRateLimit(P& p, const CvTick& t, bool rateLimited) {
  if (rateLimited) p.nextAllowedPresentNs = AdvanceRate(p.nextAllowedPresentNs, t.targetNs, PresentIntervalNs(p.rateLimitFps));
}

// Waits for a frame newer than `last` until the tick's target plus the grace.
void WaitForSourceFrame(P& p, OstrelFrameProviderState& provider, uint64_t last, const CvTick& t, uint64_t grace) {
  if (provider.Generation() != last) return;
  const uint64_t now = MediaNowNs();
  const uint64_t remaining = t.targetNs > now ? std::min(t.targetNs - now, t.periodNs) : 0;
  if (now >= t.targetNs + grace) return;
  provider.WaitForGenerationAfter(last, std::min(t.targetNs + grace - now, t.periodNs + grace));
  if (grace != 0 && provider.Generation() != last && MediaNowNs() > now + remaining)
    p.recoveredLateSourceFrames.fetch_add(1);
}

void CopyToLayer(const PresentationRef& pr, const std::shared_ptr<OstrelFrameProviderState>& provider,
                 uint64_t last, const CvTick& t, bool rateLimited) {
  P& p = *pr;
  const uint32_t physical = p.physicalDisplayId.load();
  if (LayerFrameAlreadyPending(*p.layerPresentation, provider.get(), provider->Generation(), physical)) {
    p.unchangedTicks.fetch_add(1);
    return;
  }
  if (p.inFlight.fetch_add(1) != 0) {
    p.inFlight.fetch_sub(1);
    p.missed.fetch_add(1);
    return;
  }
  if (!CopyFrameToPresentationLayer(pr, provider, last, physical)) {
    p.inFlight.fetch_sub(1);
    p.missed.fetch_add(1);
    return;
  }
  AdvanceRateLimit(p, t, rateLimited);
}

void PresentToDrawable(const PresentationRef& pr, const std::shared_ptr<OstrelFrameProviderState>& provider,
                       uint64_t last, const CvTick& t, bool rateLimited) {
  P& p = *pr;
  const uint32_t row = t.scheduled.traceRow;
  const uint64_t generation = provider->Generation();
  auto undo = [&](uint64_t outcome, bool miss) {
    p.inFlight.fetch_sub(1);
    if (miss) p.missed.fetch_add(1);
    SetTraceOutcome(p, row, outcome);
  };
  if (p.inFlight.fetch_add(1) >= 3) return undo(kOutcomeInFlightLimit, true);
  const uint32_t width = provider->Width(), height = provider->Height();
  if (width == 0 || height == 0) return undo(kOutcomeInvalidSize, false);
  MatchDrawableSize(p, width, height);
  QrbTrace(kQrbTraceNextDrawableAsked, QrbTraceIdentity(&p), generation);
  const int64_t asked = SteadyNowNs();
  CA::MetalDrawable* drawable = p.view->metalLayer()->nextDrawable();
  QrbTrace(kQrbTraceNextDrawableAnswered, QrbTraceIdentity(&p), generation, drawable ? 1 : 0);
  RaiseMaximum(p.maximumDrawableWaitUs, uint64_t(SteadyNowNs() - asked) / 1000);
  if (p.stopping.load() || !p.presenting.load() || !TickStillScheduled(p, t)) return undo(kOutcomeStaleProvider, false);
  if (drawable && t.scheduled.epoch != 0 &&
      (drawable->texture()->width() != width || drawable->texture()->height() != height))
    return undo(kOutcomeDrawableSizeMismatch, true);
  const uint32_t physical = p.physicalDisplayId.load();
  const PresentRequest request{.drawable = drawable,
                               .afterGeneration = last,
                               .preferNext = p.requestedFps.load() == 60 && physical != 0 && !rateLimited,
                               .targetNs = t.targetNs,
                               .periodNs = t.periodNs,
                               .physical = physical != 0,
                               .scheduledPresentNs = 0,
                               .traceRow = row,
                               .tick = t.scheduled};
  uint64_t presentedGeneration = 0;
  if (!PresentProviderDrawable(pr, provider, request, &presentedGeneration)) {
    p.inFlight.fetch_sub(1);
    p.missed.fetch_add(1);
    return;
  }
  AdvanceRateLimit(p, t, rateLimited);
  NotePresentedGeneration(p, provider.get(), presentedGeneration);
}

// One CoreVideo tick: the newest suitable frame goes to the present path.
void PresentWithinDisplayWindow(const PresentationRef& pr, const CvTick& t) {
  P& p = *pr;
  const uint32_t row = t.scheduled.traceRow;
  uint64_t last = 0;
  std::shared_ptr<OstrelFrameProviderState> provider = CopyProvider(p, &last);
  if (!provider || !provider->Live()) return SetTraceOutcome(p, row, kOutcomeNoProvider);
  bool rateLimited = false;
  if (!PassRateLimit(p, t, &rateLimited)) return;
  const uint64_t grace = LateSourceGraceNs(p.physicalDisplayId.load() != 0, p.requestedFps.load(), rateLimited, t.periodNs);
  WaitForSourceFrame(p, *provider, last, t, grace);
  if (p.stopping.load() || !p.presenting.load() || !TickStillScheduled(p, t) || !provider->Live())
    return SetTraceOutcome(p, row, kOutcomeStaleProvider);
  if (provider->Generation() == last) {
    p.unchangedTicks.fetch_add(1);
    return SetTraceOutcome(p, row, kOutcomeNoNewFrame);
  }
  if (p.LayerTransport()) return CopyToLayer(pr, provider, last, t, rateLimited);
  PresentToDrawable(pr, provider, last, t, rateLimited);
}

// Clears the failed Metal display once the physical display moved away from
// it; true when the presentation should run the Metal display link.
bool SwitchToMetal(const P& p, uint32_t& failedMetalDisplay) {
  if (failedMetalDisplay != 0 && p.physicalDisplayId.load() != failedMetalDisplay) failedMetalDisplay = 0;
  return MetalEligible(p, failedMetalDisplay);
}

// Makes and starts a CoreVideo display link; retried every 100 ms while a
// physical display is set. Null when the mode is to end.
CVDisplayLinkRef StartDisplayLink(const PresentationRef& pr, uint32_t& failedMetalDisplay, CGDirectDisplayID* driven) {
  P& p = *pr;
  while (!p.stopping.load() && !SwitchToMetal(p, failedMetalDisplay)) {
    *driven = DisplayToDrive(p);
    const uint32_t physical = p.physicalDisplayId.load();
    CVDisplayLinkRef link = nullptr;
    CVReturn status = kInactiveDisplay;
    if (physical == 0 || CGDisplayIsActive(*driven)) {
      status = CVDisplayLinkCreateWithCGDisplay(*driven, &link);
      if (status == kCVReturnSuccess) status = CVDisplayLinkSetOutputCallback(link, PresentOnDisplayTick, &p);
      if (status == kCVReturnSuccess) status = CVDisplayLinkStart(link);
    }
    p.clockError = status;
    if (status == kCVReturnSuccess) return link;
    if (link) CVDisplayLinkRelease(link);
    if (physical == 0) return nullptr;
    std::unique_lock lock(p.tickMutex);
    p.tickCondition.wait_for(lock, kTickWait, [&] {
      return p.stopping.load() || SwitchToMetal(p, failedMetalDisplay) || p.physicalDisplayId.load() != physical;
    });
  }
  return nullptr;
}

uint32_t WatchedDisplay(const P& p) {
  const uint32_t physical = p.physicalDisplayId.load();
  return physical != 0 ? physical : p.windowDisplayId.load();
}

// The CoreVideo mode; true when it asks for a restart of the outer loop.
bool RunCvMode(const PresentationRef& pr, uint32_t& failedMetalDisplay) {
  P& p = *pr;
  uint64_t consumed;
  {
    std::lock_guard lock(p.tickMutex);
    consumed = p.tickSequence;
  }
  p.lastDisplayCallbackNs = 0;
  CGDirectDisplayID driven = 0;
  CVDisplayLinkRef link = StartDisplayLink(pr, failedMetalDisplay, &driven);
  if (!link) return false;
  p.displayId = driven;
  int64_t stallStart = SteadyNowNs();
  bool restart = false;
  while (!p.stopping.load() && !SwitchToMetal(p, failedMetalDisplay)) {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    CvTick t;
    bool newTick;
    {
      std::unique_lock lock(p.tickMutex);
      const uint32_t watched = WatchedDisplay(p);
      p.tickCondition.wait_for(lock, kTickWait, [&] {
        return p.tickSequence != consumed || p.stopping.load() || SwitchToMetal(p, failedMetalDisplay) ||
               WatchedDisplay(p) != watched;
      });
      newTick = p.tickSequence != consumed;
      consumed = p.tickSequence;
      t = CvTick{.targetNs = p.tickHostTimeNs, .periodNs = p.tickPeriodNs, .scheduled = p.scheduledTick};
      p.scheduledTick = ScheduledPhysicalTick{};
    }
    const uint32_t row = t.scheduled.traceRow;
    const uint32_t physical = p.physicalDisplayId.load();
    const CGDirectDisplayID next = DisplayToDrive(p);
    const bool scheduledMode = CvScheduledCondition(p);
    if (scheduledMode && (newTick || !p.presenting.load())) stallStart = SteadyNowNs();
    if (p.stopping.load() || SwitchToMetal(p, failedMetalDisplay)) {
      SetTraceOutcome(p, row, kOutcomeStaleProvider);
    } else if (scheduledMode && (SteadyNowNs() - stallStart > kCvStallNs || next != driven)) {
      SetTraceOutcome(p, row, kOutcomeStaleProvider);
      restart = true;
    } else if (next != driven && physical != 0 && !CGDisplayIsActive(physical)) {
      SetTraceOutcome(p, row, kOutcomeStaleProvider);
    } else {
      if (next != driven) {
        QrbTrace(kQrbTraceDisplayLinkMoving, QrbTraceIdentity(&p), driven, next);
        const CVReturn status = CVDisplayLinkSetCurrentCGDisplay(link, next);
        QrbTrace(kQrbTraceDisplayLinkMoved, QrbTraceIdentity(&p), driven, next, uint64_t(int64_t(status)));
        p.clockError = status;
        if (status == kCVReturnSuccess) p.displayId = driven = next;
      }
      if (!newTick || (physical != 0 && physical != driven) || !p.presenting.load() || !TickStillScheduled(p, t))
        SetTraceOutcome(p, row, kOutcomeStaleProvider);
      else
        PresentWithinDisplayWindow(pr, t);
    }
    pool->release();
    if (restart) break;
  }
  CVDisplayLinkStop(link);
  CVDisplayLinkRelease(link);
  p.displayId = 0;
  {
    std::lock_guard lock(p.tickMutex);
    if (p.scheduledTick.epoch != 0) SetTraceOutcome(p, p.scheduledTick.traceRow, kOutcomeStaleProvider);
    p.scheduledTick = ScheduledPhysicalTick{};
  }
  p.cvScheduledActive = false;
  return restart;
}

// Paces the presentation until it stops or no clock can drive it.
void RunClock(const PresentationRef& pr) {
  P& p = *pr;
  uint32_t failedMetalDisplay = 0;
  while (!p.stopping.load()) {
    if (SwitchToMetal(p, failedMetalDisplay)) {
      if (uint32_t failed = RunMetalMode(pr)) failedMetalDisplay = failed;
      continue;
    }
    if (RunCvMode(pr, failedMetalDisplay)) continue;
    if (!SwitchToMetal(p, failedMetalDisplay)) break;
  }
}

}  // namespace

void RunNativeDisplayLink(std::weak_ptr<OstrelProviderPresentation> weak) {
  pthread_setname_np(pthread_self(), "qrb-display-clock");
  pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0);
  PresentationRef pr = weak.lock();
  if (!pr) return;
  if (!pr->stopping.load()) RunClock(pr);
  std::shared_ptr<std::atomic<uint32_t>> retire;
  PresentationRef kept;
  {
    std::lock_guard lock(pr->exitMutex);
    pr->clockExited = true;
    retire = std::move(pr->retireOnExit);
    kept = std::move(pr->keptForExit);
  }
  if (retire) FinishRetirement(pr, retire);
}

}  // namespace OutputView
