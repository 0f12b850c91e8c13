// What the display-clock thread's two modes share (display_clock.cc: the
// thread and the conditions; corevideo_display_mode.cc and
// corevideo_tick_present.cc: the CoreVideo mode; metal_display_mode.cc: the
// Metal mode).
#pragma once
#include <CoreGraphics/CGDirectDisplay.h>

#include "provider_presentation.h"

namespace OutputView {

// A physical display at 60 frames per second with drawables, on the window's display.
bool MetalCapable(const OstrelProviderPresentation& p);
bool CvScheduledCondition(const OstrelProviderPresentation& p);
bool MetalEligible(const OstrelProviderPresentation& p, uint32_t failedMetalDisplay);
CGDirectDisplayID DisplayToDrive(const OstrelProviderPresentation& p);

void NoteCallbackGap(OstrelProviderPresentation& p, int64_t previousNs, int64_t nowNs);
void MatchDrawableSize(OstrelProviderPresentation& p, uint32_t width, uint32_t height);

// Clears the failed Metal display once the physical display moved away from
// it; true when the presentation should run the Metal display link.
bool SwitchToMetal(const OstrelProviderPresentation& p, uint32_t& failedMetalDisplay);

// A CoreVideo tick as the clock thread took it from the link's callback.
struct CvTick {
  uint64_t targetNs = 0, periodNs = kDefaultTickPeriodNs;
  ScheduledPhysicalTick scheduled;
};
// The tick still belongs to the published cadence epoch (or is unscheduled).
bool TickStillScheduled(const OstrelProviderPresentation& p, const CvTick& t);
// One CoreVideo tick: the newest suitable frame goes to the present path.
void PresentWithinDisplayWindow(const PresentationRef& p, const CvTick& t);

// Runs the CoreVideo display link until the presentation stops, the Metal
// conditions hold or the mode ends; true when it asks for a restart.
bool RunCvMode(const PresentationRef& p, uint32_t& failedMetalDisplay);

// Runs the Metal display link until the presentation stops, leaves the
// Metal conditions or the link fails; the display it failed on, else 0.
uint32_t RunMetalMode(const PresentationRef& p);

}  // namespace OutputView
