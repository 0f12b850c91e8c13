// Still pictures and IOSurfaces put straight into keyed surfaces: a decoded
// picture as the surface layer's contents, or one GPU copy of an IOSurface
// into a drawable of the surface's Metal layer, presented once.
#include <AppKit/NSImage.hpp>
#include <CoreGraphics/CGColor.h>
#include <IOSurface/IOSurface.h>
#include <sim/iosurface.h>

#include "output_view.h"
#include "surface_views.h"

namespace OutputView {

namespace {

double DisplayScale(NS::View* parent) {
  NS::Window* window = parent->window();
  const double scale = window ? window->backingScaleFactor() : 0;
  if (scale != 0) return scale;
  NS::Screen* main = NS::Screen::mainScreen();
  return main ? main->backingScaleFactor() : 1;
}

NS::View* MakeHiddenView(NS::View* view) {
  view->setWantsLayer(true);
  view->setHidden(true);
  return view;
}

// One blit of the whole texture into the drawable, presented when scheduled.
void CopyAndPresent(OstrelIOSurfaceView* view, MTL::Texture* texture, CA::MetalDrawable* drawable) {
  MTL::CommandBuffer* buffer = view->metalQueue()->commandBuffer();
  MTL::BlitCommandEncoder* blit = buffer->blitCommandEncoder();
  blit->copyFromTexture(texture, 0, 0, MTL::Origin{0, 0, 0}, MTL::Size{texture->width(), texture->height(), 1},
                        drawable->texture(), 0, 0, MTL::Origin{0, 0, 0});
  blit->endEncoding();
  buffer->presentDrawable(drawable);
  buffer->commit();
}

}  // namespace

NativeResult OutputViewCore::UpsertStaticImageSurface(const std::string& id, NS::View* parent,
                                                      const BoundsReader& bounds, const uint8_t* bytes,
                                                      size_t length) {
  if (!NS::Thread::isMainThread()) return NativeResult::Native(false, "static surface update must run on main thread");
  if (id.empty() || !parent) return NativeResult::Native(false, "surface id or parent is unavailable");
  NS::Image* image = NS::Image::createWithData(bytes, length);
  if (!image) return NativeResult::Native(false, "PNG image decode failed");
  const CGRect frame = bounds(parent);
  PlaceSurface(id, parent, frame, surfaces_.Find(id),
               [](CGRect f) { return MakeHiddenView(OstrelVideoPassthroughView::create(f)); });
  NS::View* view = surfaces_.Find(id);
  CA::Layer* layer = view->layer();
  layer->setBackgroundColor(CGColorGetConstantColor(kCGColorBlack));
  layer->setContents(image);
  layer->setContentsGravity(CA::kGravityResize);
  layer->setContentsScale(DisplayScale(parent));
  layer->setOpacity(1);
  layer->setTransform(CATransform3DIdentity);
  layer->setMask(nullptr);
  image->release();
  return NativeResult::Native(true, "success")
      .Add("surfaceId", id)
      .Add("width", view->frame().size.width)
      .Add("height", view->frame().size.height);
}

NativeResult OutputViewCore::UpsertIOSurfaceSurface(const std::string& id, NS::View* parent,
                                                    const BoundsReader& bounds, uint32_t surfaceId) {
  if (!NS::Thread::isMainThread()) return NativeResult::Native(false, "IOSurface update must run on main thread");
  if (id.empty() || !parent) return NativeResult::Native(false, "surface id or parent is unavailable");
  IOSurfaceRef surface = IOSurfaceLookup(surfaceId);
  if (!surface) return NativeResult::Native(false, "IOSurface not found");
  const CGRect frame = bounds(parent);
  NS::View* existing = surfaces_.Find(id);
  if (existing && !dynamic_cast<OstrelIOSurfaceView*>(existing)) {
    existing->removeFromSuperview();
    surfaces_.Erase(id);
    existing = nullptr;
  }
  const bool created = PlaceSurface(id, parent, frame, existing,
                                    [](CGRect f) { return MakeHiddenView(OstrelIOSurfaceView::create(f)); });
  auto* view = static_cast<OstrelIOSurfaceView*>(surfaces_.Find(id));
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  NativeResult answer = NativeResult::Native(true, "success")
                            .Add("surfaceId", id)
                            .Add("ioSurfaceId", surfaceId)
                            .Add("created", created)
                            .Add("cpuReadback", false);
  std::string error;
  if (!EnsureIOSurfacePresenter(view, &error, false)) {
    answer = NativeResult::Native(false, error);
  } else {
    CA::MetalLayer* layer = view->metalLayer();
    layer->setContentsScale(DisplayScale(parent));
    layer->setFrame(view->bounds());
    layer->setDrawableSize(CGSize{double(IOSurfaceGetWidth(surface)), double(IOSurfaceGetHeight(surface))});
    auto* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, IOSurfaceGetWidth(surface),
                                                          IOSurfaceGetHeight(surface), false);
    d->setStorageMode(MTL::StorageModeShared);
    d->setUsage(MTL::TextureUsageShaderRead);
    MTL::Texture* texture = view->metalDevice()->newTexture(d, surface, 0);
    CA::MetalDrawable* drawable = texture ? layer->nextDrawable() : nullptr;
    if (!texture) answer = NativeResult::Native(false, "IOSurface Metal texture unavailable");
    else if (!drawable) answer = NativeResult::Native(false, "Metal drawable unavailable");
    else CopyAndPresent(view, texture, drawable);
    if (texture) texture->release();
  }
  pool->release();
  CFRelease(surface);
  return answer;
}

}  // namespace OutputView
