// The Metal display-link mode of the display-clock thread: a CAMetalDisplayLink
// on the presentation's Metal layer, run from the clock thread's run loop,
// presents each new provider frame in the update's drawable at the update's
// target presentation time.
#include <CoreFoundation/CFRunLoop.h>
#include <QuartzCore/CAMetalDisplayLink.hpp>
#include <frame_provider/frame_trace.h>

#include <algorithm>

#include "display_clock.h"
#include "display_clock_rules.h"
#include "drawable_present.h"

namespace OutputView {

namespace {

using P = OstrelProviderPresentation;
constexpr int64_t kStallNs = 750000000;
constexpr int64_t kDisplayCheckNs = 250000000;
constexpr uint64_t kWaitLeadNs = 1500000;

class OstrelPhysicalMetalLink : public CA::MetalDisplayLinkDelegate {
 public:
  OstrelPhysicalMetalLink(std::weak_ptr<P> owner, uint32_t displayId) : owner_(std::move(owner)), displayId_(displayId) {}
  void metalDisplayLinkNeedsUpdate(CA::MetalDisplayLink*, CA::MetalDisplayLinkUpdate* update) override;
  int64_t lastCallback() const { return lastCallback_; }
  // Keeps the longest display-activity check since the last callback.
  void NoteDisplayCheck(uint64_t startNs, uint64_t endNs) {
    if (endNs - startNs > longestCheckEnd_ - longestCheckStart_) {
      longestCheckStart_ = startNs;
      longestCheckEnd_ = endNs;
    }
  }

 private:
  void Present(const std::shared_ptr<P>& owner, CA::MetalDisplayLinkUpdate* update, uint64_t targetNs,
               uint64_t presentationNs, uint32_t row);

  std::weak_ptr<P> owner_;
  uint32_t displayId_;
  int64_t lastCallback_ = 0;
  uint64_t longestCheckStart_ = 0, longestCheckEnd_ = 0;
};

void OstrelPhysicalMetalLink::metalDisplayLinkNeedsUpdate(CA::MetalDisplayLink*, CA::MetalDisplayLinkUpdate* update) {
  const int64_t now = SteadyNowNs();
  std::shared_ptr<P> owner = owner_.lock();
  if (!owner) return;
  P& p = *owner;
  if (p.Stopping() || !p.Presenting() || !MetalCapable(p) || p.PhysicalDisplay() != displayId_) return;
  NoteCallbackGap(p, lastCallback_, now);
  lastCallback_ = now;
  const uint64_t targetNs = SecondsToNs(update->targetTimestamp());
  const uint64_t presentationNs = SecondsToNs(update->targetPresentationTimestamp());
  uint32_t row = kNoTraceRow;
  if (p.Trace())
    row = p.Trace()->Begin({.callbackNs = MediaNowNs(),
                          .submitTargetNs = targetNs,
                          .displayTargetNs = presentationNs,
                          .epoch = p.Cadence().PublishedEpoch(),
                          .checkStartNs = longestCheckStart_,
                          .checkEndNs = longestCheckEnd_});
  longestCheckStart_ = longestCheckEnd_ = 0;
  if (targetNs == 0 || presentationNs == 0) return SetTraceOutcome(p, row, kOutcomeInvalidLinkTiming);
  QrbTrace(kQrbTraceDisplayTick, QrbTraceIdentity(&p), targetNs, presentationNs, uint64_t(p.WindowNumber()),
           displayId_);
  p.Counters().displayTicks.fetch_add(1);
  Present(owner, update, targetNs, presentationNs, row);
}

void OstrelPhysicalMetalLink::Present(const std::shared_ptr<P>& owner, CA::MetalDisplayLinkUpdate* update,
                                      uint64_t targetNs, uint64_t presentationNs, uint32_t row) {
  P& p = *owner;
  uint64_t last = 0;
  std::shared_ptr<OstrelFrameProviderState> provider = p.CopyProvider(&last);
  if (!provider || !provider->Live()) return SetTraceOutcome(p, row, kOutcomeNoProvider);
  uint64_t generation = provider->Generation();
  const uint64_t now = MediaNowNs();
  if (generation == last && now + kWaitLeadNs < targetNs) {
    provider->WaitForGenerationAfter(last, std::min(targetNs - now - kWaitLeadNs, kDefaultTickPeriodNs));
    generation = provider->Generation();
  }
  if (p.Stopping() || !p.Presenting() || !provider->Live() || !MetalCapable(p) ||
      p.PhysicalDisplay() != displayId_)
    return SetTraceOutcome(p, row, kOutcomeStaleProvider);
  if (generation == 0 || generation == last) {
    p.Counters().unchangedTicks.fetch_add(1);
    return SetTraceOutcome(p, row, kOutcomeNoNewFrame);
  }
  const uint32_t width = provider->Width(), height = provider->Height();
  if (width == 0 || height == 0) return SetTraceOutcome(p, row, kOutcomeInvalidSize);
  MatchDrawableSize(p, width, height);
  CA::MetalDrawable* drawable = update->drawable();
  if (!drawable || drawable->texture()->width() != width || drawable->texture()->height() != height) {
    p.Counters().missed.fetch_add(1);
    return SetTraceOutcome(p, row, drawable ? kOutcomeDrawableSizeMismatch : kOutcomeNoDrawable);
  }
  if (p.BeginPresent() >= 3) {
    p.EndPresent();
    p.Counters().missed.fetch_add(1);
    return SetTraceOutcome(p, row, kOutcomeInFlightLimit);
  }
  const PresentRequest request{.drawable = drawable,
                               .afterGeneration = last,
                               .preferNext = true,
                               .targetNs = targetNs,
                               .periodNs = kDefaultTickPeriodNs,
                               .physical = true,
                               .scheduledPresentNs = presentationNs,
                               .traceRow = row,
                               .tick = {}};
  uint64_t presented = 0;
  if (!PresentProviderDrawable(owner, provider, request, &presented)) {
    p.EndPresent();
    p.Counters().missed.fetch_add(1);
    return;
  }
  p.NotePresentedGeneration(provider.get(), presented);
}

uint64_t MetalCadencePeriod(CGDirectDisplayID display) {
  double rate = 0;
  if (CGDisplayModeRef mode = CGDisplayCopyDisplayMode(display)) {
    rate = CGDisplayModeGetRefreshRate(mode);
    CGDisplayModeRelease(mode);
  }
  return CadencePeriodForRate(rate);
}

}  // namespace

uint32_t RunMetalMode(const PresentationRef& pr) {
  P& p = *pr;
  const uint32_t display = p.PhysicalDisplay();
  OstrelPhysicalMetalLink delegate(pr, display);
  CA::MetalDisplayLink* link = CA::MetalDisplayLink::create(p.View() ? p.View()->metalLayer() : nullptr);
  if (!link) return display;
  link->setDelegate(&delegate);
  link->setPreferredFrameLatency(1);
  link->setPreferredFrameRateRange(CA::FrameRateRange{60, 60, 60});
  p.Cadence().Reset(MetalCadencePeriod(display));
  link->addToRunLoop(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  p.SetClockError(0);
  p.SetDrivenDisplay(display);
  p.SetMetalLinkActive(true);
  const int64_t start = SteadyNowNs();
  int64_t lastCheck = start, lastNotPresenting = 0;
  bool failed = false;
  while (!p.Stopping() && MetalCapable(p) && p.PhysicalDisplay() == display) {
    const int64_t now = SteadyNowNs();
    if (now - lastCheck >= kDisplayCheckNs) {
      lastCheck = now;
      const uint64_t checkStart = MediaNowNs();
      const bool active = CGDisplayIsActive(display);
      if (p.Trace()) delegate.NoteDisplayCheck(checkStart, MediaNowNs());
      if (!active) break;
    }
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, true);
    if (!p.Presenting()) lastNotPresenting = SteadyNowNs();
    const int64_t latest = std::max({start, delegate.lastCallback(), lastNotPresenting});
    if (SteadyNowNs() - latest > kStallNs) {
      failed = true;
      break;
    }
  }
  link->invalidate();
  link->release();
  p.SetMetalLinkActive(false);
  p.SetDrivenDisplay(0);
  return failed ? display : 0;
}

}  // namespace OutputView
