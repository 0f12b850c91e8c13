// CVMetalTextureCache: Metal textures over the planes of IOSurface-backed
// pixel buffers. A texture aliases the plane's memory and keeps its pixel
// buffer alive. C++ only, since the Metal layer is.
#pragma once
#include <CoreVideo/CVImageBuffer.h>
#include <CoreVideo/CVReturn.h>

#include <Metal/MTLTypes.hpp>

namespace MTL {
class Device;
class Texture;
}  // namespace MTL

typedef CVImageBufferRef CVMetalTextureRef;
typedef struct __CVMetalTextureCache* CVMetalTextureCacheRef;

CF_EXTERN_C_BEGIN

CF_EXPORT CFTypeID CVMetalTextureCacheGetTypeID(void);
CF_EXPORT CVReturn CVMetalTextureCacheCreate(CFAllocatorRef allocator, CFDictionaryRef cache_attributes,
                                             MTL::Device* metal_device, CFDictionaryRef texture_attributes,
                                             CVMetalTextureCacheRef* cache_out);
// A texture over plane `plane_index` of an IOSurface-backed pixel buffer, of
// `width` x `height` texels in `pixel_format` (whose bytes per pixel must be
// the plane's bytes per element; the size must fit inside the plane).
CF_EXPORT CVReturn CVMetalTextureCacheCreateTextureFromImage(CFAllocatorRef allocator, CVMetalTextureCacheRef cache,
                                                             CVImageBufferRef source_image,
                                                             CFDictionaryRef texture_attributes,
                                                             MTL::PixelFormat pixel_format, size_t width, size_t height,
                                                             size_t plane_index, CVMetalTextureRef* texture_out);
// Textures are made afresh each time and nothing is cached: a no-op.
CF_EXPORT void CVMetalTextureCacheFlush(CVMetalTextureCacheRef cache, CVOptionFlags options);

CF_EXPORT CFTypeID CVMetalTextureGetTypeID(void);
// The texture, valid while the CVMetalTexture lives.
CF_EXPORT MTL::Texture* CVMetalTextureGetTexture(CVMetalTextureRef image);
CF_EXPORT Boolean CVMetalTextureIsFlipped(CVMetalTextureRef image);

CF_EXTERN_C_END
