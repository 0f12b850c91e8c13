#include "bind_controls.h"

#include <IOSurface/IOSurface.h>
#include <OpenGL/CGLIOSurface.h>

#include <atomic>

#include "objects.h"

namespace qrb::cgl {
namespace {
std::atomic<int> mode{QRB_CGL_BIND_AUTO};
std::atomic<uint32_t> failures{0};
std::atomic<uint64_t> imports{0};
std::atomic<uint64_t> copies{0};
std::atomic<uint64_t> draws{0};
std::atomic<bool> import_refused{false};
}  // namespace

qrb_cgl_bind_mode BindMode() { return static_cast<qrb_cgl_bind_mode>(mode.load()); }

bool TakeBindFailure() {
  uint32_t left = failures.load();
  while (left > 0)
    if (failures.compare_exchange_weak(left, left - 1)) return true;
  return false;
}

void CountImport() { imports.fetch_add(1); }
void CountCopy() { copies.fetch_add(1); }
void CountDraw() { draws.fetch_add(1); }
void NoteImportRefused() { import_refused.store(true); }
bool DriverRefusedImport() { return import_refused.load(); }

}  // namespace qrb::cgl

extern "C" {

void qrb_sim_cgl_set_bind_mode(qrb_cgl_bind_mode m) { qrb::cgl::mode.store(m); }
void qrb_sim_cgl_fail_next_binds(uint32_t count) { qrb::cgl::failures.store(count); }
uint64_t qrb_sim_cgl_import_count(void) { return qrb::cgl::imports.load(); }
uint64_t qrb_sim_cgl_copy_count(void) { return qrb::cgl::copies.load(); }
uint64_t qrb_sim_cgl_draw_count(void) { return qrb::cgl::draws.load(); }

void qrb_sim_cgl_reset_counts(void) {
  qrb::cgl::imports.store(0);
  qrb::cgl::copies.store(0);
  qrb::cgl::draws.store(0);
}

bool qrb_sim_cgl_driver_imports_surfaces(void) {
  using namespace qrb::cgl;
  CGLContextObj ctx = CGLGetCurrentContext();
  if (!ctx) return false;
  int32_t size = 64;
  OSType bgra = 0x42475241;
  CFNumberRef side = CFNumberCreate(nullptr, kCFNumberSInt32Type, &size);
  CFNumberRef format = CFNumberCreate(nullptr, kCFNumberSInt32Type, &bgra);
  const void* keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfacePixelFormat};
  const void* values[] = {side, side, format};
  CFDictionaryRef props = CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks);
  IOSurfaceRef surface = IOSurfaceCreate(props);
  CFRelease(props);
  CFRelease(side);
  CFRelease(format);
  if (!surface) return false;
  const GlFunctions& gl = Gl();
  GLint previous = 0;
  gl.GetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previous);
  GLuint texture = 0;
  auto gen = reinterpret_cast<PFNGLGENTEXTURESPROC>(RealProc("glGenTextures"));
  gen(1, &texture);
  gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
  qrb_cgl_bind_mode saved = BindMode();
  uint64_t saved_imports = imports.load();
  mode.store(QRB_CGL_BIND_IMPORT);
  bool imported = CGLTexImageIOSurface2D(ctx, GL_TEXTURE_RECTANGLE, GL_RGBA8, size, size, GL_BGRA,
                                         GL_UNSIGNED_INT_8_8_8_8_REV, surface, 0) == kCGLNoError;
  mode.store(saved);
  imports.store(saved_imports);
  ForgetTextures(ctx, 1, &texture);
  gl.DeleteTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(previous));
  CFRelease(surface);
  return imported;
}

}  // extern "C"
