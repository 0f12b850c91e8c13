// Decoded, immutable bitmap images.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreGraphics/CGBase.h>

typedef struct CGImage* CGImageRef;

enum CGImageAlphaInfo : uint32_t {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
  kCGImageAlphaOnly = 7,
};

typedef uint32_t CGBitmapInfo;
constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
// The order of a pixel's four bytes: by default as the alpha info names them
// (32Big); 32Little reverses them (kCGImageAlphaPremultipliedFirst with it is
// B, G, R, A in memory).
constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0;
constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2 << 12;
constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4 << 12;

extern "C" {
CFTypeID CGImageGetTypeID(void);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
size_t CGImageGetBitsPerComponent(CGImageRef image);
size_t CGImageGetBitsPerPixel(CGImageRef image);
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image);
}
