// CVPixelBufferPool: recycles IOSurface-backed pixel buffers of one geometry.
// A buffer goes back to its pool when its last reference goes; its memory is
// handed out again once nothing else holds or uses its surface.
#pragma once
#include <CoreVideo/CVPixelBuffer.h>

CF_EXTERN_C_BEGIN

typedef struct __CVPixelBufferPool* CVPixelBufferPoolRef;

// Pool attributes.
CF_EXPORT const CFStringRef kCVPixelBufferPoolMinimumBufferCountKey;  // unused buffers kept at least
CF_EXPORT const CFStringRef kCVPixelBufferPoolMaximumBufferAgeKey;    // seconds an unused buffer is kept (1)
// Auxiliary attribute: refuse with kCVReturnWouldExceedAllocationThreshold
// when the pool would then own more buffers than this.
CF_EXPORT const CFStringRef kCVPixelBufferPoolAllocationThresholdKey;

typedef CVOptionFlags CVPixelBufferPoolFlushFlags;
enum { kCVPixelBufferPoolFlushExcessBuffers = 1 };

CF_EXPORT CFTypeID CVPixelBufferPoolGetTypeID(void);
CF_EXPORT CVPixelBufferPoolRef CVPixelBufferPoolRetain(CVPixelBufferPoolRef pool);
CF_EXPORT void CVPixelBufferPoolRelease(CVPixelBufferPoolRef pool);

// The pixel-buffer attributes must give kCVPixelBufferWidthKey,
// kCVPixelBufferHeightKey and kCVPixelBufferPixelFormatTypeKey.
CF_EXPORT CVReturn CVPixelBufferPoolCreate(CFAllocatorRef allocator, CFDictionaryRef pool_attributes,
                                           CFDictionaryRef pixel_buffer_attributes, CVPixelBufferPoolRef* pool_out);
CF_EXPORT CFDictionaryRef CVPixelBufferPoolGetAttributes(CVPixelBufferPoolRef pool);
CF_EXPORT CFDictionaryRef CVPixelBufferPoolGetPixelBufferAttributes(CVPixelBufferPoolRef pool);

CF_EXPORT CVReturn CVPixelBufferPoolCreatePixelBuffer(CFAllocatorRef allocator, CVPixelBufferPoolRef pool,
                                                      CVPixelBufferRef* pixel_buffer_out);
CF_EXPORT CVReturn CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(CFAllocatorRef allocator,
                                                                       CVPixelBufferPoolRef pool,
                                                                       CFDictionaryRef aux_attributes,
                                                                       CVPixelBufferRef* pixel_buffer_out);
// Frees unused buffers: all of them with kCVPixelBufferPoolFlushExcessBuffers,
// else those past the maximum age (keeping the minimum count).
CF_EXPORT void CVPixelBufferPoolFlush(CVPixelBufferPoolRef pool, CVPixelBufferPoolFlushFlags options);

CF_EXTERN_C_END
