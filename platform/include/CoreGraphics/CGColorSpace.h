// Colour spaces. Only device RGB exists here.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreGraphics/CGBase.h>

typedef struct CGColorSpace* CGColorSpaceRef;

extern "C" {
CFTypeID CGColorSpaceGetTypeID(void);
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);
size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
}
