// The display-clock thread "qrb-display-clock" of a provider presentation:
// it chooses the clock that drives the presentation (the Metal display link
// for a physical display at 60 frames per second, the CoreVideo display link
// otherwise or after the Metal link failed) and runs that mode until it ends.
// The conditions both modes test live here too.
#include <pthread.h>
#include <pthread/qos.h>

#include "display_clock.h"
#include "display_clock_rules.h"

namespace OutputView {

using P = OstrelProviderPresentation;

bool MetalCapable(const P& p) {
  const uint32_t physical = p.PhysicalDisplay();
  return physical != 0 && !p.LayerTransport() && p.WindowDisplay() == physical && p.RequestedFps() == 60;
}

bool CvScheduledCondition(const P& p) { return p.CvScheduled() && MetalCapable(p); }

bool MetalEligible(const P& p, uint32_t failedMetalDisplay) {
  const uint32_t physical = p.PhysicalDisplay();
  return MetalCapable(p) && !p.CvScheduled() && physical != failedMetalDisplay && CGDisplayIsActive(physical);
}

CGDirectDisplayID DisplayToDrive(const P& p) {
  if (uint32_t physical = p.PhysicalDisplay()) return physical;
  const uint32_t window = p.WindowDisplay();
  if (window != 0 && CGDisplayIsOnline(window)) return window;
  return CGMainDisplayID();
}

void NoteCallbackGap(P& p, int64_t previousNs, int64_t nowNs) {
  if (previousNs <= 0) return;
  const uint64_t gap = uint64_t(nowNs - previousNs);
  RaiseMaximum(p.Counters().maximumDisplayCallbackGapUs, gap / 1000);
  if (gap > kLateCallbackGapNs) p.Counters().displayLateCallbacks.fetch_add(1);
}

void MatchDrawableSize(P& p, uint32_t width, uint32_t height) {
  if (width == p.DrawableWidth() && height == p.DrawableHeight()) return;
  p.View()->metalLayer()->setDrawableSize(CGSize{double(width), double(height)});
  p.SetDrawableSize(width, height);
}

// Clears the failed Metal display once the physical display moved away from
// it; true when the presentation should run the Metal display link.
bool SwitchToMetal(const P& p, uint32_t& failedMetalDisplay) {
  if (failedMetalDisplay != 0 && p.PhysicalDisplay() != failedMetalDisplay) failedMetalDisplay = 0;
  return MetalEligible(p, failedMetalDisplay);
}

namespace {

// Paces the presentation until it stops or no clock can drive it.
void RunClock(const PresentationRef& pr) {
  P& p = *pr;
  uint32_t failedMetalDisplay = 0;
  while (!p.Stopping()) {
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
  if (!pr->Stopping()) RunClock(pr);
  const OstrelProviderPresentation::ClockExit exit = pr->ClockExited();
  if (exit.retire) FinishRetirement(pr, exit.retire);
}

}  // namespace OutputView
