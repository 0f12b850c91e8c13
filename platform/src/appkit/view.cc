// Views: the tree, geometry and layers, and the table of live views.
#include <AppKit/NSNotificationCenter.hpp>
#include <AppKit/NSView.hpp>
#include <AppKit/NSWindow.hpp>
#include <pthread/pthread.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace NS {
namespace {

struct LiveViews {
  std::mutex mutex;
  std::unordered_map<const void*, uint64_t> serials;
  uint64_t next = 1;
};

LiveViews& Live() {
  static auto* live = new LiveViews;
  return *live;
}

uint64_t SerialOf(const void* pointer) {
  LiveViews& l = Live();
  std::lock_guard lock(l.mutex);
  auto it = l.serials.find(pointer);
  return it == l.serials.end() ? 0 : it->second;
}

bool SizeChanged(CGSize a, CGSize b) { return a.width != b.width || a.height != b.height; }

}  // namespace

View* View::create(CGRect frame) { return new View(frame); }

View::View(CGRect frame) : frame_(frame) {
  LiveViews& l = Live();
  std::lock_guard lock(l.mutex);
  l.serials[this] = l.next++;
}

View::~View() {
  {
    LiveViews& l = Live();
    std::lock_guard lock(l.mutex);
    l.serials.erase(this);
  }
  for (View* v : subviews_) {
    v->superview_ = nullptr;
    v->release();
  }
  if (layer_) layer_->release();
  for (TrackingArea* a : trackingAreas_) a->release();
}

TrackingArea* TrackingArea::create(CGRect rect, UInteger options, View* owner) {
  return new TrackingArea(rect, options, owner);
}

void View::addTrackingArea(TrackingArea* area) {
  area->retain();
  trackingAreas_.push_back(area);
}

void View::removeTrackingArea(TrackingArea* area) {
  auto it = std::find(trackingAreas_.begin(), trackingAreas_.end(), area);
  if (it == trackingAreas_.end()) return;
  trackingAreas_.erase(it);
  area->release();
}

View* View::fromHandle(const void* pointer) {
  if (!pointer || SerialOf(pointer) == 0) return nullptr;
  return static_cast<View*>(const_cast<void*>(pointer));
}

size_t View::liveCount() {
  LiveViews& l = Live();
  std::lock_guard lock(l.mutex);
  return l.serials.size();
}

View* View::hitTest(CGPoint point) {
  if (hidden_) return nullptr;
  const CGRect f = frame_;
  if (point.x < f.origin.x || point.y < f.origin.y || point.x >= f.origin.x + f.size.width ||
      point.y >= f.origin.y + f.size.height)
    return nullptr;
  CGPoint local{point.x - f.origin.x, point.y - f.origin.y};
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    CGPoint p = local;
    if ((*it)->isFlipped() != isFlipped()) p.y = f.size.height - p.y;
    if (View* hit = (*it)->hitTest(p)) return hit;
  }
  return this;
}

void View::setFrame(CGRect frame) {
  const CGSize old = frame_.size;
  const bool moved = frame.origin.x != frame_.origin.x || frame.origin.y != frame_.origin.y;
  frame_ = frame;
  syncLayerFrame();
  const bool resized = SizeChanged(old, frame.size);
  if (resized) {
    resizeSubviews(old);
    layout();
  }
  if (resized || moved) updateTrackingAreas();
  if ((resized || moved) && postsFrame_)
    NotificationCenter::defaultCenter()->postNotification(ViewFrameDidChangeNotification, this);
  if (resized && postsBounds_)
    NotificationCenter::defaultCenter()->postNotification(ViewBoundsDidChangeNotification, this);
}

void View::resizeSubviews(CGSize oldSize) {
  const double dw = frame_.size.width - oldSize.width, dh = frame_.size.height - oldSize.height;
  for (View* v : std::vector<View*>(subviews_)) {
    CGRect f = v->frame_;
    if (v->autoresizingMask_ & ViewWidthSizable) f.size.width = std::max(0.0, f.size.width + dw);
    if (v->autoresizingMask_ & ViewHeightSizable) f.size.height = std::max(0.0, f.size.height + dh);
    if (SizeChanged(f.size, v->frame_.size)) v->setFrame(f);
  }
}

void View::setHidden(bool hidden) { hidden_ = hidden; }

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->hidden_) return true;
  return false;
}

void View::setWantsLayer(bool wants) {
  wantsLayer_ = wants;
  if (wants && !layer_) {
    CA::Layer* layer = CA::Layer::create();
    setLayer(layer);
    layer->release();
  }
}

void View::setLayer(CA::Layer* layer) {
  if (layer == layer_) return;
  if (layer) layer->retain();
  if (layer_) {
    layer_->removeFromSuperlayer();
    layer_->release();
  }
  layer_ = layer;
  if (!layer_) return;
  syncLayerFrame();
  if (superview_ && superview_->layer_) superview_->layer_->addSublayer(layer_);
}

void View::syncLayerFrame() {
  if (layer_) layer_->setFrame(frame_);
}

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return v->window_;
}

void View::addSubview(View* view) { addSubview(view, WindowAbove, nullptr); }

void View::addSubview(View* view, WindowOrderingMode place, View* relativeTo) {
  if (!view || view == this || isDescendantOf(view)) return;
  view->retain();
  view->removeFromSuperview();
  auto at = place == WindowBelow ? subviews_.begin() : subviews_.end();
  if (relativeTo) {
    auto it = std::find(subviews_.begin(), subviews_.end(), relativeTo);
    if (it != subviews_.end()) at = place == WindowBelow ? it : it + 1;
  }
  subviews_.insert(at, view);
  view->superview_ = this;
  if (view->layer_ && layer_) layer_->addSublayer(view->layer_);
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  auto it = std::find(parent->subviews_.begin(), parent->subviews_.end(), this);
  if (it == parent->subviews_.end()) return;
  parent->subviews_.erase(it);
  superview_ = nullptr;
  if (layer_ && parent->layer_ && layer_->superlayer() == parent->layer_) layer_->removeFromSuperlayer();
  release();
}

bool View::isDescendantOf(const View* view) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

CGRect View::toWindow(CGRect r) const {
  for (const View* v = this; v; v = v->superview_) {
    const bool parentFlipped = v->superview_ ? v->superview_->isFlipped() : false;
    if (v->isFlipped() != parentFlipped) r.origin.y = v->frame_.size.height - (r.origin.y + r.size.height);
    r.origin.x += v->frame_.origin.x;
    r.origin.y += v->frame_.origin.y;
  }
  return r;
}

CGRect View::fromWindow(CGRect r) const {
  // Undo the view's own chain, root first.
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const View* v = *it;
    r.origin.x -= v->frame_.origin.x;
    r.origin.y -= v->frame_.origin.y;
    const bool parentFlipped = v->superview_ ? v->superview_->isFlipped() : false;
    if (v->isFlipped() != parentFlipped) r.origin.y = v->frame_.size.height - (r.origin.y + r.size.height);
  }
  return r;
}

CGRect View::convertRectToView(CGRect rect, const View* view) const {
  CGRect r = toWindow(rect);
  return view ? view->fromWindow(r) : r;
}

CGPoint View::convertPointFromView(CGPoint point, const View* view) const {
  CGRect r{point, {0, 0}};
  if (view) r = view->toWindow(r);
  return fromWindow(r).origin;
}

WeakView::WeakView(View* view) : view_(view), serial_(view ? SerialOf(view) : 0) {}

View* WeakView::get() const {
  if (!view_ || serial_ == 0 || SerialOf(view_) != serial_) return nullptr;
  return view_;
}

bool Thread::isMainThread() { return pthread_main_np() != 0; }

}  // namespace NS
