// Textures over IOSurface planes.
#pragma once
#include <IOSurface/IOSurfaceRef.h>
#include <OpenGL/CGLTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

// Gives the texture bound to `target` (GL_TEXTURE_RECTANGLE) in `ctx`, which
// must be current, the contents of `plane` of `surface`: width and height at
// most the plane's, format and type describing the plane's bytes per element.
// From then on the texture and the surface's memory agree at each sync point
// (glFlush, glFinish, a fence found complete, CGLFlushDrawable): what OpenGL
// drew reaches the surface, and what was written to the surface since (its
// seed moved) reaches the texture. Deleting the texture ends the binding.
CGLError CGLTexImageIOSurface2D(CGLContextObj ctx, GLenum target, GLenum internal_format, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, IOSurfaceRef surface, GLuint plane);

#ifdef __cplusplus
}
#endif
