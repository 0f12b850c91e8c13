// The EGL display the CGL contexts live on and the real OpenGL entry points
// the layer itself calls (looked up once through EGL).
#pragma once
#ifndef EGL_NO_X11
#define EGL_NO_X11
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <GL/glext.h>

namespace qrb::cgl {

// The surfaceless Mesa display, initialised on first use; EGL_NO_DISPLAY
// when EGL cannot give one.
EGLDisplay Display();

// Any OpenGL entry point by name (the real one, never a wrapper).
void* RealProc(const char* name);

struct GlFunctions {
  PFNGLGETINTEGERVPROC GetIntegerv;
  PFNGLGETTEXLEVELPARAMETERIVPROC GetTexLevelParameteriv;
  PFNGLBINDTEXTUREPROC BindTexture;
  PFNGLBINDBUFFERPROC BindBuffer;
  PFNGLPIXELSTOREIPROC PixelStorei;
  PFNGLTEXIMAGE2DPROC TexImage2D;
  PFNGLTEXSUBIMAGE2DPROC TexSubImage2D;
  PFNGLGETTEXIMAGEPROC GetTexImage;
  PFNGLFLUSHPROC Flush;
  PFNGLFINISHPROC Finish;
  PFNGLCLIENTWAITSYNCPROC ClientWaitSync;
  PFNGLGETSYNCIVPROC GetSynciv;
  PFNGLDELETETEXTURESPROC DeleteTextures;
  PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
  PFNGLFRAMEBUFFERTEXTUREPROC FramebufferTexture;
  PFNGLCREATEMEMORYOBJECTSEXTPROC CreateMemoryObjectsEXT;
  PFNGLDELETEMEMORYOBJECTSEXTPROC DeleteMemoryObjectsEXT;
  PFNGLIMPORTMEMORYFDEXTPROC ImportMemoryFdEXT;
  PFNGLTEXSTORAGEMEM2DEXTPROC TexStorageMem2DEXT;
};
const GlFunctions& Gl();

}  // namespace qrb::cgl
