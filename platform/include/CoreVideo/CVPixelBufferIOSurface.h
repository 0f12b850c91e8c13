// Pixel buffers over IOSurfaces.
#pragma once
#include <CoreVideo/CVPixelBuffer.h>
#include <IOSurface/IOSurfaceRef.h>

CF_EXTERN_C_BEGIN

// A CFDictionary (may be empty): the buffer is made over a new IOSurface.
CF_EXPORT const CFStringRef kCVPixelBufferIOSurfacePropertiesKey;

// The buffer's surface (not retained for the caller), or NULL.
CF_EXPORT IOSurfaceRef CVPixelBufferGetIOSurface(CVPixelBufferRef pixel_buffer);
// A buffer over `surface`, which it keeps alive.
CF_EXPORT CVReturn CVPixelBufferCreateWithIOSurface(CFAllocatorRef allocator, IOSurfaceRef surface,
                                                    CFDictionaryRef pixel_buffer_attributes,
                                                    CVPixelBufferRef* pixel_buffer_out);

CF_EXTERN_C_END
