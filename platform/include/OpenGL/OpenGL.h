// CGL: OpenGL pixel formats and contexts. Contexts are desktop OpenGL contexts
// of EGL on Mesa (surfaceless, so there is no window drawable: flushing the
// drawable flushes the context). A context is current per thread.
#pragma once
#include <OpenGL/CGLTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

// The attribute list ends with kCGLPFATerminator. *npix is 1 when a format
// came back, 0 (and *pix NULL) when no renderer matches.
CGLError CGLChoosePixelFormat(const CGLPixelFormatAttribute* attribs, CGLPixelFormatObj* pix, GLint* npix);
CGLError CGLDestroyPixelFormat(CGLPixelFormatObj pix);
CGLPixelFormatObj CGLRetainPixelFormat(CGLPixelFormatObj pix);
void CGLReleasePixelFormat(CGLPixelFormatObj pix);
CGLError CGLDescribePixelFormat(CGLPixelFormatObj pix, GLint pix_num, CGLPixelFormatAttribute attrib, GLint* value);

// `share` (or NULL) shares its textures, buffers and programs with the new context.
CGLError CGLCreateContext(CGLPixelFormatObj pix, CGLContextObj share, CGLContextObj* ctx);
CGLError CGLDestroyContext(CGLContextObj ctx);
CGLContextObj CGLRetainContext(CGLContextObj ctx);
void CGLReleaseContext(CGLContextObj ctx);
CGLPixelFormatObj CGLGetPixelFormat(CGLContextObj ctx);

CGLError CGLSetCurrentContext(CGLContextObj ctx);
// The context current on this thread, or NULL (also when the current EGL
// context was not made through CGL).
CGLContextObj CGLGetCurrentContext(void);

CGLError CGLLockContext(CGLContextObj ctx);
CGLError CGLUnlockContext(CGLContextObj ctx);
CGLError CGLFlushDrawable(CGLContextObj ctx);
CGLError CGLSetParameter(CGLContextObj ctx, CGLContextParameter pname, const GLint* params);
CGLError CGLGetParameter(CGLContextObj ctx, CGLContextParameter pname, GLint* params);

const char* CGLErrorString(CGLError error);

// The layer's stand-in for looking OpenGL functions up in the system OpenGL
// framework: the OpenGL entry point of this name, as the framework gives
// it, or NULL. Entry points that synchronise (glFlush, glFinish,
// glClientWaitSync, ...) come back wrapped, so that textures bound to
// IOSurfaces stay coherent with the surfaces' memory.
void* qrb_cgl_get_proc_address(const char* name);

#ifdef __cplusplus
}
#endif
