// A layer drawn with OpenGL. On display the layer asks canDraw; when it
// may, it makes its context current, binds a framebuffer of the layer's
// size in pixels (bounds times contentsScale) over its contents surface,
// calls draw, and syncs the surface, which the window server composes, so
// a snapshot of the display shows what was drawn. A subclass answers the
// four questions; the base draws nothing.
#pragma once
#include <CoreVideo/CVDisplayLink.h>
#include <OpenGL/OpenGL.h>
#include <QuartzCore/CALayer.hpp>

namespace CA {

inline constexpr const char* kContentsFormatRGBA16Float = "RGBAh";

class OpenGLLayer : public Layer {
 public:
  const char* className() const override { return "CAOpenGLLayer"; }

  virtual CGLPixelFormatObj copyCGLPixelFormatForDisplayMask(uint32_t mask);
  virtual CGLContextObj copyCGLContextForPixelFormat(CGLPixelFormatObj pixelFormat);
  virtual bool canDrawInCGLContext(CGLContextObj ctx, CGLPixelFormatObj pf, double layerTime, const CVTimeStamp* ts);
  virtual void drawInCGLContext(CGLContextObj ctx, CGLPixelFormatObj pf, double layerTime, const CVTimeStamp* ts);
  // Asks canDraw and draws (on the calling thread).
  virtual void display();

  // While asynchronous, the layer displays itself on the main queue at the
  // main display's refresh rate.
  bool isAsynchronous() const { return asynchronous_; }
  void setAsynchronous(bool asynchronous);
  // OpenGL draws bottom up straight into the contents surface.
  bool contentsAreFlipped() const override { return true; }
  // Draws made so far (for tests).
  unsigned drawCount() const { return draws_; }

 protected:
  OpenGLLayer() = default;
  ~OpenGLLayer() override;

 private:
  bool prepare();
  bool resize(int width, int height);
  void present();
  void freeTargets();
  static void tick(void* context);

  CGLPixelFormatObj pixelFormat_ = nullptr;
  CGLContextObj context_ = nullptr;
  IOSurfaceRef surface_ = nullptr;
  unsigned surfaceTexture_ = 0, surfaceFbo_ = 0;
  int width_ = 0, height_ = 0;
  bool asynchronous_ = false;
  bool ticking_ = false;
  unsigned draws_ = 0;
};

}  // namespace CA
