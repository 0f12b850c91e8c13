// Layer transforms: 4x4 matrices applied to row vectors, as Core Animation does.
#pragma once

#include <CoreGraphics/CGAffineTransform.h>

struct CATransform3D {
  CGFloat m11, m12, m13, m14;
  CGFloat m21, m22, m23, m24;
  CGFloat m31, m32, m33, m34;
  CGFloat m41, m42, m43, m44;
};

extern "C" {
extern const CATransform3D CATransform3DIdentity;
bool CATransform3DIsIdentity(CATransform3D t);
bool CATransform3DEqualToTransform(CATransform3D a, CATransform3D b);
CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz);
CATransform3D CATransform3DMakeAffineTransform(CGAffineTransform m);
bool CATransform3DIsAffine(CATransform3D t);
CGAffineTransform CATransform3DGetAffineTransform(CATransform3D t);
// The media clock in seconds: Mach absolute time through its timebase.
double CACurrentMediaTime(void);
}
