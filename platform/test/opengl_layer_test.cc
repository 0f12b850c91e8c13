// CAOpenGLLayer: what a subclass draws reaches the layer's contents surface
// in the surface's BGRA byte order, bottom row first, at each size the layer
// is shown at (tight rows and padded ones).
#include <GL/glcorearb.h>
#include <IOSurface/IOSurface.h>
#include <OpenGL/OpenGL.h>
#include <QuartzCore/CAOpenGLLayer.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

template <typename F>
F Gl(const char* name) {
  return reinterpret_cast<F>(qrb_cgl_get_proc_address(name));
}

struct Colour {
  float r, g, b;
};
constexpr Colour kLower{1.0f, 0.5f, 0.0f}, kUpper{0.0f, 0.25f, 1.0f};

// Clears its lower half to one colour and its upper half to another.
class TwoColourLayer : public CA::OpenGLLayer {
 public:
  static TwoColourLayer* create() { return new TwoColourLayer(); }

  void drawInCGLContext(CGLContextObj, CGLPixelFormatObj, double, const CVTimeStamp*) override {
    static const auto get = Gl<PFNGLGETINTEGERVPROC>("glGetIntegerv");
    static const auto enable = Gl<PFNGLENABLEPROC>("glEnable");
    static const auto disable = Gl<PFNGLDISABLEPROC>("glDisable");
    static const auto scissor = Gl<PFNGLSCISSORPROC>("glScissor");
    static const auto clear_colour = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
    static const auto clear = Gl<PFNGLCLEARPROC>("glClear");
    GLint viewport[4] = {};
    get(GL_VIEWPORT, viewport);
    const GLint w = viewport[2], h = viewport[3];
    enable(GL_SCISSOR_TEST);
    for (int half = 0; half < 2; ++half) {
      const Colour& c = half == 0 ? kLower : kUpper;
      scissor(0, half * (h / 2), w, half == 0 ? h / 2 : h - h / 2);
      clear_colour(c.r, c.g, c.b, 1.0f);
      clear(GL_COLOR_BUFFER_BIT);
    }
    disable(GL_SCISSOR_TEST);
  }

 private:
  TwoColourLayer() = default;
};

// Whether the BGRA pixel holds the colour (within one step of 255).
::testing::AssertionResult Holds(const uint8_t* p, const Colour& c) {
  const float want[4] = {c.b, c.g, c.r, 1.0f};
  for (int i = 0; i < 4; ++i) {
    if (std::abs(p[i] - want[i] * 255.0f) > 1.0f)
      return ::testing::AssertionFailure() << "BGRA " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " "
                                           << int(p[3]) << ", byte " << i << " off";
  }
  return ::testing::AssertionSuccess();
}

TEST(OpenGLLayer, DrawnPixelsReachTheContentsSurfaceInItsByteOrder) {
  TwoColourLayer* layer = TwoColourLayer::create();
  struct Size {
    int w, h;
  } sizes[] = {{64, 32}, {61, 33}, {320, 180}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    layer->setBounds(CGRect{{0, 0}, {CGFloat(s.w), CGFloat(s.h)}});
    const unsigned draws = layer->drawCount();
    layer->display();
    ASSERT_EQ(layer->drawCount(), draws + 1);
    IOSurfaceRef surface = layer->contentsSurface();
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(IOSurfaceGetPixelFormat(surface), 0x42475241u);  // 'BGRA'
    ASSERT_EQ(IOSurfaceGetWidth(surface), size_t(s.w));
    ASSERT_EQ(IOSurfaceGetHeight(surface), size_t(s.h));
    IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr);
    const auto* base = static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(surface));
    const size_t stride = IOSurfaceGetBytesPerRow(surface);
    // Bottom row first: the first row is the lower half, the last the upper.
    for (int x : {0, s.w / 2, s.w - 1}) {
      EXPECT_TRUE(Holds(base + size_t(x) * 4, kLower)) << "x " << x;
      EXPECT_TRUE(Holds(base + size_t(s.h - 1) * stride + size_t(x) * 4, kUpper)) << "x " << x;
    }
    IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
  }
  layer->release();
}

}  // namespace
