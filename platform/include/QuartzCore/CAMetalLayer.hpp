// A layer that shows Metal drawables. The layer keeps a small pool of
// drawables (at most maximumDrawableCount); nextDrawable hands out one that is
// neither on screen nor handed out, and the one presented last is what the
// layer shows.
#pragma once
#include <Metal/Metal.hpp>
#include <QuartzCore/CALayer.hpp>

#include <memory>
#include <mutex>

namespace CA {

class MetalLayer;

class MetalDrawable : public NS::Referencing<MetalDrawable, MTL::Drawable> {
 public:
  MTL::Texture* texture() const { return texture_; }
  MetalLayer* layer() const { return layer_; }
  void present() override;
  void presentAtTime(double presentationTime) override;

 private:
  friend class MetalLayer;
  MetalDrawable(MetalLayer* layer, MTL::Texture* texture) : layer_(layer), texture_(texture) {}
  ~MetalDrawable() override;
  MetalLayer* layer_;      // not retained: the layer outlives its pool
  MTL::Texture* texture_;  // owned
};

class MetalLayer : public Layer {
 public:
  static MetalLayer* create();  // one reference for the caller
  const char* className() const override { return "CAMetalLayer"; }

  MTL::Device* device() const { return device_; }
  void setDevice(MTL::Device* device);
  MTL::PixelFormat pixelFormat() const { return pixelFormat_; }
  void setPixelFormat(MTL::PixelFormat f) { pixelFormat_ = f; }
  bool framebufferOnly() const { return framebufferOnly_; }
  void setFramebufferOnly(bool b) { framebufferOnly_ = b; }
  NS::UInteger maximumDrawableCount() const { return maxDrawables_; }
  void setMaximumDrawableCount(NS::UInteger n) { maxDrawables_ = n < 2 ? 2 : (n > 3 ? 3 : n); }
  bool allowsNextDrawableTimeout() const { return allowsTimeout_; }
  void setAllowsNextDrawableTimeout(bool b) { allowsTimeout_ = b; }
  bool displaySyncEnabled() const { return displaySync_; }
  void setDisplaySyncEnabled(bool b) { displaySync_ = b; }
  CGSize drawableSize() const { return drawableSize_; }
  void setDrawableSize(CGSize s) { drawableSize_ = s; }

  // A drawable of the current drawable size (not owned by the caller: valid
  // until it has been presented and replaced), or null when none is free or
  // the layer has no device or size.
  MetalDrawable* nextDrawable();
  // The texture presented last (retained for the caller), or null.
  MTL::Texture* copyPresentedTexture() const;
  // Drawables presented so far.
  uint64_t presentedCount() const;

 protected:
  MetalLayer() = default;
  ~MetalLayer() override;

 private:
  friend class MetalDrawable;
  void presented(MetalDrawable* drawable);

  MTL::Device* device_ = nullptr;
  MTL::PixelFormat pixelFormat_ = MTL::PixelFormatBGRA8Unorm;
  bool framebufferOnly_ = true;
  NS::UInteger maxDrawables_ = 3;
  bool allowsTimeout_ = true;
  bool displaySync_ = true;
  CGSize drawableSize_{};
  mutable std::mutex mutex_;
  struct Slot {
    MetalDrawable* drawable;  // retained
    bool handedOut;
  };
  std::vector<Slot> pool_;
  MetalDrawable* onScreen_ = nullptr;  // retained
  uint64_t presentedCount_ = 0;
};

}  // namespace CA
