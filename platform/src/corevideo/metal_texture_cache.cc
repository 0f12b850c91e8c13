// CVMetalTextureCache over the Metal layer's IOSurface textures.
#include <CoreFoundation/CFRuntime.h>
#include <CoreVideo/CVMetalTextureCache.h>
#include <CoreVideo/CVPixelBufferIOSurface.h>

#include <Metal/Metal.hpp>

namespace qrb::cv {
namespace {

class MetalTextureCache : public cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = cf::RegisterType("CVMetalTextureCache");
    return id;
  }
  explicit MetalTextureCache(MTL::Device* device) : Object(StaticTypeID()), device_(device->retain()) {}
  ~MetalTextureCache() override { device_->release(); }
  MTL::Device* device() const { return device_; }

 private:
  MTL::Device* device_;
};

class MetalTexture : public cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = cf::RegisterType("CVMetalTexture");
    return id;
  }
  MetalTexture(MTL::Texture* texture, CVImageBufferRef image)
      : Object(StaticTypeID()), texture_(texture), image_(cf::Ref<CVImageBufferRef>::Retain(image)) {}
  ~MetalTexture() override { texture_->release(); }
  MTL::Texture* texture() const { return texture_; }

 private:
  MTL::Texture* texture_;
  cf::Ref<CVImageBufferRef> image_;  // keeps the surface's pixel buffer alive
};

}  // namespace
}  // namespace qrb::cv

using qrb::cv::MetalTexture;
using qrb::cv::MetalTextureCache;

extern "C" {

CFTypeID CVMetalTextureCacheGetTypeID(void) { return MetalTextureCache::StaticTypeID(); }
CFTypeID CVMetalTextureGetTypeID(void) { return MetalTexture::StaticTypeID(); }

CVReturn CVMetalTextureCacheCreate(CFAllocatorRef, CFDictionaryRef, MTL::Device* device, CFDictionaryRef,
                                   CVMetalTextureCacheRef* cache_out) {
  if (!cache_out) return kCVReturnInvalidArgument;
  *cache_out = nullptr;
  if (!device) return kCVReturnInvalidArgument;
  *cache_out = qrb::cf::AsMutableRef<CVMetalTextureCacheRef>(new MetalTextureCache(device));
  return kCVReturnSuccess;
}

CVReturn CVMetalTextureCacheCreateTextureFromImage(CFAllocatorRef, CVMetalTextureCacheRef cache, CVImageBufferRef image,
                                                   CFDictionaryRef, MTL::PixelFormat format, size_t width,
                                                   size_t height, size_t plane, CVMetalTextureRef* texture_out) {
  if (!texture_out) return kCVReturnInvalidArgument;
  *texture_out = nullptr;
  auto* c = qrb::cf::Cast<MetalTextureCache>(cache);
  if (!c || !image || CFGetTypeID(image) != CVPixelBufferGetTypeID()) return kCVReturnInvalidArgument;
  IOSurfaceRef surface = CVPixelBufferGetIOSurface(image);
  if (!surface) return kCVReturnPixelBufferNotMetalCompatible;
  MTL::TextureDescriptor* desc = MTL::TextureDescriptor::alloc()->init();
  desc->setPixelFormat(format);
  desc->setWidth(width);
  desc->setHeight(height);
  desc->setStorageMode(MTL::StorageModeShared);
  desc->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageShaderWrite);
  MTL::Texture* texture = c->device()->newTexture(desc, surface, plane);
  desc->release();
  if (!texture) return kCVReturnInvalidArgument;
  *texture_out = qrb::cf::AsMutableRef<CVMetalTextureRef>(new MetalTexture(texture, image));
  return kCVReturnSuccess;
}

void CVMetalTextureCacheFlush(CVMetalTextureCacheRef, CVOptionFlags) {}

MTL::Texture* CVMetalTextureGetTexture(CVMetalTextureRef image) {
  auto* t = qrb::cf::Cast<MetalTexture>(image);
  return t ? t->texture() : nullptr;
}

// Textures over surfaces keep the surface's row order: never flipped.
Boolean CVMetalTextureIsFlipped(CVMetalTextureRef) { return false; }

}  // extern "C"
