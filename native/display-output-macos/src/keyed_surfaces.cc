// The output surface and keyed surfaces: create, place, show, mask, remove.
#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGPath.h>

#include "output_view.h"
#include "surface_views.h"

namespace OutputView {

namespace {

void MakeBlackLayerBacked(NS::View* view) {
  view->setWantsLayer(true);
  view->layer()->setBackgroundColor(CGColorGetConstantColor(kCGColorBlack));
  view->layer()->setBorderColor(CGColorGetConstantColor(kCGColorClear));
  view->layer()->setBorderWidth(0);
  view->setHidden(true);
}

NS::View* MakeKeyedSurface(CGRect frame) {
  NS::View* view = OstrelVideoPassthroughView::create(frame);
  MakeBlackLayerBacked(view);
  return view;
}

// The occlusion rectangle in the parent's coordinates (see the mask rules).
CGRect ParentRect(const OcclusionRect& r, CGRect parentBounds, bool operatorMode, bool parentFlipped) {
  if (!operatorMode) return CGRectMake(r.x, parentBounds.size.height - r.y - r.height, r.width, r.height);
  if (parentFlipped) return CGRectMake(r.x + parentBounds.origin.x, r.y + parentBounds.origin.y, r.width, r.height);
  return CGRectMake(r.x + parentBounds.origin.x, parentBounds.origin.y + parentBounds.size.height - r.y - r.height,
                    r.width, r.height);
}

}  // namespace

OutputViewCore& OutputViewCore::Instance() {
  static auto* core = new OutputViewCore;  // lives until the process exits
  return *core;
}

NativeResult OutputViewCore::AttachOutputSurface(NS::View* parent) {
  NativeResult r;
  r.Add("ok", parent != nullptr).Add("handleType", "NSView");
  if (!parent) return r.Add("message", "NSView not found from Electron handle");
  RemoveOutputSurface();
  const CGRect bounds = parent->bounds();
  NS::View* view = NS::View::create(bounds);
  view->setAutoresizingMask(NS::ViewWidthSizable | NS::ViewHeightSizable);
  MakeBlackLayerBacked(view);
  parent->addSubview(view, NS::WindowAbove, nullptr);
  outputSurface_ = view;  // keeps the creation reference
  surfaces_.Put(kOutputSurfaceId, view);
  const CGRect f = view->frame();
  return r.Add("attached", true)
      .Add("visible", false)
      .Add("parentClass", parent->className())
      .Add("parentW", bounds.size.width)
      .Add("parentH", bounds.size.height)
      .Add("viewX", f.origin.x)
      .Add("viewY", f.origin.y)
      .Add("viewW", f.size.width)
      .Add("viewH", f.size.height)
      .Add("surface", "native-output-surface");
}

NativeResult OutputViewCore::RemoveOutputSurface() {
  const bool had = outputSurface_ != nullptr;
  if (had) {
    surfaces_.Erase(kOutputSurfaceId);
    outputSurface_->removeFromSuperview();
    outputSurface_->release();
    outputSurface_ = nullptr;
  }
  NativeResult r;
  return r.Add("ok", true).Add("removed", had);
}

NativeResult OutputViewCore::SetOutputSurfaceVisible(bool visible) {
  if (outputSurface_) outputSurface_->setHidden(!visible);
  NativeResult r;
  return r.Add("ok", outputSurface_ != nullptr).Add("visible", visible);
}

NativeResult OutputViewCore::SetOutputSurfaceOccluded(bool occluded) {
  NS::View* view = outputSurface_;
  if (view && view->layer()) {
    if (occluded) {
      CA::Layer* mask = CA::Layer::create();
      mask->setFrame(view->bounds());
      mask->setBackgroundColor(CGColorGetConstantColor(kCGColorClear));
      view->layer()->setMask(mask);
      mask->release();
    } else {
      view->layer()->setMask(nullptr);
    }
  }
  return NativeResult::Native(view != nullptr, view ? "success" : "surface not found").Add("occluded", occluded);
}

bool OutputViewCore::PlaceSurface(const std::string& id, NS::View* parent, CGRect frame, NS::View* existing,
                                  const std::function<NS::View*(CGRect)>& make) {
  if (existing) {
    if (existing->superview() != parent) parent->addSubview(existing, NS::WindowAbove, nullptr);
    existing->setFrame(frame);
    return false;
  }
  NS::View* view = make(frame);
  parent->addSubview(view, NS::WindowAbove, nullptr);
  view->release();  // the parent holds it; the registry does not
  surfaces_.Put(id, view);
  return true;
}

NativeResult OutputViewCore::UpsertSurface(const std::string& id, NS::View* parent, const BoundsReader& bounds) {
  if (!NS::Thread::isMainThread()) return NativeResult::Native(false, "surface update must run on main thread");
  if (id.empty() || !parent) return NativeResult::Native(false, "surface id or parent is unavailable");
  const CGRect frame = bounds(parent);
  const bool created = PlaceSurface(id, parent, frame, surfaces_.Find(id), MakeKeyedSurface);
  return NativeResult::Native(true, "success")
      .Add("surfaceId", id)
      .Add("created", created)
      .Add("x", frame.origin.x)
      .Add("y", frame.origin.y)
      .Add("width", frame.size.width)
      .Add("height", frame.size.height);
}

NativeResult OutputViewCore::SetSurfaceVisible(const std::string& id, bool visible) {
  NS::View* view = surfaces_.Find(id);
  if (view) {
    if (auto presentation = presentations_.Find(id)) {
      const bool was = presentation->ExchangePresenting(visible);
      if (visible && !was) presentation->Resume();
      if (visible && presentation->OperatorViewport()) {
        OperatorViewportChanged(*presentation);
        SetOperatorGeometrySuppressed(*presentation, !presentation->OperatorViewport()->aligned);
      }
    }
    view->setHidden(!visible);
  }
  return NativeResult::Native(view != nullptr, view ? "success" : "surface not found")
      .Add("surfaceId", id)
      .Add("visible", visible);
}

NativeResult OutputViewCore::SetSurfaceOcclusions(const std::string& id,
                                                  const std::vector<std::optional<OcclusionRect>>& rects) {
  if (!NS::Thread::isMainThread()) return NativeResult::Native(false, "surface mask must run on main thread");
  NS::View* view = surfaces_.Find(id);
  if (!view || !view->superview()) return NativeResult::Native(false, "surface not found");
  view->setWantsLayer(true);
  auto* presenting = dynamic_cast<OstrelIOSurfaceView*>(view);
  const bool operatorMode = presenting && presenting->hasOperatorViewport;
  if (operatorMode) {
    CA::Transaction::begin();
    CA::Transaction::setDisableActions(true);
  }
  NativeResult answer = NativeResult::Native(true, "mask cleared");
  if (rects.empty()) {
    view->layer()->setMask(nullptr);
  } else {
    const CGRect F = view->frame(), P = view->superview()->bounds();
    const bool flipped = view->superview()->isFlipped();
    CGMutablePathRef path = CGPathCreateMutable();
    CGPathAddRect(path, nullptr, view->bounds());
    uint32_t applied = 0;
    for (const auto& element : rects) {
      if (!element || !(element->width > 0) || !(element->height > 0)) continue;
      const CGRect K = CGRectIntersection(F, ParentRect(*element, P, operatorMode, flipped));
      if (CGRectIsNull(K) || CGRectIsEmpty(K)) continue;
      const double localY = operatorMode && flipped ? (F.origin.y + F.size.height) - (K.origin.y + K.size.height)
                                                    : K.origin.y - F.origin.y;
      CGPathAddRect(path, nullptr, CGRectMake(K.origin.x - F.origin.x, localY, K.size.width, K.size.height));
      ++applied;
    }
    if (applied > 0) {
      CA::ShapeLayer* mask = CA::ShapeLayer::create();
      mask->setFrame(view->bounds());
      mask->setPath(path);
      mask->setFillRule(CA::kFillRuleEvenOdd);
      view->layer()->setMask(mask);
      mask->release();
    } else {
      view->layer()->setMask(nullptr);
    }
    CGPathRelease(path);
    answer = NativeResult::Native(true, "success").Add("applied", applied);
  }
  if (operatorMode) CA::Transaction::commit();
  return answer;
}

NativeResult OutputViewCore::RemoveSurface(const std::string& id) {
  StopProviderPresentation(id);
  if (NS::View* view = surfaces_.Find(id)) view->removeFromSuperview();
  const bool removed = surfaces_.Erase(id);
  return NativeResult::Native(true, "success").Add("surfaceId", id).Add("removed", removed);
}

NativeResult OutputViewCore::RetirementDiagnostics() const {
  NativeResult r;
  return r.Add("pending", pendingRetirements_->load()).Add("clock", "physical-display");
}

}  // namespace OutputView

