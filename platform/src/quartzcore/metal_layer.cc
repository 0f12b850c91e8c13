// Metal layers, their drawable pools and the way drawables reach the screen.
#include <QuartzCore/CAMetalLayer.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "../windowserver/display_refresh.h"

namespace CA {

namespace {

constexpr auto kNextDrawableTimeout = std::chrono::seconds(1);

uint64_t NsOfSeconds(double seconds) { return seconds > 0 ? uint64_t(std::llround(seconds * 1e9)) : 0; }

}  // namespace

MetalDrawable::~MetalDrawable() {
  if (texture_) texture_->release();
}

MetalLayer* MetalDrawable::retainedLayer() const {
  std::lock_guard lock(layerLock_);
  return layer_ && layer_->tryRetain() ? layer_ : nullptr;
}

void MetalDrawable::detachFromLayer() {
  std::lock_guard lock(layerLock_);
  layer_ = nullptr;
}

void MetalDrawable::present() {
  if (MetalLayer* layer = retainedLayer()) {
    layer->requestPresent(this, 0, true);
    layer->release();
  }
}

void MetalDrawable::presentAtTime(double presentationTime) {
  if (MetalLayer* layer = retainedLayer()) {
    layer->requestPresent(this, presentationTime, false);
    layer->release();
  }
}

void MetalDrawable::addPresentedHandler(PresentedHandler handler) {
  MetalLayer* layer = retainedLayer();
  if (!layer) return;
  {
    std::lock_guard lock(layer->mutex_);
    handlers_.push_back(std::move(handler));
  }
  layer->release();
}

double MetalDrawable::presentedTime() const {
  MetalLayer* layer = retainedLayer();
  if (!layer) return presentedTime_;
  double time;
  {
    std::lock_guard lock(layer->mutex_);
    time = presentedTime_;
  }
  layer->release();
  return time;
}

MetalLayer* MetalLayer::create() { return new MetalLayer; }

MetalLayer::~MetalLayer() {
  std::lock_guard lock(mutex_);
  for (Slot& s : pool_) {
    s.drawable->detachFromLayer();
    s.drawable->release();
  }
  if (fenceQueue_) fenceQueue_->release();
  if (device_) device_->release();
}

void MetalLayer::setDevice(MTL::Device* device) {
  std::lock_guard lock(mutex_);
  if (device) device->retain();
  if (device_) device_->release();
  device_ = device;
  if (fenceQueue_) fenceQueue_->release();
  fenceQueue_ = nullptr;
}

CGSize MetalLayer::drawableSize() const {
  std::lock_guard lock(mutex_);
  return drawableSize_;
}

void MetalLayer::setDrawableSize(CGSize s) {
  std::lock_guard lock(mutex_);
  drawableSize_ = s;
}

MetalLayer::Slot* MetalLayer::slotOf(MetalDrawable* drawable) {
  for (Slot& s : pool_)
    if (s.drawable == drawable) return &s;
  return nullptr;
}

MetalDrawable* MetalLayer::takeFreeLocked() {
  const auto w = NS::UInteger(drawableSize_.width), h = NS::UInteger(drawableSize_.height);
  // A drawable handed out and let go of without a present is free again.
  for (Slot& s : pool_)
    if (s.state == State::kHandedOut && s.drawable->retainCount() == 1) s.state = State::kFree;
  // Free drawables of another size are made again at the new size.
  for (auto it = pool_.begin(); it != pool_.end();) {
    MTL::Texture* t = it->drawable->texture();
    if (it->state == State::kFree && it->scanOuts == 0 && (t->width() != w || t->height() != h)) {
      it->drawable->detachFromLayer();
      it->drawable->release();
      it = pool_.erase(it);
    } else {
      ++it;
    }
  }
  for (Slot& s : pool_) {
    if (s.state != State::kFree || s.scanOuts > 0) continue;
    s.state = State::kHandedOut;
    s.drawable->plannedTime_ = 0;
    s.drawable->presentedTime_ = 0;
    s.drawable->handlers_.clear();
    return s.drawable;
  }
  if (pool_.size() >= maxDrawables_) return nullptr;
  auto* descriptor = MTL::TextureDescriptor::texture2DDescriptor(pixelFormat_, w, h, false);
  descriptor->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
  descriptor->setStorageMode(MTL::StorageModeShared);
  MTL::Texture* texture = device_->newTexture(descriptor);
  if (!texture) return nullptr;
  auto* drawable = new MetalDrawable(this, texture, nextId_++);
  pool_.push_back({drawable, State::kHandedOut});
  return drawable;
}

MetalDrawable* MetalLayer::tryNextDrawable(bool wait) {
  std::unique_lock lock(mutex_);
  if (!device_ || NS::UInteger(drawableSize_.width) == 0 || NS::UInteger(drawableSize_.height) == 0) return nullptr;
  auto deadline = std::chrono::steady_clock::now() + kNextDrawableTimeout;
  for (;;) {
    if (MetalDrawable* d = takeFreeLocked()) return d->retain()->autorelease();
    if (!wait) return nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      if (allowsTimeout_) return nullptr;
      deadline = now + kNextDrawableTimeout;
    }
    // A caller letting go of a drawable is not signalled: look again shortly.
    freed_.wait_for(lock, std::chrono::milliseconds(1));
  }
}

MetalDrawable* MetalLayer::nextDrawable() { return tryNextDrawable(true); }

void MetalLayer::requestPresent(MetalDrawable* drawable, double atTime, bool planned) {
  MTL::CommandQueue* fence = nullptr;
  uint64_t request = 0, notBefore = 0;
  {
    std::lock_guard lock(mutex_);
    Slot* slot = slotOf(drawable);
    if (!slot || slot->state != State::kHandedOut) return;
    slot->state = State::kQueued;
    slot->request = request = ++lastRequest_;
    slot->dueNs = 0;
    notBefore = NsOfSeconds(planned ? drawable->plannedTime_ : atTime);
    if (!fenceQueue_ && device_) fenceQueue_ = device_->newCommandQueue();
    if (fenceQueue_) fence = fenceQueue_->retain();
  }
  retain();
  drawable->retain();
  if (!fence) {
    queueForScreen(drawable, notBefore, request);
    return;
  }
  // An empty command buffer after the work committed so far: the drawable
  // goes to the screen once that work has completed.
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  MTL::CommandBuffer* buffer = fence->commandBuffer();
  buffer->addCompletedHandler([this, drawable, notBefore, request](MTL::CommandBuffer*) {
    queueForScreen(drawable, notBefore, request);
  });
  buffer->commit();
  pool->release();
  fence->release();
}

// Holds one reference to the layer and the drawable, dropped once shown or dropped.
void MetalLayer::queueForScreen(MetalDrawable* drawable, uint64_t notBeforeNs, uint64_t request) {
  const uint64_t notBefore = std::max(notBeforeNs, qrb::windowserver::HostNowNs());
  {
    std::lock_guard lock(mutex_);
    if (Slot* slot = slotOf(drawable))
      slot->dueNs = qrb::windowserver::RefreshAtOrAfter(qrb::windowserver::RefreshPeriodNs(0), notBefore);
  }
  qrb::windowserver::AtRefresh(0, notBefore, [this, drawable, request](uint64_t refreshNs) {
    showOrDrop(drawable, request, refreshNs);
    drawable->release();
    release();
  });
}

void MetalLayer::showOrDrop(MetalDrawable* drawable, uint64_t request, uint64_t refreshNs) {
  std::vector<MetalDrawable::PresentedHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    Slot* slot = slotOf(drawable);
    if (!slot || slot->state != State::kQueued) return;
    // A newer present due by this refresh replaces this one before it shows.
    bool superseded = false;
    for (const Slot& s : pool_)
      if (s.state == State::kQueued && s.dueNs != 0 && s.dueNs <= refreshNs && s.request > request) superseded = true;
    if (superseded || qrb::windowserver::TakeDrawableDiscard()) {
      slot->state = State::kFree;
      drawable->presentedTime_ = 0;
      ++droppedCount_;
    } else {
      if (onScreen_)
        if (Slot* old = slotOf(onScreen_)) old->state = State::kFree;
      slot->state = State::kOnScreen;
      onScreen_ = drawable;
      drawable->presentedTime_ = double(refreshNs) / 1e9;
      ++presentedCount_;
    }
    handlers.swap(drawable->handlers_);
    freed_.notify_all();
  }
  for (auto& h : handlers) h(drawable);
}

MTL::Texture* MetalLayer::beginScanOut() {
  std::lock_guard lock(mutex_);
  Slot* slot = onScreen_ ? slotOf(onScreen_) : nullptr;
  if (!slot || !onScreen_->texture()) return nullptr;
  ++slot->scanOuts;
  return onScreen_->texture()->retain();
}

void MetalLayer::endScanOut(MTL::Texture* texture) {
  if (!texture) return;
  {
    std::lock_guard lock(mutex_);
    for (Slot& s : pool_)
      if (s.drawable->texture() == texture && s.scanOuts > 0) {
        --s.scanOuts;
        freed_.notify_all();
        break;
      }
  }
  texture->release();
}

uint64_t MetalLayer::presentedCount() const {
  std::lock_guard lock(mutex_);
  return presentedCount_;
}

uint64_t MetalLayer::droppedCount() const {
  std::lock_guard lock(mutex_);
  return droppedCount_;
}

}  // namespace CA
