// Metal layers and their drawables.
#include <QuartzCore/CAMetalLayer.hpp>

namespace CA {

MetalDrawable::~MetalDrawable() {
  if (texture_) texture_->release();
}

void MetalDrawable::present() {
  if (layer_) layer_->presented(this);
}

void MetalDrawable::presentAtTime(double) { present(); }

MetalLayer* MetalLayer::create() { return new MetalLayer; }

MetalLayer::~MetalLayer() {
  std::lock_guard lock(mutex_);
  if (onScreen_) onScreen_->release();
  for (Slot& s : pool_) {
    s.drawable->layer_ = nullptr;
    s.drawable->release();
  }
}

void MetalLayer::setDevice(MTL::Device* device) {
  if (device) device->retain();
  if (device_) device_->release();
  device_ = device;
}

MetalDrawable* MetalLayer::nextDrawable() {
  std::lock_guard lock(mutex_);
  const auto w = NS::UInteger(drawableSize_.width), h = NS::UInteger(drawableSize_.height);
  if (!device_ || w == 0 || h == 0) return nullptr;
  // Drop free drawables of another size; they are made again at the new size.
  for (auto it = pool_.begin(); it != pool_.end();) {
    MTL::Texture* t = it->drawable->texture();
    if (!it->handedOut && it->drawable != onScreen_ && (t->width() != w || t->height() != h)) {
      it->drawable->layer_ = nullptr;
      it->drawable->release();
      it = pool_.erase(it);
    } else {
      ++it;
    }
  }
  for (Slot& s : pool_) {
    if (!s.handedOut && s.drawable != onScreen_) {
      s.handedOut = true;
      return s.drawable;
    }
  }
  if (pool_.size() >= maxDrawables_) return nullptr;
  auto* descriptor = MTL::TextureDescriptor::texture2DDescriptor(pixelFormat_, w, h, false);
  descriptor->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
  MTL::Texture* texture = device_->newTexture(descriptor);
  if (!texture) return nullptr;
  auto* drawable = new MetalDrawable(this, texture);
  pool_.push_back({drawable, true});
  return drawable;
}

void MetalLayer::presented(MetalDrawable* drawable) {
  std::lock_guard lock(mutex_);
  for (Slot& s : pool_) {
    if (s.drawable != drawable) continue;
    s.handedOut = false;
    drawable->retain();
    if (onScreen_) onScreen_->release();
    onScreen_ = drawable;
    ++presentedCount_;
    return;
  }
}

MTL::Texture* MetalLayer::copyPresentedTexture() const {
  std::lock_guard lock(mutex_);
  if (!onScreen_ || !onScreen_->texture()) return nullptr;
  return onScreen_->texture()->retain();
}

uint64_t MetalLayer::presentedCount() const {
  std::lock_guard lock(mutex_);
  return presentedCount_;
}

}  // namespace CA
