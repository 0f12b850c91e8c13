// Colours: four sRGB components (red, green, blue, alpha).
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreGraphics/CGBase.h>

typedef struct CGColor* CGColorRef;

extern "C" {
extern const CFStringRef kCGColorBlack;
extern const CFStringRef kCGColorWhite;
extern const CFStringRef kCGColorClear;

CFTypeID CGColorGetTypeID(void);
CGColorRef CGColorCreateSRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
// One of the constant colours above (not owned by the caller), or NULL.
CGColorRef CGColorGetConstantColor(CFStringRef colorName);
CGColorRef CGColorRetain(CGColorRef color);
void CGColorRelease(CGColorRef color);
size_t CGColorGetNumberOfComponents(CGColorRef color);
// Red, green, blue, alpha.
const CGFloat* CGColorGetComponents(CGColorRef color);
CGFloat CGColorGetAlpha(CGColorRef color);
bool CGColorEqualToColor(CGColorRef color1, CGColorRef color2);
}
