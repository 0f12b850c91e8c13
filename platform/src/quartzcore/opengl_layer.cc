// OpenGL layers: drawn into a framebuffer over an IOSurface that is the
// layer's contents (bottom row first, which the window server knows).
#include <CoreFoundation/CoreFoundation.h>
#include <GL/glcorearb.h>
#include <IOSurface/IOSurface.h>
#include <OpenGL/CGLIOSurface.h>
#include <QuartzCore/CAOpenGLLayer.hpp>
#include <dispatch/dispatch.h>

#include <cmath>

namespace {

struct Gl {
  PFNGLGENTEXTURESPROC GenTextures;
  PFNGLDELETETEXTURESPROC DeleteTextures;
  PFNGLBINDTEXTUREPROC BindTexture;
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
  PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
  PFNGLVIEWPORTPROC Viewport;
  PFNGLFLUSHPROC Flush;
};

template <class F>
void Load(F& f, const char* name) {
  f = reinterpret_cast<F>(qrb_cgl_get_proc_address(name));
}

const Gl& Functions() {
  static const Gl gl = [] {
    Gl g{};
    Load(g.GenTextures, "glGenTextures");
    Load(g.DeleteTextures, "glDeleteTextures");
    Load(g.BindTexture, "glBindTexture");
    Load(g.GenFramebuffers, "glGenFramebuffers");
    Load(g.DeleteFramebuffers, "glDeleteFramebuffers");
    Load(g.BindFramebuffer, "glBindFramebuffer");
    Load(g.FramebufferTexture2D, "glFramebufferTexture2D");
    Load(g.Viewport, "glViewport");
    Load(g.Flush, "glFlush");
    return g;
  }();
  return gl;
}

IOSurfaceRef CreateSurface(int width, int height) {
  int32_t w = width, h = height;
  OSType bgra = 0x42475241;
  CFNumberRef wn = CFNumberCreate(nullptr, kCFNumberSInt32Type, &w);
  CFNumberRef hn = CFNumberCreate(nullptr, kCFNumberSInt32Type, &h);
  CFNumberRef fn = CFNumberCreate(nullptr, kCFNumberSInt32Type, &bgra);
  const void* keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfacePixelFormat};
  const void* values[] = {wn, hn, fn};
  CFDictionaryRef props =
      CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  IOSurfaceRef surface = IOSurfaceCreate(props);
  CFRelease(props);
  CFRelease(wn);
  CFRelease(hn);
  CFRelease(fn);
  return surface;
}

}  // namespace

namespace CA {

CGLPixelFormatObj OpenGLLayer::copyCGLPixelFormatForDisplayMask(uint32_t) {
  const CGLPixelFormatAttribute attributes[] = {kCGLPFAOpenGLProfile, CGLPixelFormatAttribute(kCGLOGLPVersion_3_2_Core),
                                                kCGLPFATerminator};
  CGLPixelFormatObj pf = nullptr;
  GLint n = 0;
  CGLChoosePixelFormat(attributes, &pf, &n);
  return pf;
}

CGLContextObj OpenGLLayer::copyCGLContextForPixelFormat(CGLPixelFormatObj pixelFormat) {
  CGLContextObj ctx = nullptr;
  CGLCreateContext(pixelFormat, nullptr, &ctx);
  return ctx;
}

bool OpenGLLayer::canDrawInCGLContext(CGLContextObj, CGLPixelFormatObj, double, const CVTimeStamp*) { return true; }

void OpenGLLayer::drawInCGLContext(CGLContextObj, CGLPixelFormatObj, double, const CVTimeStamp*) {}

OpenGLLayer::~OpenGLLayer() {
  if (context_) {
    CGLContextObj previous = CGLGetCurrentContext();
    CGLSetCurrentContext(context_);
    freeTargets();
    CGLSetCurrentContext(previous == context_ ? nullptr : previous);
  }
  if (surface_) CFRelease(surface_);
}

bool OpenGLLayer::prepare() {
  if (!pixelFormat_) pixelFormat_ = copyCGLPixelFormatForDisplayMask(0);
  if (pixelFormat_ && !context_) context_ = copyCGLContextForPixelFormat(pixelFormat_);
  return context_ != nullptr;
}

void OpenGLLayer::freeTargets() {
  const Gl& gl = Functions();
  GLuint fbo = surfaceFbo_, texture = surfaceTexture_;
  if (fbo) gl.DeleteFramebuffers(1, &fbo);
  if (texture) gl.DeleteTextures(1, &texture);
  surfaceFbo_ = surfaceTexture_ = 0;
}

// Makes the framebuffer over a contents surface of the new size. The
// context is current.
bool OpenGLLayer::resize(int width, int height) {
  if (width == width_ && height == height_ && surfaceFbo_) return true;
  const Gl& gl = Functions();
  freeTargets();
  IOSurfaceRef surface = CreateSurface(width, height);
  if (!surface) return false;
  if (surface_) CFRelease(surface_);
  surface_ = surface;
  GLuint texture = 0, fbo = 0;
  gl.GenTextures(1, &texture);
  gl.GenFramebuffers(1, &fbo);
  surfaceTexture_ = texture;
  surfaceFbo_ = fbo;
  gl.BindTexture(GL_TEXTURE_RECTANGLE, surfaceTexture_);
  // The unsized internal format lets the driver store the texture in the
  // surface's own byte order (BGRA), so the copy of each drawn frame into the
  // surface is a straight copy instead of a per-pixel swizzle.
  CGLTexImageIOSurface2D(context_, GL_TEXTURE_RECTANGLE, GL_RGBA, width, height, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, surface_, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, surfaceFbo_);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, surfaceTexture_, 0);
  width_ = width;
  height_ = height;
  return true;
}

// Syncs what was drawn into the surface and shows it.
void OpenGLLayer::present() {
  Functions().Flush();
  setContents(surface_);
}

void OpenGLLayer::display() {
  if (!prepare()) return;
  const int w = int(std::lround(bounds().size.width * contentsScale()));
  const int h = int(std::lround(bounds().size.height * contentsScale()));
  if (w <= 0 || h <= 0) return;
  CGLContextObj previous = CGLGetCurrentContext();
  CGLLockContext(context_);
  CGLSetCurrentContext(context_);
  if (canDrawInCGLContext(context_, pixelFormat_, 0, nullptr) && resize(w, h)) {
    const Gl& gl = Functions();
    gl.BindFramebuffer(GL_FRAMEBUFFER, surfaceFbo_);
    gl.Viewport(0, 0, w, h);
    drawInCGLContext(context_, pixelFormat_, 0, nullptr);
    draws_++;
    present();
  }
  CGLUnlockContext(context_);
  if (previous != context_) CGLSetCurrentContext(previous);
}

// One display per refresh while asynchronous; the last tick drops the
// layer's reference.
void OpenGLLayer::tick(void* context) {
  auto* layer = static_cast<OpenGLLayer*>(context);
  if (!layer->asynchronous_) {
    layer->ticking_ = false;
    layer->release();
    return;
  }
  layer->display();
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, 16666667), dispatch_get_main_queue(), layer, tick);
}

void OpenGLLayer::setAsynchronous(bool asynchronous) {
  asynchronous_ = asynchronous;
  if (!asynchronous || ticking_) return;
  ticking_ = true;
  retain();
  dispatch_async_f(dispatch_get_main_queue(), this, tick);
}

}  // namespace CA
