// Reading images from files: their count, properties and decoded thumbnails.
#pragma once

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGImage.h>

typedef struct CGImageSource* CGImageSourceRef;

CF_EXTERN_C_BEGIN

// Options (CFBoolean unless said otherwise).
CF_EXPORT const CFStringRef kCGImageSourceShouldCache;
CF_EXPORT const CFStringRef kCGImageSourceShouldCacheImmediately;
CF_EXPORT const CFStringRef kCGImageSourceCreateThumbnailFromImageIfAbsent;
CF_EXPORT const CFStringRef kCGImageSourceCreateThumbnailFromImageAlways;
CF_EXPORT const CFStringRef kCGImageSourceCreateThumbnailWithTransform;
// CFNumber: the longest side a thumbnail may have.
CF_EXPORT const CFStringRef kCGImageSourceThumbnailMaxPixelSize;

CF_EXPORT CFTypeID CGImageSourceGetTypeID(void);
// NULL when the file cannot be read or holds no image this layer can decode
// (JPEG, PNG, GIF, TIFF, WebP, HEIF/AVIF, JPEG 2000, JPEG XL).
// Released with CFRelease.
CF_EXPORT CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef options);
CF_EXPORT size_t CGImageSourceGetCount(CGImageSourceRef source);
// The image meant to be shown (HEIF files name one; other files: 0).
CF_EXPORT size_t CGImageSourceGetPrimaryImageIndex(CGImageSourceRef source);
// Pixel size and orientation of one image; NULL past the last image.
CF_EXPORT CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(CGImageSourceRef source, size_t index,
                                                             CFDictionaryRef options);
// A decoded thumbnail made from the full image, no larger than the maximum
// pixel size on its longer side (never enlarged), upright when the transform
// is asked for. Embedded thumbnails are never used, so without
// kCGImageSourceCreateThumbnailFromImageIfAbsent or ...Always this gives NULL.
// NULL also when the image cannot be decoded.
CF_EXPORT CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef source, size_t index,
                                                         CFDictionaryRef options);

CF_EXTERN_C_END
