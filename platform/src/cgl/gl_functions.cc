#include "gl_functions.h"

#include <type_traits>

namespace qrb::cgl {

EGLDisplay Display() {
  static EGLDisplay display = [] {
    EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return EGL_NO_DISPLAY;
    return d;
  }();
  return display;
}

void* RealProc(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

const GlFunctions& Gl() {
  static const GlFunctions functions = [] {
    auto get = [](auto& slot, const char* name) { slot = reinterpret_cast<std::decay_t<decltype(slot)>>(RealProc(name)); };
    GlFunctions f{};
    get(f.GetIntegerv, "glGetIntegerv");
    get(f.GetTexLevelParameteriv, "glGetTexLevelParameteriv");
    get(f.BindTexture, "glBindTexture");
    get(f.BindBuffer, "glBindBuffer");
    get(f.PixelStorei, "glPixelStorei");
    get(f.TexImage2D, "glTexImage2D");
    get(f.TexSubImage2D, "glTexSubImage2D");
    get(f.GetTexImage, "glGetTexImage");
    get(f.Flush, "glFlush");
    get(f.Finish, "glFinish");
    get(f.ClientWaitSync, "glClientWaitSync");
    get(f.GetSynciv, "glGetSynciv");
    get(f.DeleteTextures, "glDeleteTextures");
    get(f.FramebufferTexture2D, "glFramebufferTexture2D");
    get(f.FramebufferTexture, "glFramebufferTexture");
    get(f.CreateMemoryObjectsEXT, "glCreateMemoryObjectsEXT");
    get(f.DeleteMemoryObjectsEXT, "glDeleteMemoryObjectsEXT");
    get(f.ImportMemoryFdEXT, "glImportMemoryFdEXT");
    get(f.TexStorageMem2DEXT, "glTexStorageMem2DEXT");
    return f;
  }();
  return functions;
}

}  // namespace qrb::cgl
