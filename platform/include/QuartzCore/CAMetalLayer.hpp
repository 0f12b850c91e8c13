// A layer that shows Metal drawables. The layer keeps a pool of drawables (at
// most maximumDrawableCount). nextDrawable hands out one that is neither on
// screen, queued for the screen nor held by a caller, waiting up to one
// second for one to come free when all are in use (then null when the layer
// allows the time-out). A presented drawable reaches the screen at the first
// refresh of the display at or after its requested time, once the GPU work
// committed before the request has completed; of several due at the same
// refresh only the newest is shown, the others are dropped. Presented
// handlers run then, on the window server's refresh thread, with the
// presented time (0 for a dropped drawable).
#pragma once
#include <Metal/Metal.hpp>
#include <QuartzCore/CALayer.hpp>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace CA {

class MetalLayer;

class MetalDrawable : public NS::Referencing<MetalDrawable, MTL::Drawable> {
 public:
  using PresentedHandler = std::function<void(MetalDrawable*)>;

  MTL::Texture* texture() const { return texture_; }
  // The layer, with a reference for the caller; null once the layer is gone
  // or has dropped this drawable from its pool.
  MetalLayer* retainedLayer() const;
  // As soon as possible, or at the time a display link planned for it.
  void present() override;
  // `presentationTime` in host seconds (the Mach clock).
  void presentAtTime(double presentationTime) override;
  void addPresentedHandler(PresentedHandler handler);
  // Host seconds when it reached the screen; 0 before that and when dropped.
  double presentedTime() const;
  NS::UInteger drawableID() const { return id_; }

 private:
  friend class MetalLayer;
  friend class MetalDisplayLink;
  MetalDrawable(MetalLayer* layer, MTL::Texture* texture, NS::UInteger id)
      : layer_(layer), texture_(texture), id_(id) {}
  ~MetalDrawable() override;
  // Cleared by the layer, under `layerLock_`, when it goes or drops this
  // drawable; a present may come from any thread at any time until then.
  void detachFromLayer();
  mutable std::mutex layerLock_;
  MetalLayer* layer_;      // not retained: reached through retainedLayer()
  MTL::Texture* texture_;  // owned
  NS::UInteger id_;
  double plannedTime_ = 0;  // set by a display link; guarded by the layer
  double presentedTime_ = 0;
  std::vector<PresentedHandler> handlers_;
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
  CGSize drawableSize() const;
  void setDrawableSize(CGSize s);

  // An autoreleased drawable of the current drawable size, or null (no free
  // drawable within the time-out, no device or no size).
  MetalDrawable* nextDrawable();
  // The window server's scan-out of the texture on screen (retained for the
  // caller), or null: its drawable is not handed out again, nor written,
  // until endScanOut, even once a newer drawable has replaced it on screen.
  MTL::Texture* beginScanOut();
  void endScanOut(MTL::Texture* texture);
  // Drawables shown so far, and dropped without being shown.
  uint64_t presentedCount() const;
  uint64_t droppedCount() const;

 protected:
  MetalLayer() = default;
  ~MetalLayer() override;

 private:
  friend class MetalDrawable;
  friend class MetalDisplayLink;
  enum class State { kFree, kHandedOut, kQueued, kOnScreen };
  struct Slot {
    MetalDrawable* drawable;  // retained
    State state;
    uint64_t request = 0;  // present request number while queued
    uint64_t dueNs = 0;    // refresh it is due at, once its GPU work completed
    unsigned scanOuts = 0;  // window-server reads of its texture under way
  };
  // Null when none is free now (callers hold `mutex_`).
  MetalDrawable* takeFreeLocked();
  MetalDrawable* tryNextDrawable(bool wait);
  void requestPresent(MetalDrawable* drawable, double atTime, bool planned);
  void queueForScreen(MetalDrawable* drawable, uint64_t notBeforeNs, uint64_t request);
  void showOrDrop(MetalDrawable* drawable, uint64_t request, uint64_t refreshNs);
  Slot* slotOf(MetalDrawable* drawable);

  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* fenceQueue_ = nullptr;  // orders presents after earlier GPU work
  MTL::PixelFormat pixelFormat_ = MTL::PixelFormatBGRA8Unorm;
  bool framebufferOnly_ = true;
  NS::UInteger maxDrawables_ = 3;
  bool allowsTimeout_ = true;
  bool displaySync_ = true;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  CGSize drawableSize_{};
  std::vector<Slot> pool_;
  MetalDrawable* onScreen_ = nullptr;
  uint64_t presentedCount_ = 0, droppedCount_ = 0;
  uint64_t lastRequest_ = 0;  // the newest present request queued
  NS::UInteger nextId_ = 1;
};

}  // namespace CA
