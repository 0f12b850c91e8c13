// Moving a surface plane's bytes into and out of the texture bound to it,
// leaving the caller's pixel-store state and texture binding as they were.
#pragma once
#include "objects.h"

namespace qrb::cgl {

// Bytes of one pixel of `format` and `type`; 0 for a pair OpenGL does not take.
GLsizei PixelBytes(GLenum format, GLenum type);

// Surface to texture; `define` makes the level first (glTexImage2D).
void Upload(const SurfaceBinding& b, GLenum internal_format, bool define);
// Texture to surface.
void WriteBack(const SurfaceBinding& b);

}  // namespace qrb::cgl
