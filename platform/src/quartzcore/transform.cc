// Layer transforms and the media clock.
#include <QuartzCore/CATransform3D.h>

#include <cstring>

#include "../mach/mach_ticks.h"

extern "C" {

const CATransform3D CATransform3DIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool CATransform3DEqualToTransform(CATransform3D a, CATransform3D b) {
  const CGFloat* x = &a.m11;
  const CGFloat* y = &b.m11;
  for (int i = 0; i < 16; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

bool CATransform3DIsIdentity(CATransform3D t) { return CATransform3DEqualToTransform(t, CATransform3DIdentity); }

CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
  CATransform3D t = CATransform3DIdentity;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

CATransform3D CATransform3DMakeAffineTransform(CGAffineTransform m) {
  CATransform3D t = CATransform3DIdentity;
  t.m11 = m.a;
  t.m12 = m.b;
  t.m21 = m.c;
  t.m22 = m.d;
  t.m41 = m.tx;
  t.m42 = m.ty;
  return t;
}

bool CATransform3DIsAffine(CATransform3D t) {
  return t.m13 == 0 && t.m14 == 0 && t.m23 == 0 && t.m24 == 0 && t.m31 == 0 && t.m32 == 0 && t.m33 == 1 &&
         t.m34 == 0 && t.m43 == 0 && t.m44 == 1;
}

CGAffineTransform CATransform3DGetAffineTransform(CATransform3D t) {
  return CGAffineTransform{t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}

double CACurrentMediaTime(void) { return qrb::mach::NowSeconds(); }

}  // extern "C"
