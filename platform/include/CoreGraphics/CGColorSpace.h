// Colour spaces: device RGB, which drawing here uses, and the system's
// named spaces, which carry only their name.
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

extern const CFStringRef kCGColorSpaceDisplayP3;
extern const CFStringRef kCGColorSpaceDisplayP3_HLG;
extern const CFStringRef kCGColorSpaceDisplayP3_PQ;
extern const CFStringRef kCGColorSpaceLinearDisplayP3;
extern const CFStringRef kCGColorSpaceDCIP3;
extern const CFStringRef kCGColorSpaceITUR_2020;
extern const CFStringRef kCGColorSpaceLinearITUR_2020;
extern const CFStringRef kCGColorSpaceITUR_2100_HLG;
extern const CFStringRef kCGColorSpaceITUR_2100_PQ;
extern const CFStringRef kCGColorSpaceITUR_709;
extern const CFStringRef kCGColorSpaceSRGB;
extern const CFStringRef kCGColorSpaceLinearSRGB;
extern const CFStringRef kCGColorSpaceGenericRGBLinear;
extern const CFStringRef kCGColorSpaceAdobeRGB1998;
// A named space (one reference for the caller), or NULL for other names.
CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name);
// The space's name (one reference for the caller), or NULL for device RGB.
CFStringRef CGColorSpaceCopyName(CGColorSpaceRef space);
}
