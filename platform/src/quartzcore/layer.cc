// The layer model. Animations that are removed on completion leave their
// layer from a main-queue block at their end time, as Core Animation does.
#include <AppKit/NSImage.hpp>
#include <QuartzCore/CALayer.hpp>
#include <dispatch/dispatch.h>

#include <algorithm>

#include "../windowserver/display_refresh.h"
#include "transaction_internal.h"

namespace CA {

Layer* Layer::create() { return new Layer; }

Layer::~Layer() {
  CGColorRelease(background_);
  CGColorRelease(border_);
  clearContents();
  if (mask_) {
    mask_->superlayer_ = nullptr;
    mask_->release();
  }
  for (Layer* l : sublayers_) {
    l->superlayer_ = nullptr;
    l->release();
  }
  for (auto& [key, a] : animations_) a->release();
}

CGRect Layer::frame() const {
  return CGRectMake(position_.x - anchor_.x * bounds_.size.width, position_.y - anchor_.y * bounds_.size.height,
                    bounds_.size.width, bounds_.size.height);
}

void Layer::setFrame(CGRect frame) {
  frame = CGRectStandardize(frame);
  bounds_.size = frame.size;
  position_ = CGPoint{frame.origin.x + anchor_.x * frame.size.width, frame.origin.y + anchor_.y * frame.size.height};
}

void Layer::setBackgroundColor(CGColorRef color) {
  CGColorRef old = background_;
  background_ = CGColorRetain(color);
  CGColorRelease(old);
}

void Layer::setBorderColor(CGColorRef color) {
  CGColorRef old = border_;
  border_ = CGColorRetain(color);
  CGColorRelease(old);
}

void Layer::setContents(NS::Image* image) {
  if (image) image->retain();
  std::lock_guard lock(contentsMutex_);
  clearContentsLocked();
  contentsImage_ = image;
}

// The window server uses a surface from the moment it is a layer's contents
// until the refresh after it stopped being one (IOSurfaceIsInUse).
void Layer::setContents(IOSurfaceRef surface) {
  if (surface) {
    CFRetain(surface);
    IOSurfaceIncrementUseCount(surface);
  }
  std::lock_guard lock(contentsMutex_);
  clearContentsLocked();
  contentsSurface_ = surface;
}

void Layer::clearContents() {
  std::lock_guard lock(contentsMutex_);
  clearContentsLocked();
}

void Layer::clearContentsLocked() {
  if (contentsImage_) contentsImage_->release();
  if (contentsSurface_) {
    qrb::windowserver::EndUseAtNextRefresh(contentsSurface_);
    CFRelease(contentsSurface_);
  }
  contentsImage_ = nullptr;
  contentsSurface_ = nullptr;
}

NS::Image* Layer::copyContentsImage() const {
  std::lock_guard lock(contentsMutex_);
  if (contentsImage_) contentsImage_->retain();
  return contentsImage_;
}

IOSurfaceRef Layer::copyContentsSurfaceInUse() const {
  std::lock_guard lock(contentsMutex_);
  if (!contentsSurface_) return nullptr;
  CFRetain(contentsSurface_);
  IOSurfaceIncrementUseCount(contentsSurface_);
  return contentsSurface_;
}

void Layer::setMask(Layer* mask) {
  if (mask == mask_) return;
  if (mask) {
    mask->retain();
    mask->removeFromSuperlayer();
  }
  if (mask_) {
    mask_->superlayer_ = nullptr;
    mask_->release();
  }
  mask_ = mask;
  if (mask_) mask_->superlayer_ = this;
}

void Layer::addSublayer(Layer* layer) {
  if (!layer || layer == this) return;
  layer->retain();
  layer->removeFromSuperlayer();
  layer->superlayer_ = this;
  sublayers_.push_back(layer);
}

void Layer::removeFromSuperlayer() {
  Layer* parent = superlayer_;
  if (!parent) return;
  if (parent->mask_ == this) {
    parent->mask_ = nullptr;
    superlayer_ = nullptr;
    release();
    return;
  }
  auto it = std::find(parent->sublayers_.begin(), parent->sublayers_.end(), this);
  if (it == parent->sublayers_.end()) return;
  parent->sublayers_.erase(it);
  superlayer_ = nullptr;
  release();
}

void Layer::addAnimation(const Animation* animation, const char* key) {
  if (!animation) return;
  Animation* copy = animation->copy();
  const double now = CACurrentMediaTime();
  if (copy->beginTime() <= 0) copy->setBeginTime(now);
  const std::string k = key ? key : "";
  removeAnimationForKey(k.c_str());
  animations_.emplace_back(k, copy);
  const double end = copy->beginTime() + std::max(0.0, copy->duration());
  detail::NoteAnimationEnd(end);
  if (!copy->isRemovedOnCompletion()) return;
  // The block keeps both alive; dropped unrun (host gone), it still lets go.
  auto self = NS::RetainPtr<Layer>(this);
  auto added = NS::RetainPtr<Animation>(copy);
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(std::max(0.0, end - now) * 1e9)),
                 dispatch_get_main_queue(), [self, added, k] { self->dropAnimationIfSame(k, added.get()); });
}

void Layer::dropAnimationIfSame(const std::string& key, const Animation* animation) {
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const auto& entry) { return entry.first == key && entry.second == animation; });
  if (it == animations_.end()) return;
  it->second->release();
  animations_.erase(it);
}

Animation* Layer::animationForKey(const char* key) const {
  const std::string k = key ? key : "";
  for (const auto& [name, a] : animations_)
    if (name == k) return a;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& entry : animations_) keys.push_back(entry.first);
  return keys;
}

void Layer::removeAnimationForKey(const char* key) {
  const std::string k = key ? key : "";
  auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e.first == k; });
  if (it == animations_.end()) return;
  it->second->release();
  animations_.erase(it);
}

void Layer::removeAllAnimations() {
  for (auto& entry : animations_) entry.second->release();
  animations_.clear();
}

ShapeLayer* ShapeLayer::create() { return new ShapeLayer; }

ShapeLayer::~ShapeLayer() { CGPathRelease(path_); }

void ShapeLayer::setPath(CGPathRef path) {
  CGPathRef old = path_;
  path_ = path ? CGPathCreateCopy(path) : nullptr;
  CGPathRelease(old);
}

}  // namespace CA
