// OpenGL types, constants and entry-point types: Khronos's core header, plus
// the few extension entry points the engine may load that it lacks.
#pragma once
#include <GL/glcorearb.h>

typedef GLintptr GLvdpauSurfaceNV;
typedef void(APIENTRYP PFNGLVDPAUINITNVPROC)(const void *vdpDevice, const void *getProcAddress);
typedef void(APIENTRYP PFNGLVDPAUFININVPROC)(void);
typedef GLvdpauSurfaceNV(APIENTRYP PFNGLVDPAUREGISTEROUTPUTSURFACENVPROC)(const void *vdpSurface, GLenum target,
                                                                          GLsizei numTextureNames,
                                                                          const GLuint *textureNames);
typedef GLvdpauSurfaceNV(APIENTRYP PFNGLVDPAUREGISTERVIDEOSURFACENVPROC)(const void *vdpSurface, GLenum target,
                                                                         GLsizei numTextureNames,
                                                                         const GLuint *textureNames);
typedef void(APIENTRYP PFNGLVDPAUUNREGISTERSURFACENVPROC)(GLvdpauSurfaceNV surface);
typedef void(APIENTRYP PFNGLVDPAUSURFACEACCESSNVPROC)(GLvdpauSurfaceNV surface, GLenum access);
typedef void(APIENTRYP PFNGLVDPAUMAPSURFACESNVPROC)(GLsizei numSurfaces, const GLvdpauSurfaceNV *surfaces);
typedef void(APIENTRYP PFNGLVDPAUUNMAPSURFACESNVPROC)(GLsizei numSurface, const GLvdpauSurfaceNV *surfaces);
typedef void(APIENTRYP PFNGLGETTRANSLATEDSHADERSOURCEANGLEPROC)(GLuint shader, GLsizei bufsize, GLsizei *length,
                                                                GLchar *source);
// Swap control and video sync of GLX and WGL.
typedef int(APIENTRYP QVGL_SWAPINTERVALPROC)(int interval);
typedef int(APIENTRYP QVGL_GETVIDEOSYNCPROC)(unsigned int *count);
typedef int(APIENTRYP QVGL_WAITVIDEOSYNCPROC)(int divisor, int remainder, unsigned int *count);

// OpenGL ES and extension constants absent from the core header.
#ifndef GL_TRANSLATED_SHADER_SOURCE_LENGTH_ANGLE
#define GL_TRANSLATED_SHADER_SOURCE_LENGTH_ANGLE 0x93A0
#endif
#ifndef GL_TIMESTAMP_EXT
#define GL_TIMESTAMP_EXT 0x8E28
#endif
#ifndef GL_HALF_FLOAT_OES
#define GL_HALF_FLOAT_OES 0x8D61
#endif
#ifndef GL_LUMINANCE
#define GL_LUMINANCE 0x1909
#define GL_LUMINANCE_ALPHA 0x190A
#define GL_ALPHA 0x1906
#endif
