// Operator viewport alignment of the canonical program surface: its native
// frame follows the host's stage rectangle only while the host proves that
// its page viewport has the parent view's size; when that is no longer
// certain (the parent changed size) the picture is hidden rather than shown
// at a wrong place.
#pragma once
#include <AppKit/AppKit.hpp>

#include <optional>

#include "provider_presentation.h"

namespace OutputView {

struct OperatorStage {
  double x = 0, y = 0, width = 0, height = 0;  // parent's top-left coordinates
};

// What the host's bounds argument said: every value that was a number.
struct OperatorBounds {
  bool hasViewport = false;
  std::optional<double> viewportWidth, viewportHeight;
  std::optional<double> x, y, width, height;
};

struct OperatorViewportState {
  NS::Object* frameObserver = nullptr;  // removed at stop
  NS::Object* boundsObserver = nullptr;
  CGRect alignedParentBounds{};
  OperatorStage stage;
  bool aligned = false, suppressed = false;
  uint64_t suppressionCount = 0, revealCount = 0;
  uint64_t lastSuppressedNs = 0, lastRevealedNs = 0;
};

// The stage when the viewport matches the parent's bounds within half a point
// and the stage lies inside them.
std::optional<OperatorStage> ReadAlignedOperatorStage(const OperatorBounds& bounds, double parentWidth,
                                                      double parentHeight);
CGRect OperatorStageFrame(NS::View* parent, const OperatorStage& stage);
void AlignOperatorViewport(const PresentationRef& p, NS::View* parent, const OperatorStage& stage);
void SetOperatorGeometrySuppressed(OstrelProviderPresentation& p, bool suppressed);
void OperatorViewportChanged(OstrelProviderPresentation& p);
void RemoveOperatorObservers(OstrelProviderPresentation& p);

}  // namespace OutputView
