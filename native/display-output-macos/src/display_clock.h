// What the display-clock thread's two modes share (display_clock.cc: the
// thread and the CoreVideo mode; metal_display_mode.cc: the Metal mode).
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
// The provider and the last generation, copied under providerMutex.
std::shared_ptr<OstrelFrameProviderState> CopyProvider(OstrelProviderPresentation& p, uint64_t* lastGeneration);

// Runs the Metal display link until the presentation stops, leaves the
// Metal conditions or the link fails; the display it failed on, else 0.
uint32_t RunMetalMode(const PresentationRef& p);

}  // namespace OutputView
