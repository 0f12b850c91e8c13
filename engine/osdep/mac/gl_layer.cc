// The OpenGL layer: set-up, draw decisions, drawing and display.
#include "osdep/mac/gl_layer.h"

#include <AppKit/NSGraphics.hpp>
#include <GL/glcorearb.h>
#include <dispatch/dispatch.h>
#include <stdlib.h>

#include "common/msg.h"
#include "osdep/mac/libqov_helper.h"
#include "osdep/mac/vadidoz.h"

GLLayer *GLLayer::create(VadidOZ *controller)
{
    GLLayer *layer = new GLLayer(controller);
    PixelFormat pf = createPixelFormat(controller->macOpts(), controller->log());
    layer->cglPixelFormat_ = pf.format;
    layer->bufferDepth_ = pf.bufferDepth;
    CGLError err = CGLCreateContext(pf.format, nullptr, &layer->cglContext_);
    if (err != kCGLNoError || !layer->cglContext_) {
        QV_ERR(controller->log(), "Couldn't create a CGLContext: %s\n", CGLErrorString(err));
        exit(1);
    }
    layer->setAutoresizingMask(18);
    CGColorRef black = CGColorCreateSRGB(0, 0, 0, 1);
    layer->setBackgroundColor(black);
    CGColorRelease(black);
    if (layer->bufferDepth_ > 8)
        layer->setContentsFormat(CA::kContentsFormatRGBA16Float);
    GLint interval = 1;
    CGLSetParameter(layer->cglContext_, kCGLCPSwapInterval, &interval);
    CGLSetCurrentContext(layer->cglContext_);
    LibqovHelper *helper = controller->libqov();
    helper->initRender();
    helper->setRenderUpdateCallback(updateCallback, layer);
    helper->setRenderControlCallback(VadidOZ::controlCallback, controller);
    return layer;
}

GLLayer::~GLLayer()
{
    if (cglContext_)
        CGLReleaseContext(cglContext_);
    if (cglPixelFormat_)
        CGLReleasePixelFormat(cglPixelFormat_);
}

LibqovHelper *GLLayer::libqov() const { return vadidOZ_->libqov(); }

void GLLayer::updateCallback(void *context) { static_cast<GLLayer *>(context)->update(); }

void GLLayer::update(bool force)
{
    if (force)
        forceDraw_ = true;
    retain();
    dispatch_async_f(dispatch_get_main_queue(), this, [](void *p) {
        auto *layer = static_cast<GLLayer *>(p);
        if (layer->forceDraw_ || !layer->inLiveResize_) {
            layer->needsFlip_ = true;
            layer->display();
        }
        layer->release();
    });
}

void GLLayer::atomicDrawingStart()
{
    if (draw_ != Draw::normal)
        return;
    NSDisableScreenUpdates();
    draw_ = Draw::atomic;
}

void GLLayer::atomicDrawingEnd()
{
    if (draw_ == Draw::normal)
        return;
    NSEnableScreenUpdates();
    draw_ = Draw::normal;
}

void GLLayer::lockCglContext() { CGLLockContext(cglContext_); }
void GLLayer::unlockCglContext() { CGLUnlockContext(cglContext_); }

void GLLayer::setNeedsICCUpdate(bool value)
{
    needsICCUpdate_ = value;
    if (value)
        update();
}

void GLLayer::setInLiveResize(bool value)
{
    if (value)
        setAsynchronous(true);
    inLiveResize_ = value;
    update(true);
}

CGLPixelFormatObj GLLayer::copyCGLPixelFormatForDisplayMask(uint32_t) { return cglPixelFormat_; }

CGLContextObj GLLayer::copyCGLContextForPixelFormat(CGLPixelFormatObj)
{
    setContentsScale(vadidOZ_->windowBackingScale());
    return cglContext_;
}

bool GLLayer::canDrawInCGLContext(CGLContextObj, CGLPixelFormatObj, double, const CVTimeStamp *)
{
    if (!inLiveResize_)
        setAsynchronous(false);
    if (vadidOZ_->backendState() != VadidOZ::State::initialized)
        return false;
    return forceDraw_ || libqov()->isRenderUpdateFrame();
}

void GLLayer::updateSurfaceSize()
{
    GLint viewport[4] = {0, 0, 0, 0};
    reinterpret_cast<PFNGLGETINTEGERVPROC>(qrb_cgl_get_proc_address("glGetIntegerv"))(GL_VIEWPORT, viewport);
    surfaceWidth_ = viewport[2];
    surfaceHeight_ = viewport[3];
    if (surfaceWidth_ == 0 && surfaceHeight_ == 0) {
        surfaceWidth_ = bounds().size.width * contentsScale();
        surfaceHeight_ = bounds().size.height * contentsScale();
    }
}

void GLLayer::drawInCGLContext(CGLContextObj ctx, CGLPixelFormatObj, double, const CVTimeStamp *)
{
    needsFlip_ = false;
    forceDraw_ = false;
    if (draw_ == Draw::atomic)
        draw_ = Draw::atomicEnd;
    else if (draw_ == Draw::atomicEnd)
        atomicDrawingEnd();
    updateSurfaceSize();
    libqov()->drawRender(surfaceWidth_, surfaceHeight_, bufferDepth_, ctx);
    if (needsICCUpdate_) {
        needsICCUpdate_ = false;
        vadidOZ_->updateICCProfile();
    }
}

void GLLayer::display()
{
    std::lock_guard<std::mutex> g(displayLock_);
    const bool hadFlip = needsFlip_;
    CA::OpenGLLayer::display();
    if (hadFlip && needsFlip_) {
        CGLLockContext(cglContext_);
        CGLContextObj previous = CGLGetCurrentContext();
        CGLSetCurrentContext(cglContext_);
        if (libqov()->isRenderUpdateFrame())
            libqov()->drawRender(0, 0, bufferDepth_, cglContext_, true);
        if (previous != cglContext_)
            CGLSetCurrentContext(previous);
        CGLUnlockContext(cglContext_);
    }
}
