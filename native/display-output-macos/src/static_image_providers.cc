// Still pictures as frame providers: each call draws one new surface on the
// calling thread and publishes it as the provider's only frame.
#include <AppKit/NSImage.hpp>

#include <algorithm>
#include <cstring>

#include "output_view.h"
#include "static_frames.h"

namespace OutputView {

namespace {

struct Drawn {
  IOSurfaceRef surface = nullptr;  // one reference, or null with `failure`
  const char* failure = nullptr;
};

// Decodes and draws an encoded picture, stretched to the settled size.
Drawn DrawImage(const uint8_t* bytes, size_t length, PictureSize size) {
  NS::Image* image = NS::Image::createWithData(bytes, length);
  if (!image) return {nullptr, "PNG decode failed"};
  const uint32_t w = std::max<uint32_t>(size.width.value_or(image->pixelsWide()), 1);
  const uint32_t h = std::max<uint32_t>(size.height.value_or(image->pixelsHigh()), 1);
  IOSurfaceRef surface = CreateStaticSurface(w, h);
  if (!surface || IOSurfaceLock(surface, 0, nullptr) != kIOReturnSuccess) {
    if (surface) CFRelease(surface);
    image->release();
    return {nullptr, "IOSurface allocation failed"};
  }
  std::memset(IOSurfaceGetBaseAddress(surface), 0, IOSurfaceGetAllocSize(surface));
  DrawPixelsBottomUp(image->bitmapData(), image->pixelsWide(), image->pixelsHigh(), image->bytesPerRow(), surface);
  IOSurfaceUnlock(surface, 0, nullptr);
  image->release();
  return {surface, nullptr};
}

// Publishes a drawn surface as the next frame and gives up the own reference.
uint64_t PublishNext(OstrelFrameProviderState* provider, IOSurfaceRef surface) {
  const uint64_t generation = provider->Generation() + 1;
  provider->Publish(surface, uint32_t(IOSurfaceGetWidth(surface)), uint32_t(IOSurfaceGetHeight(surface)),
                    kOstrelPixelFormatBGRA, generation, nullptr, false);
  CFRelease(surface);
  return generation;
}

NativeResult Published(uint64_t generation) {
  return NativeResult::Native(true, "success").Add("generation", double(generation)).Add("retainedProvider", true);
}

}  // namespace

std::shared_ptr<OstrelFrameProviderState> OutputViewCore::CreateStaticImageProvider(const uint8_t* bytes,
                                                                                    size_t length,
                                                                                    PictureSize size) {
  Drawn drawn = DrawImage(bytes, length, size);
  if (!drawn.surface) return nullptr;
  auto provider = OstrelFrameProviderState::Make();
  provider->Publish(drawn.surface, uint32_t(IOSurfaceGetWidth(drawn.surface)),
                    uint32_t(IOSurfaceGetHeight(drawn.surface)), kOstrelPixelFormatBGRA, 1, nullptr, false);
  CFRelease(drawn.surface);
  return provider;
}

NativeResult OutputViewCore::UpdateStaticImageProvider(OstrelFrameProviderState* provider, const uint8_t* bytes,
                                                       size_t length, PictureSize size) {
  if (!provider) return NativeResult::Native(false, "FrameProvider unavailable");
  Drawn drawn = DrawImage(bytes, length, size);
  if (!drawn.surface) return NativeResult::Native(false, drawn.failure);
  return Published(PublishNext(provider, drawn.surface));
}

NativeResult OutputViewCore::UpdateStaticBitmapProvider(OstrelFrameProviderState* provider, const uint8_t* bytes,
                                                        size_t length, uint32_t width, uint32_t height,
                                                        PictureSize output) {
  if (!provider) return NativeResult::Native(false, "FrameProvider unavailable");
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  if (uint64_t(length) < uint64_t(width) * 4 * uint64_t(height))
    return NativeResult::Native(false, "BGRA bitmap is smaller than its declared dimensions");
  const uint32_t ow = std::max<uint32_t>(output.width.value_or(width), 1);
  const uint32_t oh = std::max<uint32_t>(output.height.value_or(height), 1);
  IOSurfaceRef surface = CreateStaticSurface(ow, oh);
  if (!surface || IOSurfaceLock(surface, 0, nullptr) != kIOReturnSuccess) {
    if (surface) CFRelease(surface);
    return NativeResult::Native(false, "IOSurface allocation failed");
  }
  DrawPixelsBottomUp(bytes, width, height, size_t(width) * 4, surface);
  IOSurfaceUnlock(surface, 0, nullptr);
  return Published(PublishNext(provider, surface));
}

}  // namespace OutputView
