#include "pixel_transfer.h"

#include <IOSurface/IOSurface.h>

#include <cstring>
#include <vector>

namespace qrb::cgl {
namespace {

GLsizei Components(GLenum format) {
  switch (format) {
    case GL_RED: case GL_RED_INTEGER: case GL_ALPHA: case GL_DEPTH_COMPONENT: return 1;
    case GL_RG: case GL_RG_INTEGER: return 2;
    case GL_RGB: case GL_BGR: case GL_RGB_INTEGER: case GL_BGR_INTEGER: return 3;
    case GL_RGBA: case GL_BGRA: case GL_RGBA_INTEGER: case GL_BGRA_INTEGER: return 4;
  }
  return 0;
}

GLenum BindingQuery(GLenum target) {
  return target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
}

// Pixel-store state and the texture binding of the target, put back on exit.
class TransferState {
 public:
  TransferState(GLenum target, GLuint texture, bool pack) : target_(target), pack_(pack) {
    const GlFunctions& gl = Gl();
    gl.GetIntegerv(BindingQuery(target), &texture_);
    gl.GetIntegerv(pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer_);
    for (size_t i = 0; i < kStores; ++i) gl.GetIntegerv(Store(i), &stores_[i]);
    gl.BindTexture(target, texture);
    gl.BindBuffer(pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, 0);
    for (size_t i = 0; i < kStores; ++i) gl.PixelStorei(Store(i), i == 0 ? 1 : 0);
  }
  ~TransferState() {
    const GlFunctions& gl = Gl();
    for (size_t i = 0; i < kStores; ++i) gl.PixelStorei(Store(i), stores_[i]);
    gl.BindBuffer(pack_ ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer_));
    gl.BindTexture(target_, static_cast<GLuint>(texture_));
  }
  void RowLength(GLint pixels) { Gl().PixelStorei(Store(1), pixels); }

 private:
  static constexpr size_t kStores = 4;
  GLenum Store(size_t i) const {
    static const GLenum unpack[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS};
    static const GLenum pack[] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS};
    return pack_ ? pack[i] : unpack[i];
  }
  GLenum target_;
  bool pack_;
  GLint texture_ = 0;
  GLint buffer_ = 0;
  GLint stores_[kStores] = {};
};

uint8_t* PlaneBase(const SurfaceBinding& b) {
  return static_cast<uint8_t*>(IOSurfaceGetBaseAddressOfPlane(b.surface, b.plane));
}

}  // namespace

GLsizei PixelBytes(GLenum format, GLenum type) {
  GLsizei components = Components(format);
  switch (type) {
    case GL_UNSIGNED_BYTE: case GL_BYTE: return components;
    case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: return 2 * components;
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: return 4 * components;
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV: case GL_UNSIGNED_INT_10_10_10_2:
      return components == 4 ? 4 : 0;
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV: return components == 3 ? 2 : 0;
    case GL_UNSIGNED_SHORT_1_5_5_5_REV: case GL_UNSIGNED_SHORT_4_4_4_4_REV: return components == 4 ? 2 : 0;
  }
  return 0;
}

void Upload(const SurfaceBinding& b, GLenum internal_format, bool define) {
  const GlFunctions& gl = Gl();
  TransferState state(b.target, b.texture, false);
  size_t row_bytes = IOSurfaceGetBytesPerRowOfPlane(b.surface, b.plane);
  size_t pixel = static_cast<size_t>(PixelBytes(b.format, b.type));
  const uint8_t* base = PlaneBase(b);
  bool whole = row_bytes % pixel == 0;
  if (define)
    gl.TexImage2D(b.target, 0, static_cast<GLint>(internal_format), b.width, b.height, 0, b.format, b.type, nullptr);
  if (whole) {
    state.RowLength(static_cast<GLint>(row_bytes / pixel));
    gl.TexSubImage2D(b.target, 0, 0, 0, b.width, b.height, b.format, b.type, base);
    return;
  }
  // Rows that are no whole number of pixels apart go one by one.
  for (GLsizei y = 0; y < b.height; ++y)
    gl.TexSubImage2D(b.target, 0, 0, y, b.width, 1, b.format, b.type, base + static_cast<size_t>(y) * row_bytes);
}

void WriteBack(const SurfaceBinding& b) {
  const GlFunctions& gl = Gl();
  TransferState state(b.target, b.texture, true);
  size_t row_bytes = IOSurfaceGetBytesPerRowOfPlane(b.surface, b.plane);
  size_t pixel = static_cast<size_t>(PixelBytes(b.format, b.type));
  size_t tight = pixel * static_cast<size_t>(b.width);
  uint8_t* base = PlaneBase(b);
  GLint level_width = 0, level_height = 0;
  gl.GetTexLevelParameteriv(b.target, 0, GL_TEXTURE_WIDTH, &level_width);
  gl.GetTexLevelParameteriv(b.target, 0, GL_TEXTURE_HEIGHT, &level_height);
  if (level_width != b.width || level_height != b.height) return;  // redefined since the bind
  if (row_bytes % pixel == 0) {
    state.RowLength(static_cast<GLint>(row_bytes / pixel));
    gl.GetTexImage(b.target, 0, b.format, b.type, base);
    return;
  }
  // The level is read whole, so rows of another pitch pass through a copy.
  std::vector<uint8_t> pixels(tight * static_cast<size_t>(b.height));
  gl.GetTexImage(b.target, 0, b.format, b.type, pixels.data());
  for (GLsizei y = 0; y < b.height; ++y)
    std::memcpy(base + static_cast<size_t>(y) * row_bytes, pixels.data() + static_cast<size_t>(y) * tight, tight);
}

}  // namespace qrb::cgl
