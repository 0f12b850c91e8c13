// A current CGL context and the OpenGL calls of the CGL tests, looked up
// through the layer as the engine looks them up.
#pragma once
#include <GL/glcorearb.h>
#include <IOSurface/IOSurface.h>
#include <OpenGL/CGLIOSurface.h>
#include <OpenGL/OpenGL.h>
#include <gtest/gtest.h>
#include <sim/cgl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cf_test_dictionary.h"
#include "qrb_test/ffmpeg.h"

namespace cgl_test {

struct Gl {
  template <typename F>
  static F Get(const char* name) {
    return reinterpret_cast<F>(qrb_cgl_get_proc_address(name));
  }
  PFNGLGENTEXTURESPROC GenTextures = Get<PFNGLGENTEXTURESPROC>("glGenTextures");
  PFNGLDELETETEXTURESPROC DeleteTextures = Get<PFNGLDELETETEXTURESPROC>("glDeleteTextures");
  PFNGLBINDTEXTUREPROC BindTexture = Get<PFNGLBINDTEXTUREPROC>("glBindTexture");
  PFNGLTEXIMAGE2DPROC TexImage2D = Get<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
  PFNGLGETTEXIMAGEPROC GetTexImage = Get<PFNGLGETTEXIMAGEPROC>("glGetTexImage");
  PFNGLPIXELSTOREIPROC PixelStorei = Get<PFNGLPIXELSTOREIPROC>("glPixelStorei");
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = Get<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = Get<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = Get<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = Get<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus =
      Get<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
  PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = Get<PFNGLBLITFRAMEBUFFERPROC>("glBlitFramebuffer");
  PFNGLFENCESYNCPROC FenceSync = Get<PFNGLFENCESYNCPROC>("glFenceSync");
  PFNGLCLIENTWAITSYNCPROC ClientWaitSync = Get<PFNGLCLIENTWAITSYNCPROC>("glClientWaitSync");
  PFNGLDELETESYNCPROC DeleteSync = Get<PFNGLDELETESYNCPROC>("glDeleteSync");
  PFNGLFLUSHPROC Flush = Get<PFNGLFLUSHPROC>("glFlush");
  PFNGLGETERRORPROC GetError = Get<PFNGLGETERRORPROC>("glGetError");
};

// A 3.2 core context made current for the test, and the bind mode put back.
class Context : public ::testing::Test {
 protected:
  void SetUp() override {
    const CGLPixelFormatAttribute attributes[] = {
        kCGLPFAOpenGLProfile, static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_3_2_Core), kCGLPFAAccelerated,
        kCGLPFADoubleBuffer, kCGLPFATerminator};
    GLint count = 0;
    ASSERT_EQ(CGLChoosePixelFormat(attributes, &pixel_format_, &count), kCGLNoError);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(CGLCreateContext(pixel_format_, nullptr, &ctx_), kCGLNoError);
    ASSERT_EQ(CGLSetCurrentContext(ctx_), kCGLNoError);
    qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_AUTO);
    qrb_sim_cgl_reset_counts();
  }
  void TearDown() override {
    qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_AUTO);
    qrb_sim_cgl_fail_next_binds(0);
    CGLSetCurrentContext(nullptr);
    if (ctx_) CGLDestroyContext(ctx_);
    if (pixel_format_) CGLDestroyPixelFormat(pixel_format_);
  }

  // A new rectangle texture, bound.
  GLuint RectangleTexture() {
    GLuint texture = 0;
    gl_.GenTextures(1, &texture);
    gl_.BindTexture(GL_TEXTURE_RECTANGLE, texture);
    return texture;
  }

  // The texture's level 0 as tight rows.
  std::vector<uint8_t> Read(GLuint texture, GLenum format, GLenum type, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    gl_.BindTexture(GL_TEXTURE_RECTANGLE, texture);
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.GetTexImage(GL_TEXTURE_RECTANGLE, 0, format, type, out.data());
    return out;
  }

  CGLPixelFormatObj pixel_format_ = nullptr;
  CGLContextObj ctx_ = nullptr;
  Gl gl_;
};

inline IOSurfaceRef MakeSurface(int32_t width, int32_t height, OSType format) {
  TestDictionary props;
  props.Set(kIOSurfaceWidth, width).Set(kIOSurfaceHeight, height).Set(kIOSurfacePixelFormat, format);
  return IOSurfaceCreate(props.get());
}

// One frame of ffmpeg's test pattern as tight rows of `pix_fmt`.
inline std::string Frame(int width, int height, const std::string& pix_fmt) {
  std::string file = qrb_test::ffmpeg_clip_line("-f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                                                    std::to_string(height) + " -frames:v 1 -f rawvideo -pix_fmt " +
                                                    pix_fmt,
                                                ".raw");
  return file.empty() ? std::string() : qrb_test::read_file(file);
}

// Tight rows of a plane copied to and from the surface's padded rows.
inline void WritePlane(IOSurfaceRef s, size_t plane, const uint8_t* tight) {
  size_t row = IOSurfaceGetWidthOfPlane(s, plane) * IOSurfaceGetBytesPerElementOfPlane(s, plane);
  size_t stride = IOSurfaceGetBytesPerRowOfPlane(s, plane);
  auto* base = static_cast<uint8_t*>(IOSurfaceGetBaseAddressOfPlane(s, plane));
  for (size_t y = 0; y < IOSurfaceGetHeightOfPlane(s, plane); ++y) std::memcpy(base + y * stride, tight + y * row, row);
}

inline std::vector<uint8_t> ReadPlane(IOSurfaceRef s, size_t plane) {
  size_t row = IOSurfaceGetWidthOfPlane(s, plane) * IOSurfaceGetBytesPerElementOfPlane(s, plane);
  size_t stride = IOSurfaceGetBytesPerRowOfPlane(s, plane);
  auto* base = static_cast<const uint8_t*>(IOSurfaceGetBaseAddressOfPlane(s, plane));
  std::vector<uint8_t> out;
  for (size_t y = 0; y < IOSurfaceGetHeightOfPlane(s, plane); ++y) out.insert(out.end(), base + y * stride, base + y * stride + row);
  return out;
}

}  // namespace cgl_test
