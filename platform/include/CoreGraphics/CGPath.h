// Paths of rectangles and ellipses, as masks use them, with hit testing by
// the non-zero or even-odd rule.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreGraphics/CGAffineTransform.h>

typedef const struct CGPath* CGPathRef;
typedef struct CGPath* CGMutablePathRef;

extern "C" {
CFTypeID CGPathGetTypeID(void);
CGMutablePathRef CGPathCreateMutable(void);
CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform* transform);
CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* transform);
CGPathRef CGPathCreateCopy(CGPathRef path);
CGPathRef CGPathRetain(CGPathRef path);
void CGPathRelease(CGPathRef path);
// Each shape is a closed subpath; `transform` (may be NULL) applies to it.
void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform* transform, CGRect rect);
void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform* transform, CGRect rect);
bool CGPathIsEmpty(CGPathRef path);
CGRect CGPathGetBoundingBox(CGPathRef path);
// Whether the point lies inside the filled path (even-odd rule when eoFill).
bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform* transform, CGPoint point, bool eoFill);
bool CGPathEqualToPath(CGPathRef path1, CGPathRef path2);
}
