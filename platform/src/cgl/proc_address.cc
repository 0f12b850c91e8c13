// OpenGL entry points by name. Most are the driver's own; those that are
// sync points, end textures, attach them or draw come wrapped so that the
// layer keeps IOSurface-bound textures coherent (see surface_binding.cc).
#include <cstring>

#include "bind_controls.h"
#include "fence_holds.h"
#include "objects.h"

namespace qrb::cgl {
namespace {

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(RealProc(name));
}

void Drew() {
  if (CGLContextObj ctx = CurrentContext()) {
    NoteDrawn(ctx);
    CountDraw();
  }
}

void Computed() {
  if (CGLContextObj ctx = CurrentContext()) {
    ctx->computed.store(true);
    CountDraw();
  }
}

void Sync() {
  if (CGLContextObj ctx = CurrentContext()) SyncPoint(ctx);
}

void APIENTRY Flush() {
  Gl().Flush();
  Sync();
}

void APIENTRY Finish() {
  Gl().Finish();
  Sync();
}

GLenum APIENTRY ClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  if (HoldsWait(sync) && StillHeldAfter(sync, timeout)) return GL_TIMEOUT_EXPIRED;
  GLenum result = Gl().ClientWaitSync(sync, flags, timeout);
  if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED) Sync();
  return result;
}

void APIENTRY GetSynciv(GLsync sync, GLenum pname, GLsizei count, GLsizei* length, GLint* values) {
  if (pname == GL_SYNC_STATUS && values && count > 0 && HoldsWait(sync)) {
    values[0] = GL_UNSIGNALED;
    if (length) *length = 1;
    return;
  }
  Gl().GetSynciv(sync, pname, count, length, values);
  if (pname == GL_SYNC_STATUS && values && count > 0 && values[0] == GL_SIGNALED) Sync();
}

void APIENTRY DeleteTextures(GLsizei n, const GLuint* textures) {
  if (CGLContextObj ctx = CurrentContext()) ForgetTextures(ctx, n, textures);
  Gl().DeleteTextures(n, textures);
}

void APIENTRY FramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
  Gl().FramebufferTexture2D(target, attachment, textarget, texture, level);
  if (CGLContextObj ctx = CurrentContext()) NoteAttached(ctx, target, attachment, texture);
}

void APIENTRY FramebufferTexture(GLenum target, GLenum attachment, GLuint texture, GLint level) {
  Gl().FramebufferTexture(target, attachment, texture, level);
  if (CGLContextObj ctx = CurrentContext()) NoteAttached(ctx, target, attachment, texture);
}

void APIENTRY DeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
  static const auto real = Real<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
  if (CGLContextObj ctx = CurrentContext()) ForgetFramebuffers(ctx, n, framebuffers);
  real(n, framebuffers);
}

void APIENTRY TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                            GLenum type, const void* pixels) {
  Gl().TexSubImage2D(target, level, x, y, w, h, format, type, pixels);
  if (CGLContextObj ctx = CurrentContext()) NoteWritten(ctx, target);
}

// Calls that draw into the framebuffer bound for drawing: after them, the
// textures attached to it are written back at the next sync point. Compute
// work may write any attached texture.
#define QRB_CALL_THEN(then, name, params, args)                   \
  void APIENTRY name params {                                     \
    static const auto real = Real<PFNGL##name##PROC>("gl" #name); \
    real args;                                                    \
    then();                                                       \
  }
#define QRB_DRAWING(name, params, args) QRB_CALL_THEN(Drew, name, params, args)
#define PFNGLClearPROC PFNGLCLEARPROC
#define PFNGLClearBufferfvPROC PFNGLCLEARBUFFERFVPROC
#define PFNGLClearBufferivPROC PFNGLCLEARBUFFERIVPROC
#define PFNGLClearBufferuivPROC PFNGLCLEARBUFFERUIVPROC
#define PFNGLDrawArraysPROC PFNGLDRAWARRAYSPROC
#define PFNGLDrawElementsPROC PFNGLDRAWELEMENTSPROC
#define PFNGLDrawArraysInstancedPROC PFNGLDRAWARRAYSINSTANCEDPROC
#define PFNGLDrawElementsInstancedPROC PFNGLDRAWELEMENTSINSTANCEDPROC
#define PFNGLBlitFramebufferPROC PFNGLBLITFRAMEBUFFERPROC
#define PFNGLDispatchComputePROC PFNGLDISPATCHCOMPUTEPROC
QRB_DRAWING(Clear, (GLbitfield mask), (mask))
QRB_DRAWING(ClearBufferfv, (GLenum buffer, GLint i, const GLfloat* v), (buffer, i, v))
QRB_DRAWING(ClearBufferiv, (GLenum buffer, GLint i, const GLint* v), (buffer, i, v))
QRB_DRAWING(ClearBufferuiv, (GLenum buffer, GLint i, const GLuint* v), (buffer, i, v))
QRB_DRAWING(DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
QRB_DRAWING(DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices), (mode, count, type, indices))
QRB_DRAWING(DrawArraysInstanced, (GLenum mode, GLint first, GLsizei count, GLsizei n), (mode, first, count, n))
QRB_DRAWING(DrawElementsInstanced, (GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei n),
            (mode, count, type, indices, n))
QRB_DRAWING(BlitFramebuffer,
            (GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask,
             GLenum filter),
            (sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter))
QRB_CALL_THEN(Computed, DispatchCompute, (GLuint x, GLuint y, GLuint z), (x, y, z))
#undef QRB_DRAWING
#undef QRB_CALL_THEN

struct Wrapper {
  const char* name;
  void* function;
};

#define QRB_WRAP(name) {"gl" #name, reinterpret_cast<void*>(&name)}
const Wrapper kWrappers[] = {
    QRB_WRAP(Flush),         QRB_WRAP(Finish),          QRB_WRAP(ClientWaitSync),
    QRB_WRAP(GetSynciv),     QRB_WRAP(DeleteTextures),  QRB_WRAP(FramebufferTexture2D),
    QRB_WRAP(FramebufferTexture), QRB_WRAP(DeleteFramebuffers), QRB_WRAP(TexSubImage2D), QRB_WRAP(Clear),
    QRB_WRAP(ClearBufferfv), QRB_WRAP(ClearBufferiv),   QRB_WRAP(ClearBufferuiv),
    QRB_WRAP(DrawArrays),    QRB_WRAP(DrawElements),    QRB_WRAP(DrawArraysInstanced),
    QRB_WRAP(DrawElementsInstanced), QRB_WRAP(BlitFramebuffer), QRB_WRAP(DispatchCompute),
};
#undef QRB_WRAP

}  // namespace
}  // namespace qrb::cgl

void* qrb_cgl_get_proc_address(const char* name) {
  if (!name) return nullptr;
  for (const auto& w : qrb::cgl::kWrappers)
    if (std::strcmp(w.name, name) == 0) return w.function;
  if (qrb::cgl::Display() == EGL_NO_DISPLAY) return nullptr;
  return qrb::cgl::RealProc(name);
}
