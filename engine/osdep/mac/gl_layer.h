// The OpenGL layer in which the windowed back end shows video: it chooses
// a CGL pixel format by a fixed search with fallbacks, creates its context
// and the render context, and decides when Core Animation may draw.
#pragma once

#include <QuartzCore/CAOpenGLLayer.hpp>

#include <string>

#include "osdep/mac/standalone_hub.h"

class VadidOZ;
class LibqovHelper;
struct qv_log;

class GLLayer : public CA::OpenGLLayer {
public:
    enum class Draw { normal = 1, atomic = 2, atomicEnd = 3 };

    struct PixelFormat {
        CGLPixelFormatObj format;
        int bufferDepth;
        CGLError error;
    };
    // One search over the attribute lists (see gl_layer.cc); logs as it goes.
    static PixelFormat findPixelFormat(const standalone_mac_opts &opts, qv_log *log, bool software = false);
    // The search by the software-renderer option; ends the process without
    // a format.
    static PixelFormat createPixelFormat(const standalone_mac_opts &opts, qv_log *log);
    // The attribute values joined for the log line.
    static std::string describeAttributes(const std::vector<int> &attributes);

    // Chooses the pixel format, creates the contexts and installs the
    // render callbacks; ends the process on failure.
    static GLLayer *create(VadidOZ *controller);

    void update(bool force = false);
    void atomicDrawingStart();
    void atomicDrawingEnd();
    void lockCglContext();
    void unlockCglContext();
    void setNeedsICCUpdate(bool value);
    void setInLiveResize(bool value);
    bool inLiveResize() const { return inLiveResize_; }
    Draw drawMode() const { return draw_; }
    int bufferDepth() const { return bufferDepth_; }
    bool forceDraw() const { return forceDraw_; }
    bool needsFlip() const { return needsFlip_; }
    CGLContextObj cglContext() const { return cglContext_; }
    // The colour space the layer shows in and its extended-range wish.
    void setColorSpaceName(const std::string &name) { colorSpace_ = name; }
    const std::string &colorSpaceName() const { return colorSpace_; }
    void setWantsExtendedDynamicRangeContent(bool wants) { edr_ = wants; }
    bool wantsExtendedDynamicRangeContent() const { return edr_; }

    CGLPixelFormatObj copyCGLPixelFormatForDisplayMask(uint32_t mask) override;
    CGLContextObj copyCGLContextForPixelFormat(CGLPixelFormatObj pixelFormat) override;
    bool canDrawInCGLContext(CGLContextObj ctx, CGLPixelFormatObj pf, double t, const CVTimeStamp *ts) override;
    void drawInCGLContext(CGLContextObj ctx, CGLPixelFormatObj pf, double t, const CVTimeStamp *ts) override;
    void display() override;

private:
    explicit GLLayer(VadidOZ *controller) : vadidOZ_(controller) {}
    ~GLLayer() override;
    LibqovHelper *libqov() const;
    void updateSurfaceSize();
    static void updateCallback(void *context);

    VadidOZ *vadidOZ_;
    std::mutex displayLock_;
    CGLContextObj cglContext_ = nullptr;
    CGLPixelFormatObj cglPixelFormat_ = nullptr;
    bool needsFlip_ = false;
    bool forceDraw_ = false;
    double surfaceWidth_ = 0, surfaceHeight_ = 0;
    int bufferDepth_ = 8;
    Draw draw_ = Draw::normal;
    bool needsICCUpdate_ = false;
    bool inLiveResize_ = false;
    std::string colorSpace_;
    bool edr_ = false;
};
