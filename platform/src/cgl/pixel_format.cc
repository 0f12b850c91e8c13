// CGL pixel formats: the attribute list is checked and remembered; the
// context made from it asks EGL for the matching OpenGL version.
#include "objects.h"

namespace {

// Attributes followed by a value.
bool TakesValue(GLint attribute) {
  switch (attribute) {
    case kCGLPFAColorSize:
    case kCGLPFAAlphaSize:
    case kCGLPFADepthSize:
    case kCGLPFARendererID:
    case kCGLPFAOpenGLProfile:
      return true;
  }
  return false;
}

bool KnownFlag(GLint attribute) {
  switch (attribute) {
    case kCGLPFADoubleBuffer:
    case kCGLPFAColorFloat:
    case kCGLPFANoRecovery:
    case kCGLPFAAccelerated:
    case kCGLPFABackingStore:
    case kCGLPFAAllowOfflineRenderers:
    case kCGLPFASupportsAutomaticGraphicsSwitching:
      return true;
  }
  return false;
}

bool KnownProfile(GLint profile) {
  return profile == kCGLOGLPVersion_Legacy || profile == kCGLOGLPVersion_3_2_Core ||
         profile == kCGLOGLPVersion_GL4_Core;
}

}  // namespace

CGLError CGLChoosePixelFormat(const CGLPixelFormatAttribute* attribs, CGLPixelFormatObj* pix, GLint* npix) {
  if (!attribs || !pix || !npix) return kCGLBadAddress;
  *pix = nullptr;
  *npix = 0;
  auto format = std::make_unique<_CGLPixelFormatObject>();
  for (const CGLPixelFormatAttribute* a = attribs; *a != kCGLPFATerminator; ++a) {
    GLint attribute = *a;
    if (TakesValue(attribute)) {
      GLint value = *++a;
      if (attribute == kCGLPFAOpenGLProfile && !KnownProfile(value)) return kCGLBadPixelFormat;
      if (attribute == kCGLPFAOpenGLProfile) format->profile = value;
      if (attribute == kCGLPFARendererID) format->software = value == kCGLRendererGenericFloatID;
      if (attribute == kCGLPFAColorSize) format->color_size = value;
    } else if (!KnownFlag(attribute)) {
      return kCGLBadAttribute;
    }
    if (attribute == kCGLPFADoubleBuffer) format->double_buffer = true;
    if (attribute == kCGLPFAColorFloat) format->color_float = true;
  }
  if (qrb::cgl::Display() == EGL_NO_DISPLAY) return kCGLNoError;  // no renderer: *npix stays 0
  *pix = format.release();
  *npix = 1;
  return kCGLNoError;
}

CGLPixelFormatObj CGLRetainPixelFormat(CGLPixelFormatObj pix) {
  if (pix) pix->refs.fetch_add(1);
  return pix;
}

void CGLReleasePixelFormat(CGLPixelFormatObj pix) {
  if (pix && pix->refs.fetch_sub(1) == 1) delete pix;
}

CGLError CGLDestroyPixelFormat(CGLPixelFormatObj pix) {
  if (!pix) return kCGLBadPixelFormat;
  CGLReleasePixelFormat(pix);
  return kCGLNoError;
}

CGLError CGLDescribePixelFormat(CGLPixelFormatObj pix, GLint pix_num, CGLPixelFormatAttribute attrib, GLint* value) {
  if (!pix || pix_num != 0) return kCGLBadPixelFormat;
  if (!value) return kCGLBadAddress;
  switch (attrib) {
    case kCGLPFAOpenGLProfile: *value = pix->profile; return kCGLNoError;
    case kCGLPFARendererID: *value = pix->software ? kCGLRendererGenericFloatID : 0x00022600; return kCGLNoError;
    case kCGLPFAColorSize: *value = pix->color_size; return kCGLNoError;
    case kCGLPFADoubleBuffer: *value = pix->double_buffer; return kCGLNoError;
    case kCGLPFAColorFloat: *value = pix->color_float; return kCGLNoError;
    case kCGLPFANoRecovery:
    case kCGLPFAAccelerated: *value = !pix->software; return kCGLNoError;
    default: return kCGLBadAttribute;
  }
}
