// Animated takes between keyed surfaces, single-surface appearances and
// content-change transitions. Layer animations are added inside a
// transaction without implicit actions; a completion step on the main queue
// restores a clean layer state once the animation's time (plus 30 ms) is up.
#include <CoreGraphics/CGPath.h>
#include <dispatch/dispatch.h>

#include <cmath>

#include "output_view.h"

namespace OutputView {

namespace {

constexpr double kZoomStart = 0.18;
constexpr double kMaxSeconds = 2.0;
constexpr double kCompletionDelay = 0.03;
constexpr int kBlinds = 8;

// Effective duration of the layer-animating exports, in seconds.
double LayerSeconds(double durationMs) {
  if (std::isnan(durationMs)) return kMaxSeconds;
  return std::min(std::max(durationMs / 1000, 0.0), kMaxSeconds);
}

void ResetLayer(CA::Layer* layer) {
  layer->setOpacity(1);
  layer->setTransform(CATransform3DIdentity);
  layer->setMask(nullptr);
}

CA::BasicAnimation* Basic(const char* keyPath, CA::AnimationValue from, CA::AnimationValue to, double d,
                          bool eased) {
  CA::BasicAnimation* a = CA::BasicAnimation::animation(keyPath);
  a->setFromValue(from);
  a->setToValue(to);
  a->setDuration(d);
  if (eased) a->setTimingFunction(CA::kMediaTimingFunctionEaseInEaseOut);
  return a;
}

void Add(CA::Layer* layer, CA::Animation* animation, const char* key) {
  layer->addAnimation(animation, key);
  animation->release();
}

void AddKeyframeOpacity(CA::Layer* layer, std::vector<CA::AnimationValue> values, double d, const char* key) {
  CA::KeyframeAnimation* a = CA::KeyframeAnimation::animation("opacity");
  a->setValues(std::move(values));
  a->setKeyTimes({0, 0.5, 1});
  a->setDuration(d);
  Add(layer, a, key);
}

struct MaskShapes {
  CGPathRef start;  // one reference each
  CGPathRef end;
};

CGPathRef Rect(CGRect r) { return CGPathCreateWithRect(r, nullptr); }

// Start and end shapes of a mask over bounds B; `singleStrip` gives the
// bottom-edge strip to "wipe-up" and to every id outside the named rows.
MaskShapes ShapesFor(const std::string& id, CGRect B, bool singleStrip) {
  const double maxX = B.origin.x + B.size.width, maxY = B.origin.y + B.size.height;
  if (id == "iris") {
    const double midX = B.origin.x + B.size.width / 2, midY = B.origin.y + B.size.height / 2;
    const double r = 0.55 * std::sqrt(B.size.width * B.size.width + B.size.height * B.size.height);
    return {CGPathCreateWithEllipseInRect(CGRectMake(midX - 1, midY - 1, 2, 2), nullptr),
            CGPathCreateWithEllipseInRect(CGRectMake(midX - r, midY - r, 2 * r, 2 * r), nullptr)};
  }
  if (id == "blinds") {
    const double s = std::max(B.size.width * 0.125, 1.0);
    CGMutablePathRef start = CGPathCreateMutable(), end = CGPathCreateMutable();
    for (int k = 0; k < kBlinds; ++k) {
      CGPathAddRect(start, nullptr, CGRectMake(k * s, 0, 1, B.size.height));
      CGPathAddRect(end, nullptr, CGRectMake(k * s, 0, s, B.size.height));
    }
    return {start, end};
  }
  if (id == "wipe-right") return {Rect(CGRectMake(maxX - 1, B.origin.y, 1, B.size.height)), Rect(B)};
  if (id == "wipe-down") return {Rect(CGRectMake(B.origin.x, maxY - 1, B.size.width, 1)), Rect(B)};
  const bool bottomStrip = id == "wipe-up" || (singleStrip && id != "wipe-left");
  if (bottomStrip) return {Rect(CGRectMake(B.origin.x, B.origin.y, B.size.width, 1)), Rect(B)};
  return {Rect(CGRectMake(B.origin.x, B.origin.y, 1, B.size.height)), Rect(B)};  // "wipe-left" and others
}

// A shape mask on `layer` whose path is `shown`, animated from `from`.
void AddMask(CA::Layer* layer, CGRect bounds, CGPathRef from, CGPathRef shown, double d, const char* key) {
  CA::ShapeLayer* mask = CA::ShapeLayer::create();
  mask->setFrame(bounds);
  mask->setPath(shown);
  layer->setMask(mask);
  Add(mask, Basic("path", from, shown, d, true), key);
  mask->release();
}

template <class F>
void After(double seconds, F step) {
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(seconds * 1e9)), dispatch_get_main_queue(), step);
}

// A kCATransition type and subtype per transition id.
std::pair<const char*, const char*> ContentTransitionFor(const std::string& id) {
  if (id == "wipe-left") return {CA::kTransitionPush, CA::kTransitionFromLeft};
  if (id == "wipe-right") return {CA::kTransitionPush, CA::kTransitionFromRight};
  if (id == "wipe-up") return {CA::kTransitionPush, CA::kTransitionFromBottom};
  if (id == "wipe-down") return {CA::kTransitionPush, CA::kTransitionFromTop};
  if (id == "zoom") return {CA::kTransitionMoveIn, nullptr};
  if (id == "blinds") return {CA::kTransitionReveal, CA::kTransitionFromTop};
  return {CA::kTransitionFade, nullptr};
}

bool AddFinalContentTransition(NS::View* view, const std::string& id, double seconds) {
  if (!view || !view->layer() || id == "cut" || seconds <= 0) return false;
  CA::Transition* t = CA::Transition::animation();
  t->setDuration(std::isnan(seconds) ? kMaxSeconds : std::min(seconds, kMaxSeconds));
  t->setTimingFunction(CA::kMediaTimingFunctionEaseInEaseOut);
  const auto [type, subtype] = ContentTransitionFor(id);
  t->setType(type);
  t->setSubtype(subtype);
  Add(view->layer(), t, "qrb-final-take");
  return true;
}

}  // namespace

NativeResult OutputViewCore::TransitionSurfaces(const std::string& outgoing, const std::string& incoming,
                                                const std::string& transition, double durationMs,
                                                bool keepOutgoing) {
  if (!NS::Thread::isMainThread()) return NativeResult::Native(false, "surface transition must run on main thread");
  NS::View* O = surfaces_.Find(outgoing);
  NS::View* I = surfaces_.Find(incoming);
  if (!O || !I || !O->superview() || O->superview() != I->superview() || !O->layer() || !I->layer())
    return NativeResult::Native(false, "two co-located native surfaces are required");
  const double d = LayerSeconds(durationMs);
  const bool cut = transition == "cut" || d <= 0;
  const uint64_t take = ClaimSurfaces({O, I}, cut);
  const CGRect outgoingFrame = O->frame();
  if (keepOutgoing) O->setFrame(I->frame());
  O->superview()->addSubview(I, NS::WindowAbove, O);
  O->setHidden(false);
  I->setHidden(false);
  O->layer()->setOpacity(1);
  ResetLayer(I->layer());
  if (cut) {
    if (keepOutgoing) O->setFrame(outgoingFrame);
    else O->setHidden(true);
    return NativeResult::Native(true, "cut").Add("animated", false);
  }
  CA::Transaction::begin();
  CA::Transaction::setDisableActions(true);
  if (transition == "dissolve") {
    Add(I->layer(), Basic("opacity", 0.0, 1.0, d, false), "qrb-take-in");
    Add(O->layer(), Basic("opacity", 1.0, 0.0, d, false), "qrb-take-out");
  } else if (transition == "zoom") {
    Add(I->layer(), Basic("transform.scale", kZoomStart, 1.0, d, true), "qrb-take-zoom");
  } else if (transition == "fade-black") {
    AddKeyframeOpacity(I->layer(), {0.0, 0.0, 1.0}, d, "qrb-take-fade-black");
    AddKeyframeOpacity(O->layer(), {1.0, 0.0, 0.0}, d, "qrb-take-fade-black-out");
  } else {
    const MaskShapes shapes = ShapesFor(transition, I->bounds(), false);
    AddMask(I->layer(), I->bounds(), shapes.start, shapes.end, d, "qrb-take-mask");
    CGPathRelease(shapes.start);
    CGPathRelease(shapes.end);
  }
  CA::Transaction::commit();
  After(d + kCompletionDelay, [this, o = NS::RetainPtr(O), i = NS::RetainPtr(I), outgoingFrame, keepOutgoing, take] {
    FinishTake(o.get(), i.get(), outgoingFrame, keepOutgoing, take);
  });
  return NativeResult::Native(true, "transition started")
      .Add("animated", true)
      .Add("durationMs", d * 1000)
      .Add("transition", transition);
}

// The surfaces' end state belongs to this take from now on: older steps
// leave them alone. A cut applies its end state at once and has no step, so
// it leaves no claim behind.
uint64_t OutputViewCore::ClaimSurfaces(std::initializer_list<const NS::View*> views, bool cut) {
  const uint64_t take = ++lastTake_;
  for (const NS::View* v : views) {
    if (cut) takeOfView_.erase(v);
    else takeOfView_[v] = take;
  }
  return take;
}

bool OutputViewCore::ReleaseClaim(const NS::View* view, uint64_t take) {
  auto it = takeOfView_.find(view);
  if (it == takeOfView_.end() || it->second != take) return false;
  takeOfView_.erase(it);
  return true;
}

// Applies the end state of each surface no newer take or transition has
// taken over since: that one owns the surface's end state now.
void OutputViewCore::FinishTake(NS::View* O, NS::View* I, CGRect outgoingFrame, bool keepOutgoing, uint64_t take) {
  if (ReleaseClaim(O, take)) {
    if (keepOutgoing) O->setFrame(outgoingFrame);
    else O->setHidden(true);
    O->layer()->removeAllAnimations();
  }
  if (ReleaseClaim(I, take)) {
    I->layer()->removeAllAnimations();
    ResetLayer(I->layer());
  }
}

NativeResult OutputViewCore::TransitionSurface(const std::string& id, const std::string& transition,
                                               double durationMs, bool out) {
  if (!NS::Thread::isMainThread()) return NativeResult::Native(false, "surface transition must run on main thread");
  NS::View* V = surfaces_.Find(id);
  if (!V || !V->layer()) return NativeResult::Native(false, "surface not found");
  const double d = LayerSeconds(durationMs);
  const bool cut = transition == "cut" || d <= 0;
  const uint64_t take = ClaimSurfaces({V}, cut);
  CA::Layer* layer = V->layer();
  if (cut) {
    ResetLayer(layer);
    V->setHidden(out);
    return NativeResult::Native(true, "cut").Add("animated", false);
  }
  CA::Transaction::begin();
  CA::Transaction::setDisableActions(true);
  ResetLayer(layer);
  if (transition == "zoom") {
    Add(layer, Basic("transform.scale", out ? 1.0 : kZoomStart, out ? kZoomStart : 1.0, d, true), "qrb-single-zoom");
  } else if (transition == "dissolve" || transition == "fade-black") {
    Add(layer, Basic("opacity", out ? 1.0 : 0.0, out ? 0.0 : 1.0, d, false), "qrb-single-fade");
  } else {
    const MaskShapes shapes = ShapesFor(transition, V->bounds(), true);
    if (out) AddMask(layer, V->bounds(), shapes.end, shapes.start, d, "qrb-single-mask");
    else AddMask(layer, V->bounds(), shapes.start, shapes.end, d, "qrb-single-mask");
    CGPathRelease(shapes.start);
    CGPathRelease(shapes.end);
  }
  if (!out) V->setHidden(false);
  CA::Transaction::commit();
  After(d + kCompletionDelay, [this, v = NS::RetainPtr(V), out, take] {
    if (!ReleaseClaim(v.get(), take)) return;
    v->layer()->removeAllAnimations();
    ResetLayer(v->layer());
    if (out) v->setHidden(true);
  });
  return NativeResult::Native(true, "single surface transition started")
      .Add("animated", true)
      .Add("direction", out ? "out" : "in");
}

NativeResult OutputViewCore::TransitionSurfaceContent(const std::string& id, const std::string& transition,
                                                      double durationMs) {
  NS::View* view = surfaces_.Find(id);
  const bool animated = AddFinalContentTransition(view, transition, durationMs / 1000);
  return NativeResult::Native(view != nullptr, view ? "success" : "surface not found").Add("animated", animated);
}

NativeResult OutputViewCore::TransitionWindowContent(NS::View* view, const std::string& transition,
                                                     double durationMs) {
  NS::View* target = view;
  if (view && view->window() && view->window()->contentView()) target = view->window()->contentView();
  const bool animated = AddFinalContentTransition(target, transition, durationMs / 1000);
  return NativeResult::Native(target != nullptr, target ? "success" : "output content unavailable")
      .Add("animated", animated);
}

}  // namespace OutputView
