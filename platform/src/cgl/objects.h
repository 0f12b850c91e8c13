// The CGL objects: pixel formats, contexts over EGL contexts, and the
// textures a share group has bound to IOSurface planes.
#pragma once
#include <IOSurface/IOSurfaceRef.h>
#include <OpenGL/OpenGL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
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
  bool attached = false;     // a framebuffer attachment: compute work may change it
  bool written = false;      // changed by an upload since the last sync point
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
  // Compute work ran since the last sync point: it may have written any
  // attached texture.
  std::atomic<bool> computed{false};
  // What drawing wrote, so that a sync point writes back only that: the
  // textures attached to each framebuffer of this context (framebuffers are
  // not shared), and those drawn into since the last sync point.
  std::mutex draw_mutex;
  std::unordered_map<GLuint, std::vector<std::pair<GLenum, GLuint>>> attachments;  // framebuffer -> (point, texture)
  std::vector<GLuint> drawn;
};

namespace qrb::cgl {

// The CGL context over the EGL context current on this thread, or nullptr.
CGLContextObj CurrentContext();

// Brings textures and surfaces of `ctx`'s group into agreement: called by
// every sync point after OpenGL's own work.
void SyncPoint(CGLContextObj ctx);
// The texture names were deleted: their bindings end.
void ForgetTextures(CGLContextObj ctx, GLsizei n, const GLuint* textures);
// `texture` (0: none) became the attachment `point` of the framebuffer bound
// to `target`, or a texture was written by an upload.
void NoteAttached(CGLContextObj ctx, GLenum target, GLenum point, GLuint texture);
void NoteWritten(CGLContextObj ctx, GLenum target);
// The framebuffer bound for drawing was drawn into (a clear, draw or blit).
void NoteDrawn(CGLContextObj ctx);
// The framebuffers were deleted.
void ForgetFramebuffers(CGLContextObj ctx, GLsizei n, const GLuint* framebuffers);
// Keeps `texture` (0: none) as attachment `point` of the framebuffer bound
// to `target` (framebuffer_writes.cc).
void RecordAttachment(CGLContextObj ctx, GLenum target, GLenum point, GLuint texture);
// The textures drawn into since the last call.
std::vector<GLuint> TakeDrawn(CGLContextObj ctx);
// Ends every binding of the group (the last context of it goes).
void ReleaseBindings(ShareGroup& group);

}  // namespace qrb::cgl
