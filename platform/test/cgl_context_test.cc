// CGL pixel formats, contexts and errors, and CGLTexImageIOSurface2D's
// refusals with their texts.
#include "cgl_test_support.h"

namespace {

using cgl_test::Context;

TEST(CglPixelFormat, AttributesAreCheckedAndDescribed) {
  const CGLPixelFormatAttribute software[] = {
      kCGLPFAOpenGLProfile, static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_Legacy), kCGLPFARendererID,
      static_cast<CGLPixelFormatAttribute>(kCGLRendererGenericFloatID), kCGLPFADoubleBuffer, kCGLPFATerminator};
  CGLPixelFormatObj pix = nullptr;
  GLint count = 0;
  ASSERT_EQ(CGLChoosePixelFormat(software, &pix, &count), kCGLNoError);
  ASSERT_EQ(count, 1);
  GLint value = 0;
  EXPECT_EQ(CGLDescribePixelFormat(pix, 0, kCGLPFARendererID, &value), kCGLNoError);
  EXPECT_EQ(value, kCGLRendererGenericFloatID);
  EXPECT_EQ(CGLDescribePixelFormat(pix, 0, kCGLPFAOpenGLProfile, &value), kCGLNoError);
  EXPECT_EQ(value, kCGLOGLPVersion_Legacy);
  CGLDestroyPixelFormat(pix);

  const CGLPixelFormatAttribute unknown[] = {static_cast<CGLPixelFormatAttribute>(4242), kCGLPFATerminator};
  EXPECT_EQ(CGLChoosePixelFormat(unknown, &pix, &count), kCGLBadAttribute);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(pix, nullptr);
  const CGLPixelFormatAttribute bad_profile[] = {kCGLPFAOpenGLProfile, static_cast<CGLPixelFormatAttribute>(0x1234),
                                                 kCGLPFATerminator};
  EXPECT_EQ(CGLChoosePixelFormat(bad_profile, &pix, &count), kCGLBadPixelFormat);
}

TEST(CglErrors, EachCodeHasItsText) {
  const std::pair<CGLError, const char*> cases[] = {
      {kCGLNoError, "no error"},
      {kCGLBadAttribute, "invalid pixel format attribute"},
      {kCGLBadPixelFormat, "invalid pixel format"},
      {kCGLBadContext, "invalid context"},
      {kCGLBadState, "invalid context state"},
      {kCGLBadValue, "invalid numerical value"},
      {kCGLBadMatch, "invalid share context"},
      {kCGLBadEnumeration, "invalid enumerant"},
      {kCGLBadAddress, "invalid pointer"},
      {kCGLBadAlloc, "invalid memory allocation"},
  };
  for (const auto& [code, text] : cases) EXPECT_STREQ(CGLErrorString(code), text) << code;
}

using CglContext = Context;

TEST_F(CglContext, CurrentSharedLockedAndParameters) {
  EXPECT_EQ(CGLGetCurrentContext(), ctx_);
  CGLContextObj shared = nullptr;
  ASSERT_EQ(CGLCreateContext(pixel_format_, ctx_, &shared), kCGLNoError);
  EXPECT_EQ(CGLGetPixelFormat(shared), pixel_format_);
  // A texture made in one context is a texture in the other.
  GLuint texture = RectangleTexture();
  gl_.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  ASSERT_EQ(CGLSetCurrentContext(shared), kCGLNoError);
  EXPECT_EQ(CGLGetCurrentContext(), shared);
  auto is_texture = cgl_test::Gl::Get<PFNGLISTEXTUREPROC>("glIsTexture");
  EXPECT_TRUE(is_texture(texture));
  ASSERT_EQ(CGLSetCurrentContext(ctx_), kCGLNoError);
  EXPECT_EQ(CGLDestroyContext(shared), kCGLNoError);
  gl_.DeleteTextures(1, &texture);

  EXPECT_EQ(CGLLockContext(ctx_), kCGLNoError);
  EXPECT_EQ(CGLLockContext(ctx_), kCGLNoError);  // the lock is recursive
  EXPECT_EQ(CGLUnlockContext(ctx_), kCGLNoError);
  EXPECT_EQ(CGLUnlockContext(ctx_), kCGLNoError);

  GLint interval = 1;
  EXPECT_EQ(CGLSetParameter(ctx_, kCGLCPSwapInterval, &interval), kCGLNoError);
  interval = 0;
  EXPECT_EQ(CGLGetParameter(ctx_, kCGLCPSwapInterval, &interval), kCGLNoError);
  EXPECT_EQ(interval, 1);
  EXPECT_EQ(CGLSetParameter(ctx_, static_cast<CGLContextParameter>(1), &interval), kCGLBadEnumeration);
  EXPECT_EQ(CGLFlushDrawable(ctx_), kCGLNoError);

  EXPECT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
  EXPECT_EQ(CGLGetCurrentContext(), nullptr);
  EXPECT_EQ(CGLFlushDrawable(ctx_), kCGLBadContext);
}

struct Refusal {
  const char* what;
  GLenum target, format, type;
  GLsizei width;
  GLuint plane;
  CGLError error;
};

TEST_F(CglContext, BadBindsGiveTheirErrors) {
  IOSurfaceRef nv12 = cgl_test::MakeSurface(32, 16, 0x34323076);  // '420v'
  ASSERT_TRUE(nv12);
  GLuint texture = RectangleTexture();
  const Refusal cases[] = {
      {"2D target", GL_TEXTURE_2D, GL_RED, GL_UNSIGNED_BYTE, 32, 0, kCGLBadEnumeration},
      {"format and type that do not go together", GL_TEXTURE_RECTANGLE, GL_RED, GL_UNSIGNED_INT_8_8_8_8_REV, 32, 0,
       kCGLBadEnumeration},
      {"unknown format", GL_TEXTURE_RECTANGLE, 0x1234, GL_UNSIGNED_BYTE, 32, 0, kCGLBadEnumeration},
      {"two bytes a pixel for a one-byte plane", GL_TEXTURE_RECTANGLE, GL_RG, GL_UNSIGNED_BYTE, 32, 0, kCGLBadValue},
      {"wider than the plane", GL_TEXTURE_RECTANGLE, GL_RED, GL_UNSIGNED_BYTE, 33, 0, kCGLBadValue},
      {"no such plane", GL_TEXTURE_RECTANGLE, GL_RED, GL_UNSIGNED_BYTE, 8, 2, kCGLBadValue},
  };
  for (const Refusal& c : cases) {
    CGLError e = CGLTexImageIOSurface2D(ctx_, c.target, GL_R8, c.width, 8, c.format, c.type, nv12, c.plane);
    EXPECT_EQ(e, c.error) << c.what << ": " << CGLErrorString(e);
  }
  EXPECT_EQ(CGLTexImageIOSurface2D(ctx_, GL_TEXTURE_RECTANGLE, GL_R8, 32, 16, GL_RED, GL_UNSIGNED_BYTE, nullptr, 0),
            kCGLBadAddress);
  EXPECT_EQ(qrb_sim_cgl_copy_count() + qrb_sim_cgl_import_count(), 0u);

  // A forced failure refuses one bind; the next one works.
  qrb_sim_cgl_fail_next_binds(1);
  EXPECT_EQ(CGLTexImageIOSurface2D(ctx_, GL_TEXTURE_RECTANGLE, GL_R8, 32, 16, GL_RED, GL_UNSIGNED_BYTE, nv12, 0),
            kCGLBadAlloc);
  EXPECT_EQ(CGLTexImageIOSurface2D(ctx_, GL_TEXTURE_RECTANGLE, GL_R8, 32, 16, GL_RED, GL_UNSIGNED_BYTE, nv12, 0),
            kCGLNoError);

  gl_.BindTexture(GL_TEXTURE_RECTANGLE, 0);
  EXPECT_EQ(CGLTexImageIOSurface2D(ctx_, GL_TEXTURE_RECTANGLE, GL_R8, 32, 16, GL_RED, GL_UNSIGNED_BYTE, nv12, 0),
            kCGLBadState);
  CGLSetCurrentContext(nullptr);
  EXPECT_EQ(CGLTexImageIOSurface2D(ctx_, GL_TEXTURE_RECTANGLE, GL_R8, 32, 16, GL_RED, GL_UNSIGNED_BYTE, nv12, 0),
            kCGLBadContext);
  CGLSetCurrentContext(ctx_);
  gl_.DeleteTextures(1, &texture);
  CFRelease(nv12);
}

}  // namespace
