// CGL controls for JavaScript tests: the bind mode of IOSurface-backed
// textures, failed binds, the import, copy and draw counters, fences held
// unsignalled for one thread's waits, and one bind of
// a BGRA surface in a context of its own so that a test sees them work.
#include <CoreVideo/CoreVideo.h>
#include <GL/glcorearb.h>
#include <IOSurface/IOSurface.h>
#include <OpenGL/CGLIOSurface.h>
#include <OpenGL/OpenGL.h>
#include <sim/cgl.h>

#include <string>

#include "controls.h"

namespace {

Napi::Value SetBindMode(const Napi::CallbackInfo& info) {
  std::string mode = info.Length() > 0 && info[0].IsString() ? info[0].As<Napi::String>().Utf8Value() : "";
  if (mode == "auto") qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_AUTO);
  else if (mode == "copy") qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_COPY);
  else if (mode == "import") qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_IMPORT);
  else throw Napi::TypeError::New(info.Env(), "mode must be 'auto', 'copy' or 'import'");
  return info.Env().Undefined();
}

Napi::Value FailBinds(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsNumber()) throw Napi::TypeError::New(info.Env(), "count must be a number");
  qrb_sim_cgl_fail_next_binds(info[0].As<Napi::Number>().Uint32Value());
  return info.Env().Undefined();
}

Napi::Value Counts(const Napi::CallbackInfo& info) {
  auto out = Napi::Object::New(info.Env());
  out.Set("imports", double(qrb_sim_cgl_import_count()));
  out.Set("copies", double(qrb_sim_cgl_copy_count()));
  out.Set("draws", double(qrb_sim_cgl_draw_count()));
  return out;
}

Napi::Value ResetCounts(const Napi::CallbackInfo& info) {
  qrb_sim_cgl_reset_counts();
  return info.Env().Undefined();
}

Napi::Value HoldFences(const Napi::CallbackInfo& info) {
  if (info.Length() < 2 || !info[0].IsString() || !info[1].IsNumber())
    throw Napi::TypeError::New(info.Env(), "a thread name and a count are needed");
  qrb_sim_cgl_hold_fences(info[0].As<Napi::String>().Utf8Value().c_str(), info[1].As<Napi::Number>().Uint32Value());
  return info.Env().Undefined();
}

Napi::Value ReleaseFences(const Napi::CallbackInfo& info) {
  qrb_sim_cgl_release_fences();
  return info.Env().Undefined();
}

Napi::Value FenceHolds(const Napi::CallbackInfo& info) {
  auto out = Napi::Object::New(info.Env());
  out.Set("held", double(qrb_sim_cgl_held_fence_count()));
  out.Set("waits", double(qrb_sim_cgl_held_wait_count()));
  return out;
}

// The CGL result of binding the BGRA surface with the id to a rectangle
// texture of a new 3.2 core context, which is gone again afterwards.
CGLError BindInOwnContext(IOSurfaceRef surface) {
  const CGLPixelFormatAttribute attributes[] = {
      kCGLPFAOpenGLProfile, static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_3_2_Core), kCGLPFATerminator};
  CGLPixelFormatObj pix = nullptr;
  CGLContextObj ctx = nullptr;
  GLint count = 0;
  CGLError err = CGLChoosePixelFormat(attributes, &pix, &count);
  if (!err) err = CGLCreateContext(pix, nullptr, &ctx);
  if (!err) err = CGLSetCurrentContext(ctx);
  if (!err) {
    auto gen = reinterpret_cast<PFNGLGENTEXTURESPROC>(qrb_cgl_get_proc_address("glGenTextures"));
    auto bind = reinterpret_cast<PFNGLBINDTEXTUREPROC>(qrb_cgl_get_proc_address("glBindTexture"));
    auto del = reinterpret_cast<PFNGLDELETETEXTURESPROC>(qrb_cgl_get_proc_address("glDeleteTextures"));
    GLuint tex = 0;
    gen(1, &tex);
    bind(GL_TEXTURE_RECTANGLE, tex);
    err = CGLTexImageIOSurface2D(ctx, GL_TEXTURE_RECTANGLE, GL_RGBA8, GLsizei(IOSurfaceGetWidth(surface)),
                                 GLsizei(IOSurfaceGetHeight(surface)), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                 surface, 0);
    del(1, &tex);
  }
  CGLSetCurrentContext(nullptr);
  if (ctx) CGLDestroyContext(ctx);
  if (pix) CGLDestroyPixelFormat(pix);
  return err;
}

Napi::Value BindSurface(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsNumber()) throw Napi::TypeError::New(info.Env(), "id must be a number");
  IOSurfaceRef surface = IOSurfaceLookup(info[0].As<Napi::Number>().Uint32Value());
  if (!surface) throw Napi::Error::New(info.Env(), "IOSurface not found");
  bool bgra = IOSurfaceGetPixelFormat(surface) == kCVPixelFormatType_32BGRA;
  CGLError err = bgra ? BindInOwnContext(surface) : kCGLNoError;
  CFRelease(surface);
  if (!bgra) throw Napi::TypeError::New(info.Env(), "only BGRA surfaces are bound here");
  return Napi::Number::New(info.Env(), err);
}

Napi::Value ErrorString(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsNumber()) throw Napi::TypeError::New(info.Env(), "error must be a number");
  return Napi::String::New(info.Env(), CGLErrorString(CGLError(info[0].As<Napi::Number>().Int32Value())));
}

Napi::Value DriverImportsSurfaces(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), qrb_sim_cgl_driver_imports_surfaces());
}

}  // namespace

void AddCglControls(Napi::Env env, Napi::Object exports) {
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"setCglBindMode", SetBindMode},
      {"failCglBinds", FailBinds},
      {"cglCounts", Counts},
      {"resetCglCounts", ResetCounts},
      {"holdCglFences", HoldFences},
      {"releaseCglFences", ReleaseFences},
      {"cglFenceHolds", FenceHolds},
      {"cglBindSurface", BindSurface},
      {"cglErrorString", ErrorString},
      {"cglDriverImportsSurfaces", DriverImportsSurfaces},
  };
  for (const auto& [name, fn] : functions) exports.Set(name, Napi::Function::New(env, fn, name));
}
