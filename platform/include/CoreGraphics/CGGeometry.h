// Points, sizes and rectangles in the y-up Core Graphics coordinate space.
#pragma once

#include <CoreGraphics/CGBase.h>

struct CGPoint {
  CGFloat x;
  CGFloat y;
};

struct CGSize {
  CGFloat width;
  CGFloat height;
};

struct CGRect {
  CGPoint origin;
  CGSize size;
};

// The null rectangle: the result of intersecting rectangles that do not meet.
extern "C" const CGRect CGRectNull;
extern "C" const CGRect CGRectZero;

extern "C" {
CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height);
// A copy with non-negative width and height (negative sizes move the origin).
CGRect CGRectStandardize(CGRect rect);
CGFloat CGRectGetMinX(CGRect rect);
CGFloat CGRectGetMinY(CGRect rect);
CGFloat CGRectGetMaxX(CGRect rect);
CGFloat CGRectGetMaxY(CGRect rect);
CGFloat CGRectGetMidX(CGRect rect);
CGFloat CGRectGetMidY(CGRect rect);
CGFloat CGRectGetWidth(CGRect rect);
CGFloat CGRectGetHeight(CGRect rect);
bool CGRectIsNull(CGRect rect);
// True for the null rectangle and for rectangles of zero width or height.
bool CGRectIsEmpty(CGRect rect);
// The common part of two rectangles, or CGRectNull when they do not meet.
CGRect CGRectIntersection(CGRect r1, CGRect r2);
}
