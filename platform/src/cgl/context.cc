// CGL contexts over EGL contexts of the surfaceless display: desktop OpenGL,
// core profile for the core pixel formats, compatibility for legacy.
#include <algorithm>

#include "objects.h"

namespace {

std::mutex registry_mutex;
std::vector<CGLContextObj>& Registry() {
  static auto* contexts = new std::vector<CGLContextObj>;
  return *contexts;
}

EGLContext MakeEglContext(const _CGLPixelFormatObject& format, EGLContext share) {
  EGLDisplay display = qrb::cgl::Display();
  if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
  bool core = format.profile != kCGLOGLPVersion_Legacy;
  EGLint major = format.profile == kCGLOGLPVersion_GL4_Core ? 4 : core ? 3 : 2;
  EGLint minor = format.profile == kCGLOGLPVersion_Legacy ? 1 : format.profile == kCGLOGLPVersion_GL4_Core ? 1 : 2;
  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION, major,
      EGL_CONTEXT_MINOR_VERSION, minor,
      EGL_CONTEXT_OPENGL_PROFILE_MASK,
      core ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
      EGL_NONE,
  };
  return eglCreateContext(display, EGL_NO_CONFIG_KHR, share, attributes);
}

bool Registered(CGLContextObj ctx) {
  std::lock_guard<std::mutex> hold(registry_mutex);
  auto& all = Registry();
  return std::find(all.begin(), all.end(), ctx) != all.end();
}

}  // namespace

namespace qrb::cgl {

CGLContextObj CurrentContext() {
  EGLContext egl = eglGetCurrentContext();
  if (egl == EGL_NO_CONTEXT) return nullptr;
  std::lock_guard<std::mutex> hold(registry_mutex);
  for (CGLContextObj ctx : Registry())
    if (ctx->egl == egl) return ctx;
  return nullptr;
}

}  // namespace qrb::cgl

CGLError CGLCreateContext(CGLPixelFormatObj pix, CGLContextObj share, CGLContextObj* ctx) {
  if (!ctx) return kCGLBadAddress;
  *ctx = nullptr;
  if (!pix) return kCGLBadPixelFormat;
  if (share && !Registered(share)) return kCGLBadMatch;
  EGLContext egl = MakeEglContext(*pix, share ? share->egl : EGL_NO_CONTEXT);
  if (egl == EGL_NO_CONTEXT) return share ? kCGLBadMatch : kCGLBadAlloc;
  auto* context = new _CGLContextObject;
  context->egl = egl;
  context->pixel_format = CGLRetainPixelFormat(pix);
  context->group = share ? share->group : std::make_shared<qrb::cgl::ShareGroup>();
  std::lock_guard<std::mutex> hold(registry_mutex);
  Registry().push_back(context);
  *ctx = context;
  return kCGLNoError;
}

CGLContextObj CGLRetainContext(CGLContextObj ctx) {
  if (ctx) ctx->refs.fetch_add(1);
  return ctx;
}

void CGLReleaseContext(CGLContextObj ctx) {
  if (!ctx || ctx->refs.fetch_sub(1) != 1) return;
  {
    std::lock_guard<std::mutex> hold(registry_mutex);
    auto& all = Registry();
    all.erase(std::remove(all.begin(), all.end(), ctx), all.end());
  }
  if (eglGetCurrentContext() == ctx->egl)
    eglMakeCurrent(qrb::cgl::Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (ctx->group.use_count() == 1) qrb::cgl::ReleaseBindings(*ctx->group);
  eglDestroyContext(qrb::cgl::Display(), ctx->egl);
  CGLReleasePixelFormat(ctx->pixel_format);
  delete ctx;
}

CGLError CGLDestroyContext(CGLContextObj ctx) {
  if (!ctx || !Registered(ctx)) return kCGLBadContext;
  CGLReleaseContext(ctx);
  return kCGLNoError;
}

CGLPixelFormatObj CGLGetPixelFormat(CGLContextObj ctx) { return ctx ? ctx->pixel_format : nullptr; }

CGLError CGLSetCurrentContext(CGLContextObj ctx) {
  if (ctx && !Registered(ctx)) return kCGLBadContext;
  EGLDisplay display = qrb::cgl::Display();
  if (!ctx) {
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return kCGLNoError;
  }
  if (!eglBindAPI(EGL_OPENGL_API) || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx->egl))
    return kCGLBadContext;
  return kCGLNoError;
}

CGLContextObj CGLGetCurrentContext(void) { return qrb::cgl::CurrentContext(); }

CGLError CGLLockContext(CGLContextObj ctx) {
  if (!ctx) return kCGLBadContext;
  ctx->lock.lock();
  return kCGLNoError;
}

CGLError CGLUnlockContext(CGLContextObj ctx) {
  if (!ctx) return kCGLBadContext;
  ctx->lock.unlock();
  return kCGLNoError;
}

CGLError CGLSetParameter(CGLContextObj ctx, CGLContextParameter pname, const GLint* params) {
  if (!ctx) return kCGLBadContext;
  if (!params) return kCGLBadAddress;
  switch (pname) {
    case kCGLCPSwapInterval: ctx->swap_interval = *params; return kCGLNoError;
    case kCGLCPSurfaceOpacity: ctx->surface_opacity = *params; return kCGLNoError;
  }
  return kCGLBadEnumeration;
}

CGLError CGLGetParameter(CGLContextObj ctx, CGLContextParameter pname, GLint* params) {
  if (!ctx) return kCGLBadContext;
  if (!params) return kCGLBadAddress;
  switch (pname) {
    case kCGLCPSwapInterval: *params = ctx->swap_interval; return kCGLNoError;
    case kCGLCPSurfaceOpacity: *params = ctx->surface_opacity; return kCGLNoError;
  }
  return kCGLBadEnumeration;
}

// No window drawable here: the context's work is flushed and its surface
// bindings brought up to date.
CGLError CGLFlushDrawable(CGLContextObj ctx) {
  if (!ctx) return kCGLBadContext;
  if (eglGetCurrentContext() != ctx->egl) return kCGLBadContext;
  qrb::cgl::Gl().Flush();
  qrb::cgl::SyncPoint(ctx);
  return kCGLNoError;
}
