// The OpenGL entry points the render and completion threads call, looked up
// once through the platform's OpenGL framework (so that sync points keep
// surface-bound textures coherent).
#pragma once
#include <GL/glcorearb.h>

namespace qrb::video_source {

struct GlCalls {
  PFNGLGENTEXTURESPROC GenTextures;
  PFNGLDELETETEXTURESPROC DeleteTextures;
  PFNGLBINDTEXTUREPROC BindTexture;
  PFNGLTEXPARAMETERIPROC TexParameteri;
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
  PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
  PFNGLFENCESYNCPROC FenceSync;
  PFNGLCLIENTWAITSYNCPROC ClientWaitSync;
  PFNGLDELETESYNCPROC DeleteSync;
  PFNGLFLUSHPROC Flush;
  PFNGLFINISHPROC Finish;
};

// The table; its entries are null until a context has been made.
const GlCalls& Gl();

// The lookup handed to the engine's renderer.
void* GetProc(void* context, const char* name);

}  // namespace qrb::video_source
