// The two view classes the plug-in puts into the host's windows: the
// pass-through view of every keyed surface (mouse events reach the host's
// content underneath) and the presenting view that owns the Metal objects
// and the presenting layer, placed from seven picture-geometry properties.
#pragma once
#include <AppKit/NSView.hpp>
#include <Metal/Metal.hpp>
#include <QuartzCore/QuartzCore.hpp>

#include <string>

namespace OutputView {

class OstrelVideoPassthroughView : public NS::View {
 public:
  static OstrelVideoPassthroughView* create(CGRect frame) { return new OstrelVideoPassthroughView(frame); }
  const char* className() const override { return "OstrelVideoPassthroughView"; }
  View* hitTest(CGPoint) override { return nullptr; }

 protected:
  explicit OstrelVideoPassthroughView(CGRect frame) : View(frame) {}
};

// Where the presenting layer goes inside a view of W x H points.
struct PresentationPlacement {
  CGSize size;        // layer bounds size
  CGPoint position;   // layer centre, bottom-left coordinates of the view
  double rotation;    // radians, for the layer's affine transform
};

struct PresentationGeometry {
  int64_t fit = 0;  // 0 contain, 1 cover, any other stretch
  double sceneAspect = 0;
  double scale = 100;
  double stretchX = 100, stretchY = 100;
  double offsetX = 0, offsetY = 0;
  double rotation = 0;  // degrees, clockwise on screen
};

PresentationPlacement PlacePresentation(const PresentationGeometry& g, double width, double height);

class OstrelIOSurfaceView : public OstrelVideoPassthroughView {
 public:
  static OstrelIOSurfaceView* create(CGRect frame) { return new OstrelIOSurfaceView(frame); }
  const char* className() const override { return "OstrelIOSurfaceView"; }
  void layout() override { applyPresentationTransform(); }

  bool hasOperatorViewport = false;
  PresentationGeometry geometry;

  CA::MetalLayer* metalLayer() const { return metalLayer_; }
  CA::Layer* surfaceLayer() const { return surfaceLayer_; }
  MTL::Device* metalDevice() const { return device_; }
  MTL::CommandQueue* metalQueue() const { return queue_; }
  void setMetalLayer(CA::MetalLayer* layer);
  void setSurfaceLayer(CA::Layer* layer);
  void setMetalDevice(MTL::Device* device);
  void setMetalQueue(MTL::CommandQueue* queue);

  void applyPresentationTransform();

 protected:
  explicit OstrelIOSurfaceView(CGRect frame) : OstrelVideoPassthroughView(frame) {}
  ~OstrelIOSurfaceView() override;

 private:
  CA::MetalLayer* metalLayer_ = nullptr;  // strong references
  CA::Layer* surfaceLayer_ = nullptr;
  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* queue_ = nullptr;
};

// Prepares `view` for one transport ("iosurface-layer" when `surfaceLayer`,
// else "metal-drawable"); false with `error` filled when it cannot.
bool EnsureIOSurfacePresenter(OstrelIOSurfaceView* view, std::string* error, bool surfaceLayer);

}  // namespace OutputView
