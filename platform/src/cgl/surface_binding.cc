// CGLTexImageIOSurface2D and the sync points that keep a bound texture and
// its surface plane in agreement. A binding either imports the surface's
// memory as the texture's storage (GL_EXT_memory_object_fd), so both are one
// memory and a sync point only waits for OpenGL, or copies: at each sync
// point a surface whose seed moved is uploaded again, and a texture that
// OpenGL changed (drawn into through a framebuffer of the syncing context,
// or uploaded) is written back.
#include <IOSurface/IOSurface.h>
#include <OpenGL/CGLIOSurface.h>
#include <sim/iosurface.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "../iosurface/surface.h"
#include "bind_controls.h"
#include "pixel_transfer.h"

namespace qrb::cgl {
namespace {

bool LayoutAllowsImport(IOSurfaceRef surface, size_t plane, GLsizei width, GLsizei pixel) {
  size_t row_bytes = IOSurfaceGetBytesPerRowOfPlane(surface, plane);
  return row_bytes == static_cast<size_t>(width) * static_cast<size_t>(pixel) &&
         static_cast<size_t>(width) == IOSurfaceGetWidthOfPlane(surface, plane);
}

bool ImportFunctions() {
  const GlFunctions& gl = Gl();
  return gl.CreateMemoryObjectsEXT && gl.ImportMemoryFdEXT && gl.TexStorageMem2DEXT && gl.DeleteMemoryObjectsEXT;
}

// Makes the surface's memory the storage of the bound texture; false when
// the driver does not take it.
bool Import(SurfaceBinding& b, GLenum internal_format) {
  if (!ImportFunctions()) return false;
  const GlFunctions& gl = Gl();
  auto* surface = cf::Cast<iosurface::Surface>(b.surface);
  // The driver owns the copy from here and closes it itself. The race
  // checker sees nothing the driver calls, so a dup() it saw would leave the
  // number marked in use, and the next surface given that number in another
  // thread would look like a race on it: the copy is made by the raw system
  // call, which it does not track either.
  int fd = static_cast<int>(syscall(SYS_dup, surface->fd()));
  if (fd < 0) return false;
  auto* plane = static_cast<uint8_t*>(IOSurfaceGetBaseAddressOfPlane(b.surface, b.plane));
  GLuint64 offset = iosurface::kHeaderSize + static_cast<GLuint64>(plane - surface->base());
  GLuint memory = 0;
  gl.CreateMemoryObjectsEXT(1, &memory);
  gl.ImportMemoryFdEXT(memory, iosurface::kHeaderSize + surface->layout().alloc_size, GL_HANDLE_TYPE_OPAQUE_FD_EXT,
                       fd);
  gl.TexStorageMem2DEXT(b.target, 1, internal_format, b.width, b.height, memory, offset);
  GLint width = 0;
  gl.GetTexLevelParameteriv(b.target, 0, GL_TEXTURE_WIDTH, &width);
  if (width != b.width) {
    gl.DeleteMemoryObjectsEXT(1, &memory);
    return false;
  }
  b.memory_object = memory;
  return true;
}

void Release(SurfaceBinding& b) {
  if (b.surface) CFRelease(b.surface);
  b.surface = nullptr;
}

void EndBinding(ShareGroup& group, GLuint texture) {
  auto& all = group.bindings;
  for (auto& b : all)
    if (b.texture == texture) Release(b);
  all.erase(std::remove_if(all.begin(), all.end(), [](const SurfaceBinding& b) { return !b.surface; }), all.end());
}

SurfaceBinding* Find(ShareGroup& group, GLuint texture) {
  for (auto& b : group.bindings)
    if (b.texture == texture) return &b;
  return nullptr;
}

CGLError CheckPlane(IOSurfaceRef surface, GLuint plane, GLsizei width, GLsizei height, GLsizei pixel) {
  size_t planes = std::max<size_t>(1, IOSurfaceGetPlaneCount(surface));
  if (plane >= planes || width <= 0 || height <= 0) return kCGLBadValue;
  if (static_cast<size_t>(width) > IOSurfaceGetWidthOfPlane(surface, plane) ||
      static_cast<size_t>(height) > IOSurfaceGetHeightOfPlane(surface, plane))
    return kCGLBadValue;
  if (static_cast<size_t>(pixel) != IOSurfaceGetBytesPerElementOfPlane(surface, plane)) return kCGLBadValue;
  return kCGLNoError;
}

// Fills `b`'s texture from its surface, by import or by copy as the mode says.
CGLError Attach(SurfaceBinding& b, GLenum internal_format, GLsizei pixel) {
  qrb_cgl_bind_mode mode = BindMode();
  bool try_import = mode == QRB_CGL_BIND_IMPORT ||
                    (mode == QRB_CGL_BIND_AUTO && !DriverRefusedImport() &&
                     LayoutAllowsImport(b.surface, b.plane, b.width, pixel));
  if (try_import) {
    if (Import(b, internal_format)) {
      CountImport();
      return kCGLNoError;
    }
    NoteImportRefused();
    if (mode == QRB_CGL_BIND_IMPORT) return kCGLBadAlloc;
  }
  Upload(b, internal_format, true);
  GLint width = 0;
  Gl().GetTexLevelParameteriv(b.target, 0, GL_TEXTURE_WIDTH, &width);
  if (width != b.width) return kCGLBadValue;  // OpenGL refused the format; its error stays for the caller
  CountCopy();
  return kCGLNoError;
}

}  // namespace

void SyncPoint(CGLContextObj ctx) {
  const bool computed = ctx->computed.exchange(false);
  const std::vector<GLuint> drawn = TakeDrawn(ctx);
  std::lock_guard<std::mutex> hold(ctx->group->mutex);
  bool imported = false;
  for (SurfaceBinding& b : ctx->group->bindings) {
    if (b.memory_object) {
      imported = true;
      continue;
    }
    uint32_t seed = IOSurfaceGetSeed(b.surface);
    if (seed != b.seed) {
      // Written since texture and surface last agreed: the surface is newer.
      Upload(b, 0, false);
      b.seed = seed;
      b.written = false;
      CountCopy();
    } else if (b.written || (b.attached && computed) ||
               std::find(drawn.begin(), drawn.end(), b.texture) != drawn.end()) {
      WriteBack(b);
      b.written = false;
      CountCopy();
    }
  }
  if (imported) Gl().Finish();
}

void ForgetTextures(CGLContextObj ctx, GLsizei n, const GLuint* textures) {
  if (n <= 0 || !textures) return;
  std::lock_guard<std::mutex> hold(ctx->group->mutex);
  for (GLsizei i = 0; i < n; ++i) EndBinding(*ctx->group, textures[i]);
}

void NoteAttached(CGLContextObj ctx, GLenum target, GLenum point, GLuint texture) {
  RecordAttachment(ctx, target, point, texture);
  std::lock_guard<std::mutex> hold(ctx->group->mutex);
  if (SurfaceBinding* b = Find(*ctx->group, texture)) b->attached = true;
}

void NoteWritten(CGLContextObj ctx, GLenum target) {
  if (target != GL_TEXTURE_RECTANGLE && target != GL_TEXTURE_2D) return;
  GLint texture = 0;
  Gl().GetIntegerv(target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D, &texture);
  std::lock_guard<std::mutex> hold(ctx->group->mutex);
  if (SurfaceBinding* b = Find(*ctx->group, static_cast<GLuint>(texture))) b->written = true;
}

void ReleaseBindings(ShareGroup& group) {
  std::lock_guard<std::mutex> hold(group.mutex);
  for (auto& b : group.bindings) Release(b);
  group.bindings.clear();
}

}  // namespace qrb::cgl

using namespace qrb::cgl;

CGLError CGLTexImageIOSurface2D(CGLContextObj ctx, GLenum target, GLenum internal_format, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, IOSurfaceRef surface, GLuint plane) {
  if (!ctx || ctx != CurrentContext()) return kCGLBadContext;
  if (target != GL_TEXTURE_RECTANGLE) return kCGLBadEnumeration;
  GLsizei pixel = PixelBytes(format, type);
  if (pixel == 0) return kCGLBadEnumeration;
  if (!qrb_iosurface_is_live(surface)) return kCGLBadAddress;
  if (CGLError e = CheckPlane(surface, plane, width, height, pixel)) return e;
  if (TakeBindFailure()) return kCGLBadAlloc;
  GLint texture = 0;
  Gl().GetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &texture);
  if (texture == 0) return kCGLBadState;

  std::lock_guard<std::mutex> hold(ctx->group->mutex);
  EndBinding(*ctx->group, static_cast<GLuint>(texture));
  SurfaceBinding b{.texture = static_cast<GLuint>(texture), .target = target, .format = format, .type = type,
                   .width = width, .height = height, .surface = surface, .plane = plane,
                   .seed = IOSurfaceGetSeed(surface)};
  if (CGLError e = Attach(b, internal_format, pixel)) return e;
  CFRetain(surface);
  ctx->group->bindings.push_back(b);
  return kCGLNoError;
}
