// CGL pixel formats: the attribute list is checked and remembered; the
// context made from it asks EGL for the matching OpenGL version.
#include "objects.h"

#include <sim/cgl.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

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

struct Refusals {
  std::mutex mutex;
  bool loaded = false;
  std::map<GLint, CGLError> errors;
  unsigned calls = 0;
};

Refusals& Refused() {
  static auto* r = new Refusals;
  return *r;
}

void LoadEnvironment(Refusals& r) {
  if (r.loaded) return;
  r.loaded = true;
  const char* spec = getenv("QRB_CGL_REFUSE");
  for (const char* p = spec; p && *p;) {
    char* end = nullptr;
    long attribute = strtol(p, &end, 10);
    if (end == p || *end != ':') break;
    long error = strtol(end + 1, &end, 10);
    r.errors[GLint(attribute)] = CGLError(error);
    p = *end == ',' ? end + 1 : end;
    if (*end != ',') break;
  }
}

// The refusal that applies to a list, if any; counts the call.
std::optional<CGLError> Refusal(const CGLPixelFormatAttribute* attribs) {
  Refusals& r = Refused();
  std::lock_guard lock(r.mutex);
  LoadEnvironment(r);
  r.calls++;
  for (const CGLPixelFormatAttribute* a = attribs; *a != kCGLPFATerminator; ++a) {
    auto it = r.errors.find(*a);
    if (it != r.errors.end()) return it->second;
    if (TakesValue(*a) && (it = r.errors.find(*++a)) != r.errors.end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace

void qrb_sim_cgl_refuse_pixel_attribute(int attribute, int error) {
  std::lock_guard lock(Refused().mutex);
  Refused().loaded = true;
  Refused().errors[attribute] = CGLError(error);
}

void qrb_sim_cgl_reset_pixel_formats(void) {
  std::lock_guard lock(Refused().mutex);
  Refused().loaded = true;
  Refused().errors.clear();
  Refused().calls = 0;
}

unsigned qrb_sim_cgl_choose_count(void) {
  std::lock_guard lock(Refused().mutex);
  return Refused().calls;
}

CGLError CGLChoosePixelFormat(const CGLPixelFormatAttribute* attribs, CGLPixelFormatObj* pix, GLint* npix) {
  if (!attribs || !pix || !npix) return kCGLBadAddress;
  *pix = nullptr;
  *npix = 0;
  if (auto refused = Refusal(attribs)) return *refused;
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
