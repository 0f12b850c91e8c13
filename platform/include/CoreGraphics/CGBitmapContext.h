// Contexts that draw into memory.
#pragma once

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>

extern "C" {
// 8 bits per component, device RGB, four bytes a pixel with premultiplied
// or skipped alpha first or last, in either byte order. With data NULL the
// context owns its memory; otherwise it draws into data (bytesPerRow bytes a
// row, top row first), which must outlive it. Other layouts give NULL.
// bytesPerRow 0 lets the context choose.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo);
size_t CGBitmapContextGetWidth(CGContextRef context);
size_t CGBitmapContextGetHeight(CGContextRef context);
// A copy of the context's current pixels.
CGImageRef CGBitmapContextCreateImage(CGContextRef context);
}
