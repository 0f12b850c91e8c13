// The CGL objects: pixel formats, contexts over EGL contexts, and the
// textures a share group has bound to IOSurface planes.
#pragma once
#include <IOSurface/IOSurfaceRef.h>
#include <OpenGL/OpenGL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gl_functions.h"

struct _CGLPixelFormatObject {
  std::atomic<int> refs{1};
  GLint profile = kCGLOGLPVersion_Legacy;
  bool software = false;
  bool double_buffer = false;
  bool color_float = false;
  GLint color_size = 32;
};

namespace qrb::cgl {

// A texture whose contents follow a surface plane.
struct SurfaceBinding {
  GLuint texture = 0;
  GLenum target = 0;
  GLenum format = 0;
  GLenum type = 0;
  GLsizei width = 0;
  GLsizei height = 0;
  IOSurfaceRef surface = nullptr;  // retained
  size_t plane = 0;
  uint32_t seed = 0;         // the surface's seed when texture and surface last agreed
  GLuint memory_object = 0;  // non-zero when the texture's storage is the surface's memory
  bool attached = false;     // a framebuffer attachment: drawing may change it
  bool written = false;      // changed by OpenGL since the last sync point
};

// What contexts sharing objects have in common.
struct ShareGroup {
  std::mutex mutex;
  std::vector<SurfaceBinding> bindings;
};

}  // namespace qrb::cgl

struct _CGLContextObject {
  std::atomic<int> refs{1};
  EGLContext egl = EGL_NO_CONTEXT;
  CGLPixelFormatObj pixel_format = nullptr;
  std::shared_ptr<qrb::cgl::ShareGroup> group;
  std::recursive_mutex lock;
  GLint swap_interval = 0;
  GLint surface_opacity = 1;
  // Something was drawn since the last sync point.
  std::atomic<bool> drew{false};
};

namespace qrb::cgl {

// The CGL context over the EGL context current on this thread, or nullptr.
CGLContextObj CurrentContext();

// Brings textures and surfaces of `ctx`'s group into agreement: called by
// every sync point after OpenGL's own work.
void SyncPoint(CGLContextObj ctx);
// The texture names were deleted: their bindings end.
void ForgetTextures(CGLContextObj ctx, GLsizei n, const GLuint* textures);
// `texture` became a framebuffer attachment, or was written by an upload.
void NoteAttached(CGLContextObj ctx, GLuint texture);
void NoteWritten(CGLContextObj ctx, GLenum target);
// Ends every binding of the group (the last context of it goes).
void ReleaseBindings(ShareGroup& group);

}  // namespace qrb::cgl
