// Keys of the property dictionaries of images.
#pragma once

#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

// CFNumber: the stored pixel size, before any orientation is applied.
CF_EXPORT const CFStringRef kCGImagePropertyPixelWidth;
CF_EXPORT const CFStringRef kCGImagePropertyPixelHeight;
// CFNumber 1 to 8, the EXIF/TIFF orientation; absent when the file has none.
CF_EXPORT const CFStringRef kCGImagePropertyOrientation;

CF_EXTERN_C_END
