// Small helpers for the reference-counted GPU objects the plug-in keeps.
#pragma once
#include <IOSurface/IOSurface.h>
#include <Metal/Metal.hpp>

namespace FrameRelay {

template <typename T>
void ReleaseObject(T*& object) {
  if (object) object->release();
  object = nullptr;
}

// A shader-read BGRA texture over the whole of `surface`, or null.
inline MTL::Texture* NewSourceTexture(MTL::Device* device, IOSurfaceRef surface) {
  MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(
      MTL::PixelFormatBGRA8Unorm, IOSurfaceGetWidth(surface), IOSurfaceGetHeight(surface), false);
  d->setStorageMode(MTL::StorageModeShared);
  d->setUsage(MTL::TextureUsageShaderRead);
  return device->newTexture(d, surface, 0);
}

}  // namespace FrameRelay
