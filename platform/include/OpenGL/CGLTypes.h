// CGL types: pixel formats, contexts, their attributes and error codes.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int GLenum;
typedef int GLint;
typedef unsigned int GLuint;
typedef int GLsizei;

typedef struct _CGLPixelFormatObject* CGLPixelFormatObj;
typedef struct _CGLContextObject* CGLContextObj;

// An attribute list carries the attributes' values in the same array, so the
// type holds any int (C++ gives an enumeration without a fixed type only the
// range of its names).
#ifdef __cplusplus
typedef enum _CGLPixelFormatAttribute : int {
#else
typedef enum _CGLPixelFormatAttribute {
#endif
  kCGLPFATerminator = 0,
  kCGLPFADoubleBuffer = 5,
  kCGLPFAColorSize = 8,
  kCGLPFAAlphaSize = 11,
  kCGLPFADepthSize = 12,
  kCGLPFAColorFloat = 58,
  kCGLPFARendererID = 70,
  kCGLPFANoRecovery = 72,
  kCGLPFAAccelerated = 73,
  kCGLPFABackingStore = 76,
  kCGLPFAAllowOfflineRenderers = 96,
  kCGLPFAOpenGLProfile = 99,
  kCGLPFASupportsAutomaticGraphicsSwitching = 101,
} CGLPixelFormatAttribute;

// Values of kCGLPFAOpenGLProfile.
typedef enum _CGLOpenGLProfile {
  kCGLOGLPVersion_Legacy = 0x1000,
  kCGLOGLPVersion_3_2_Core = 0x3200,
  kCGLOGLPVersion_GL3_Core = 0x3200,
  kCGLOGLPVersion_GL4_Core = 0x4100,
} CGLOpenGLProfile;

// The software renderer, a value of kCGLPFARendererID.
#define kCGLRendererGenericFloatID 0x00020400

typedef enum _CGLContextParameter {
  kCGLCPSwapInterval = 222,
  kCGLCPSurfaceOpacity = 236,
} CGLContextParameter;

typedef enum _CGLError {
  kCGLNoError = 0,
  kCGLBadAttribute = 10000,
  kCGLBadProperty = 10001,
  kCGLBadPixelFormat = 10002,
  kCGLBadRendererInfo = 10003,
  kCGLBadContext = 10004,
  kCGLBadDrawable = 10005,
  kCGLBadDisplay = 10006,
  kCGLBadState = 10007,
  kCGLBadValue = 10008,
  kCGLBadMatch = 10009,
  kCGLBadEnumeration = 10010,
  kCGLBadOffScreen = 10011,
  kCGLBadFullScreen = 10012,
  kCGLBadWindow = 10013,
  kCGLBadAddress = 10014,
  kCGLBadCodeModule = 10015,
  kCGLBadAlloc = 10016,
  kCGLBadConnection = 10017,
} CGLError;

#ifdef __cplusplus
}
#endif
