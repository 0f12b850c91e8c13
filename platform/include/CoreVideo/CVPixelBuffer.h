// CVPixelBuffer: an image in memory, usually an IOSurface, with its planes.
#pragma once
#include <CoreVideo/CVImageBuffer.h>
#include <stddef.h>

CF_EXTERN_C_BEGIN

typedef CVImageBufferRef CVPixelBufferRef;

// Pixel formats the layer lays out (four-character codes).
enum {
  kCVPixelFormatType_32BGRA = 0x42475241,                          // 'BGRA'
  kCVPixelFormatType_32RGBA = 0x52474241,                          // 'RGBA'
  kCVPixelFormatType_422YpCbCr8 = 0x32767579,                      // '2vuy'
  kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 0x34323076,    // '420v' (NV12)
  kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = 0x34323066,     // '420f'
  kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange = 0x78343230,   // 'x420' (P010)
  kCVPixelFormatType_420YpCbCr10BiPlanarFullRange = 0x78663230,    // 'xf20'
};

typedef CVOptionFlags CVPixelBufferLockFlags;
enum { kCVPixelBufferLock_ReadOnly = 0x00000001 };

// Attribute keys.
CF_EXPORT const CFStringRef kCVPixelBufferPixelFormatTypeKey;  // CFNumber (or a CFArray of them)
CF_EXPORT const CFStringRef kCVPixelBufferWidthKey;
CF_EXPORT const CFStringRef kCVPixelBufferHeightKey;
CF_EXPORT const CFStringRef kCVPixelBufferBytesPerRowAlignmentKey;
CF_EXPORT const CFStringRef kCVPixelBufferMetalCompatibilityKey;  // accepted: every buffer is
CF_EXPORT const CFStringRef kCVPixelBufferOpenGLCompatibilityKey;  // accepted: every buffer is
CF_EXPORT const CFStringRef kCVPixelBufferCGImageCompatibilityKey;
CF_EXPORT const CFStringRef kCVPixelBufferCGBitmapContextCompatibilityKey;

CF_EXPORT CFTypeID CVPixelBufferGetTypeID(void);
CF_EXPORT CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef pixel_buffer);
CF_EXPORT void CVPixelBufferRelease(CVPixelBufferRef pixel_buffer);

// A new buffer (one reference) in *pixel_buffer_out. It is backed by an
// IOSurface when the attributes hold kCVPixelBufferIOSurfacePropertiesKey,
// else by ordinary memory.
CF_EXPORT CVReturn CVPixelBufferCreate(CFAllocatorRef allocator, size_t width, size_t height,
                                       OSType pixel_format_type, CFDictionaryRef pixel_buffer_attributes,
                                       CVPixelBufferRef* pixel_buffer_out);

// Brackets CPU access to the memory (with an IOSurface, its lock and seed).
CF_EXPORT CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pixel_buffer, CVPixelBufferLockFlags lock_flags);
CF_EXPORT CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pixel_buffer, CVPixelBufferLockFlags unlock_flags);

CF_EXPORT size_t CVPixelBufferGetWidth(CVPixelBufferRef pixel_buffer);
CF_EXPORT size_t CVPixelBufferGetHeight(CVPixelBufferRef pixel_buffer);
CF_EXPORT OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef pixel_buffer);
CF_EXPORT void* CVPixelBufferGetBaseAddress(CVPixelBufferRef pixel_buffer);
// Row length of a packed buffer (0 for a planar one: see the plane functions).
CF_EXPORT size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef pixel_buffer);
CF_EXPORT size_t CVPixelBufferGetDataSize(CVPixelBufferRef pixel_buffer);
CF_EXPORT Boolean CVPixelBufferIsPlanar(CVPixelBufferRef pixel_buffer);
// 0 for a packed buffer, whose plane functions then give 0 or NULL.
CF_EXPORT size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef pixel_buffer);
CF_EXPORT size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef pixel_buffer, size_t plane_index);
CF_EXPORT size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef pixel_buffer, size_t plane_index);
CF_EXPORT void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef pixel_buffer, size_t plane_index);
CF_EXPORT size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef pixel_buffer, size_t plane_index);

CF_EXTERN_C_END
