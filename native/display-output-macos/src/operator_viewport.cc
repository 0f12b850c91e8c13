#include "operator_viewport.h"

#include <QuartzCore/QuartzCore.hpp>

#include <cmath>

namespace OutputView {

namespace {

bool Finite(const std::optional<double>& v) { return v && std::isfinite(*v); }

bool SameRect(CGRect a, CGRect b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
         a.size.height == b.size.height;
}

template <class F>
void WithoutActions(F f) {
  CA::Transaction::begin();
  CA::Transaction::setDisableActions(true);
  f();
  CA::Transaction::commit();
}

}  // namespace

std::optional<OperatorStage> ReadAlignedOperatorStage(const OperatorBounds& b, double parentWidth,
                                                      double parentHeight) {
  if (!b.hasViewport || !Finite(b.viewportWidth) || !Finite(b.viewportHeight)) return std::nullopt;
  if (!(*b.viewportWidth > 0) || !(*b.viewportHeight > 0)) return std::nullopt;
  if (std::fabs(*b.viewportWidth - parentWidth) > 0.5 || std::fabs(*b.viewportHeight - parentHeight) > 0.5)
    return std::nullopt;
  if (!Finite(b.x) || !Finite(b.y) || !Finite(b.width) || !Finite(b.height)) return std::nullopt;
  const OperatorStage s{*b.x, *b.y, *b.width, *b.height};
  if (s.x < 0 || s.y < 0 || !(s.width > 0) || !(s.height > 0)) return std::nullopt;
  if (s.x + s.width > parentWidth || s.y + s.height > parentHeight) return std::nullopt;
  return s;
}

CGRect OperatorStageFrame(NS::View* parent, const OperatorStage& s) {
  const CGRect b = parent->bounds();
  const double y = parent->isFlipped() ? b.origin.y + s.y : b.origin.y + b.size.height - s.y - s.height;
  return CGRectMake(b.origin.x + s.x, y, s.width, s.height);
}

void AlignOperatorViewport(const PresentationRef& pr, NS::View* parent, const OperatorStage& stage) {
  OstrelProviderPresentation& p = *pr;
  if (!p.OperatorViewport()) {
    p.UseOperatorViewport();
    p.View()->hasOperatorViewport = true;
    parent->setPostsFrameChangedNotifications(true);
    parent->setPostsBoundsChangedNotifications(true);
    std::weak_ptr<OstrelProviderPresentation> weak = pr;
    auto changed = [weak](const NS::Notification&) {
      if (auto q = weak.lock(); q && !q->Stopping()) OperatorViewportChanged(*q);
    };
    NS::NotificationCenter* center = NS::NotificationCenter::defaultCenter();
    p.OperatorViewport()->frameObserver = center->addObserver(NS::ViewFrameDidChangeNotification, parent, nullptr, changed);
    p.OperatorViewport()->boundsObserver =
        center->addObserver(NS::ViewBoundsDidChangeNotification, parent, nullptr, changed);
  }
  p.OperatorViewport()->alignedParentBounds = parent->bounds();
  p.OperatorViewport()->stage = stage;
  p.OperatorViewport()->aligned = true;
}

void SetOperatorGeometrySuppressed(OstrelProviderPresentation& p, bool suppressed) {
  OperatorViewportState* o = p.OperatorViewport();
  if (!o || o->suppressed == suppressed) return;
  WithoutActions([&] {
    if (CA::MetalLayer* layer = p.View() ? p.View()->metalLayer() : nullptr) layer->setOpacity(suppressed ? 0 : 1);
  });
  o->suppressed = suppressed;
  (suppressed ? o->suppressionCount : o->revealCount) += 1;
  (suppressed ? o->lastSuppressedNs : o->lastRevealedNs) = MediaNowNs();
}

void OperatorViewportChanged(OstrelProviderPresentation& p) {
  OperatorViewportState* o = p.OperatorViewport();
  NS::View* parent = p.View() ? p.View()->superview() : nullptr;
  if (!o || !parent || SameRect(parent->bounds(), o->alignedParentBounds)) return;
  o->aligned = false;
  SetOperatorGeometrySuppressed(p, true);
  WithoutActions([&] { p.View()->setFrame(OperatorStageFrame(parent, o->stage)); });
}

void RemoveOperatorObservers(OstrelProviderPresentation& p) {
  OperatorViewportState* o = p.OperatorViewport();
  if (!o) return;
  NS::NotificationCenter* center = NS::NotificationCenter::defaultCenter();
  for (NS::Object** token : {&o->frameObserver, &o->boundsObserver}) {
    if (*token) center->removeObserver(*token);
    *token = nullptr;
  }
}

}  // namespace OutputView
