// The CoreVideo mode of the display-clock thread: a CoreVideo display link
// on the display to drive hands its ticks to the clock thread, which presents
// within each tick's window, follows the window to another display and gives
// way to the Metal mode when its conditions hold.
#include <CoreVideo/CoreVideo.h>
#include <Foundation/Foundation.hpp>
#include <frame_provider/frame_trace.h>

#include <chrono>

#include "display_clock.h"
#include "display_clock_rules.h"
#include "drawable_present.h"

namespace OutputView {

using P = OstrelProviderPresentation;

namespace {

constexpr CVReturn kInactiveDisplay = -6670;
constexpr auto kTickWait = std::chrono::milliseconds(100);
constexpr int64_t kCvStallNs = 750000000;

// Under the tick mutex: a tick on the physical display, with valid times and
// a period the cadence can follow, is scheduled for the clock thread (a
// scheduled tick nobody took is superseded); otherwise the cadence stops.
void ScheduleTick(P& p, TickHandoff& h, bool scheduled, uint64_t target, uint64_t period) {
  if (h.scheduled.epoch != 0) SetTraceOutcome(p, h.scheduled.traceRow, kOutcomeSupersededCvTick);
  h.scheduled = ScheduledPhysicalTick{};
  if (!scheduled) {
    if (h.cadencePeriodNs != 0) {
      p.Cadence().Reset(0);
      h.cadencePeriodNs = 0;
    }
    p.SetCvScheduledActive(false);
    return;
  }
  if (period != h.cadencePeriodNs) {
    p.Cadence().Reset(period);
    h.cadencePeriodNs = period;
  }
  const uint64_t epoch = p.Cadence().PublishedEpoch();
  h.scheduled = ScheduledPhysicalTick{.submitTargetNs = target + kScheduledSubmitLeadNs,
                                      .displayTargetNs = target + period,
                                      .epoch = epoch,
                                      .traceRow = kNoTraceRow};
  if (p.Trace())
    h.scheduled.traceRow = p.Trace()->Begin({.callbackNs = MediaNowNs(),
                                           .submitTargetNs = h.scheduled.submitTargetNs,
                                           .displayTargetNs = h.scheduled.displayTargetNs,
                                           .epoch = epoch});
  p.SetCvScheduledActive(true);
}

// The CoreVideo display link's output callback, on the link's own thread:
// hands the tick to the clock thread; never presents itself.
CVReturn PresentOnDisplayTick(CVDisplayLinkRef, const CVTimeStamp*, const CVTimeStamp* output, CVOptionFlags,
                              CVOptionFlags*, void* context) {
  P& p = *static_cast<P*>(context);
  if (p.Stopping() || !p.Presenting()) return kCVReturnSuccess;
  const int64_t now = SteadyNowNs();
  NoteCallbackGap(p, p.ExchangeLastCallbackNs(now), now);
  const bool hostValid = output->flags & kCVTimeStampHostTimeValid;
  const bool periodValid = output->flags & kCVTimeStampVideoRefreshPeriodValid;
  const uint64_t target = hostValid ? HostTimeNs(output->hostTime) : 0;
  uint64_t period = kDefaultTickPeriodNs;
  if (output->videoTimeScale >= 1 && output->videoRefreshPeriod > 0)
    period = uint64_t((unsigned __int128)output->videoRefreshPeriod * kNsPerSecond / uint64_t(output->videoTimeScale));
  QrbTrace(kQrbTraceDisplayTick, QrbTraceIdentity(&p), target, target, uint64_t(p.WindowNumber()), p.DrivenDisplay());
  p.Counters().displayTicks.fetch_add(1);
  p.PublishTick([&](TickHandoff& h) {
    const bool scheduled = CvScheduledCondition(p) && p.DrivenDisplay() == p.PhysicalDisplay() && hostValid &&
                           periodValid && target != 0 && ScheduledTickPeriod(period);
    ScheduleTick(p, h, scheduled, target, period);
    h.hostTimeNs = target;
    h.periodNs = period;
  });
  return kCVReturnSuccess;
}

// Makes and starts a CoreVideo display link; retried every 100 ms while a
// physical display is set. Null when the mode is to end.
CVDisplayLinkRef StartDisplayLink(const PresentationRef& pr, uint32_t& failedMetalDisplay, CGDirectDisplayID* driven) {
  P& p = *pr;
  while (!p.Stopping() && !SwitchToMetal(p, failedMetalDisplay)) {
    *driven = DisplayToDrive(p);
    const uint32_t physical = p.PhysicalDisplay();
    CVDisplayLinkRef link = nullptr;
    CVReturn status = kInactiveDisplay;
    if (physical == 0 || CGDisplayIsActive(*driven)) {
      status = CVDisplayLinkCreateWithCGDisplay(*driven, &link);
      if (status == kCVReturnSuccess) status = CVDisplayLinkSetOutputCallback(link, PresentOnDisplayTick, &p);
      if (status == kCVReturnSuccess) status = CVDisplayLinkStart(link);
    }
    p.SetClockError(status);
    if (status == kCVReturnSuccess) return link;
    if (link) CVDisplayLinkRelease(link);
    if (physical == 0) return nullptr;
    p.WaitForTicks(
        kTickWait,
        [&](const TickHandoff&) {
          return p.Stopping() || SwitchToMetal(p, failedMetalDisplay) || p.PhysicalDisplay() != physical;
        },
        [](TickHandoff&) {});
  }
  return nullptr;
}

uint32_t WatchedDisplay(const P& p) {
  const uint32_t physical = p.PhysicalDisplay();
  return physical != 0 ? physical : p.WindowDisplay();
}

// The link and what the clock thread keeps between wake-ups in the CoreVideo mode.
struct CvMode {
  CVDisplayLinkRef link = nullptr;
  CGDirectDisplayID driven = 0;
  uint64_t consumed = 0;  // the last tick sequence taken
  int64_t stallStart = 0;
};

// Waits up to 100 ms for the link's next tick and takes it; true when it is new.
bool TakeTick(P& p, CvMode& m, uint32_t& failedMetalDisplay, CvTick* t) {
  const uint32_t watched = WatchedDisplay(p);
  auto wake = [&](const TickHandoff& h) {
    return h.sequence != m.consumed || p.Stopping() || SwitchToMetal(p, failedMetalDisplay) ||
           WatchedDisplay(p) != watched;
  };
  return p.WaitForTicks(kTickWait, wake, [&](TickHandoff& h) {
    const bool newTick = h.sequence != m.consumed;
    m.consumed = h.sequence;
    *t = CvTick{.targetNs = h.hostTimeNs, .periodNs = h.periodNs, .scheduled = h.scheduled};
    h.scheduled = ScheduledPhysicalTick{};
    return newTick;
  });
}

// Moves the link to the display the window is on now.
void MoveLink(P& p, CvMode& m, CGDirectDisplayID next) {
  QrbTrace(kQrbTraceDisplayLinkMoving, QrbTraceIdentity(&p), m.driven, next);
  const CVReturn status = CVDisplayLinkSetCurrentCGDisplay(m.link, next);
  QrbTrace(kQrbTraceDisplayLinkMoved, QrbTraceIdentity(&p), m.driven, next, uint64_t(int64_t(status)));
  p.SetClockError(status);
  if (status == kCVReturnSuccess) p.SetDrivenDisplay(m.driven = next);
}

// One wake-up of the clock thread: the tick is presented, or left out with
// its reason traced; true when the mode is to restart (a stalled or moved
// scheduled link).
bool HandleTick(const PresentationRef& pr, CvMode& m, uint32_t& failedMetalDisplay, const CvTick& t, bool newTick) {
  P& p = *pr;
  const uint32_t row = t.scheduled.traceRow;
  const uint32_t physical = p.PhysicalDisplay();
  const CGDirectDisplayID next = DisplayToDrive(p);
  const bool scheduledMode = CvScheduledCondition(p);
  if (scheduledMode && (newTick || !p.Presenting())) m.stallStart = SteadyNowNs();
  if (p.Stopping() || SwitchToMetal(p, failedMetalDisplay)) {
    SetTraceOutcome(p, row, kOutcomeStaleProvider);
    return false;
  }
  if (scheduledMode && (SteadyNowNs() - m.stallStart > kCvStallNs || next != m.driven)) {
    SetTraceOutcome(p, row, kOutcomeStaleProvider);
    return true;
  }
  if (next != m.driven && physical != 0 && !CGDisplayIsActive(physical)) {
    SetTraceOutcome(p, row, kOutcomeStaleProvider);
    return false;
  }
  if (next != m.driven) MoveLink(p, m, next);
  if (!newTick || (physical != 0 && physical != m.driven) || !p.Presenting() || !TickStillScheduled(p, t))
    SetTraceOutcome(p, row, kOutcomeStaleProvider);
  else
    PresentWithinDisplayWindow(pr, t);
  return false;
}

// Stops and releases the link; a scheduled tick nobody took is traced as stale.
void EndCvMode(P& p, CVDisplayLinkRef link) {
  CVDisplayLinkStop(link);
  CVDisplayLinkRelease(link);
  p.SetDrivenDisplay(0);
  p.WithTicks([&](TickHandoff& h) {
    if (h.scheduled.epoch != 0) SetTraceOutcome(p, h.scheduled.traceRow, kOutcomeStaleProvider);
    h.scheduled = ScheduledPhysicalTick{};
  });
  p.SetCvScheduledActive(false);
}

}  // namespace

bool RunCvMode(const PresentationRef& pr, uint32_t& failedMetalDisplay) {
  P& p = *pr;
  CvMode m;
  m.consumed = p.WithTicks([](const TickHandoff& h) { return h.sequence; });
  p.ExchangeLastCallbackNs(0);
  m.link = StartDisplayLink(pr, failedMetalDisplay, &m.driven);
  if (!m.link) return false;
  p.SetDrivenDisplay(m.driven);
  m.stallStart = SteadyNowNs();
  bool restart = false;
  while (!restart && !p.Stopping() && !SwitchToMetal(p, failedMetalDisplay)) {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    CvTick t;
    const bool newTick = TakeTick(p, m, failedMetalDisplay, &t);
    restart = HandleTick(pr, m, failedMetalDisplay, t, newTick);
    pool->release();
  }
  EndCvMode(p, m.link);
  return restart;
}

}  // namespace OutputView
