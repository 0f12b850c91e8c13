// The client side of the render interface for the windowed OpenGL back
// end: one client handle, one render context over it, drawing the current
// frame into whatever framebuffer the calling OpenGL context has bound.
#pragma once

#include <OpenGL/OpenGL.h>

#include <mutex>
#include <vector>

#include "qov/render.h"
#include "video/out/render_context.h"

struct qv_log;

class LibqovHelper {
public:
    // Takes ownership of the handle; logs to `log`.
    LibqovHelper(qov_handle *qov, qv_log *log);

    // Creates the render context; the layer's context must be current.
    // Ends the process when the engine refuses.
    void initRender();
    void setRenderUpdateCallback(qov_render_update_fn callback, void *context);
    void setRenderControlCallback(qv_render_control_fn callback, void *context);
    void reportRenderFlip();
    bool isRenderUpdateFrame();
    void drawRender(double width, double height, int depth, CGLContextObj cglContext, bool skip = false);
    // The profile bytes are only read during the call.
    void setRenderICCProfile(const std::vector<uint8_t> *icc);
    void uninit();

    qov_handle *qov() const { return qov_; }
    qov_render_context *renderContext() const { return renderContext_; }
    int fbo() const { return fbo_; }

    // The OpenGL entry points handed to the engine: "glFlush" is a no-op,
    // since the helper flushes the drawable itself after rendering.
    static void *getProcAddress(void *ctx, const char *name);

private:
    qv_log *log_;
    qov_handle *qov_;
    qov_render_context *renderContext_ = nullptr;
    int fbo_ = 1;
    std::mutex uninitLock_;
};
