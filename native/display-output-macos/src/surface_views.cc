#include "surface_views.h"

#include <algorithm>
#include <cmath>

namespace OutputView {

namespace {

template <class T>
void Assign(T*& slot, T* value) {
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

}  // namespace

PresentationPlacement PlacePresentation(const PresentationGeometry& g, double W, double H) {
  W = W < 1 ? 1 : W;
  H = H < 1 ? 1 : H;
  double A = g.sceneAspect;
  if (A == 0) A = 16.0 / 9.0;
  else if (A < 0.0001) A = 0.0001;
  double w = W, h = H;
  const bool wider = W / H > A;
  if (g.fit == 0) {
    w = wider ? H * A : W;
    h = wider ? H : W / A;
  } else if (g.fit == 1) {
    w = wider ? W : H * A;
    h = wider ? W / A : H;
  }
  const double s = std::max(g.scale / 100, 0.01);
  const double sx = std::max(g.stretchX / 100, 0.01);
  const double sy = std::max(g.stretchY / 100, 0.01);
  return PresentationPlacement{
      .size = CGSize{w * s * sx, h * s * sy},
      .position = CGPoint{W * (g.offsetX / 100 + 0.5), H * (0.5 - g.offsetY / 100)},
      .rotation = -g.rotation * M_PI / 180,
  };
}

OstrelIOSurfaceView::~OstrelIOSurfaceView() {
  Assign<CA::MetalLayer>(metalLayer_, nullptr);
  Assign<CA::Layer>(surfaceLayer_, nullptr);
  Assign<MTL::CommandQueue>(queue_, nullptr);
  Assign<MTL::Device>(device_, nullptr);
}

void OstrelIOSurfaceView::setMetalLayer(CA::MetalLayer* layer) { Assign(metalLayer_, layer); }
void OstrelIOSurfaceView::setSurfaceLayer(CA::Layer* layer) { Assign(surfaceLayer_, layer); }
void OstrelIOSurfaceView::setMetalDevice(MTL::Device* device) { Assign(device_, device); }
void OstrelIOSurfaceView::setMetalQueue(MTL::CommandQueue* queue) { Assign(queue_, queue); }

void OstrelIOSurfaceView::applyPresentationTransform() {
  CA::Layer* target = surfaceLayer_ ? surfaceLayer_ : metalLayer_;
  if (!target) return;
  if (hasOperatorViewport) {
    CA::Transaction::begin();
    CA::Transaction::setDisableActions(true);
  }
  const CGRect b = bounds();
  const PresentationPlacement p = PlacePresentation(geometry, b.size.width, b.size.height);
  target->setAnchorPoint(CGPoint{0.5, 0.5});
  target->setBounds(CGRect{{0, 0}, p.size});
  target->setPosition(p.position);
  target->setAffineTransform(CGAffineTransformMakeRotation(p.rotation));
  if (hasOperatorViewport) CA::Transaction::commit();
}

bool EnsureIOSurfacePresenter(OstrelIOSurfaceView* view, std::string* error, bool surfaceLayer) {
  if (!view) {
    *error = "IOSurface presenter view is unavailable";
    return false;
  }
  if (!view->metalDevice()) {
    MTL::Device* device = MTLCreateSystemDefaultDevice();
    view->setMetalDevice(device);
    if (device) device->release();
  }
  if (!view->metalDevice()) {
    *error = "Metal device is unavailable";
    return false;
  }
  if (!view->metalQueue()) {
    MTL::CommandQueue* queue = view->metalDevice()->newCommandQueue();
    view->setMetalQueue(queue);
    if (queue) queue->release();
  }
  if (!view->metalQueue()) {
    *error = "Metal command queue is unavailable";
    return false;
  }
  view->setWantsLayer(true);
  CA::Layer* backing = view->layer();
  backing->setMasksToBounds(true);
  if (surfaceLayer) {
    CA::Layer* layer = CA::Layer::create();
    layer->setContentsGravity(CA::kGravityResize);
    layer->setContentsFormat(CA::kContentsFormatRGBA8Uint);
    layer->setOpaque(true);
    view->setSurfaceLayer(layer);
    backing->addSublayer(layer);
    layer->release();
  } else if (!view->metalLayer()) {
    CA::MetalLayer* layer = CA::MetalLayer::create();
    layer->setDevice(view->metalDevice());
    layer->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
    layer->setFramebufferOnly(false);
    layer->setOpaque(true);
    layer->setMaximumDrawableCount(3);
    layer->setAllowsNextDrawableTimeout(true);
    layer->setDisplaySyncEnabled(true);
    view->setMetalLayer(layer);
    backing->addSublayer(layer);
    layer->release();
  }
  view->applyPresentationTransform();
  return true;
}

}  // namespace OutputView
