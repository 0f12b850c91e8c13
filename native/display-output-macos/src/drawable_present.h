// The "metal-drawable" present path: one provider frame copied on the GPU
// into a drawable of the presentation's Metal layer and presented.
#pragma once
#include <QuartzCore/CAMetalLayer.hpp>

#include "provider_presentation.h"

namespace OutputView {

struct PresentRequest {
  CA::MetalDrawable* drawable = nullptr;
  uint64_t afterGeneration = 0;
  bool preferNext = false;
  uint64_t targetNs = 0, periodNs = 0;
  bool physical = false;
  uint64_t scheduledPresentNs = 0;  // the Metal display link's presentation time
  uint32_t traceRow = kNoTraceRow;
  ScheduledPhysicalTick tick;
};

// True when a frame was committed to the GPU; `outGeneration` gets its generation.
bool PresentProviderDrawable(const PresentationRef& p, const std::shared_ptr<OstrelFrameProviderState>& provider,
                             const PresentRequest& request, uint64_t* outGeneration);

// Stores a tick's outcome in its trace row, when there is one.
void SetTraceOutcome(OstrelProviderPresentation& p, uint32_t row, uint64_t outcome);
void SetTraceField(OstrelProviderPresentation& p, uint32_t row, TraceField field, uint64_t value);

}  // namespace OutputView
