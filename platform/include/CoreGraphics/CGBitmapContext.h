// Contexts that draw into memory.
#pragma once

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>

extern "C" {
// Only what drawing pages needs is supported: the context owns its memory
// (data NULL), 8 bits per component, device RGB with
// kCGImageAlphaPremultipliedLast or kCGImageAlphaNoneSkipLast. Other layouts
// give NULL. bytesPerRow 0 lets the context choose.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo);
size_t CGBitmapContextGetWidth(CGContextRef context);
size_t CGBitmapContextGetHeight(CGContextRef context);
// A copy of the context's current pixels.
CGImageRef CGBitmapContextCreateImage(CGContextRef context);
}
