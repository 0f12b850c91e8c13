// A GPU context kind for tests, never in the product's list: a surfaceless
// Mesa EGL context (desktop OpenGL core) made current on the thread that
// initialises it, the OpenGL swapchain drawing into a framebuffer object of
// the size the test sets, and each presented frame read back.
#pragma once

#include <stdint.h>

#include <string>

#include "video/out/gpu/context.h"
#include "video/out/opengl/common.h"
#include "video/out/opengl/test/egl_context.h"

namespace gpu_test {

// A current surfaceless context with its OpenGL functions loaded and an
// RGBA8 framebuffer object; usable alone (for example by a libplacebo GPU).
class EglFboTarget {
public:
    // Loader messages go to log.
    explicit EglFboTarget(struct qv_log *log);
    ~EglFboTarget();
    EglFboTarget(const EglFboTarget &) = delete;
    EglFboTarget &operator=(const EglFboTarget &) = delete;

    bool ok() const { return egl_.ok() && (gl_.version || gl_.es); }
    GL *gl() { return &gl_; }
    GLuint fbo() const { return fbo_; }
    int width() const { return w_; }
    int height() const { return h_; }
    // (Re)allocates the colour buffer; its content is undefined after.
    void resize(int w, int h);
    // The framebuffer as packed "bgr0" rows, the first row drawn first.
    std::string read_bgr0();

private:
    gl_test::EglContext egl_{false};
    GL gl_ = {};
    GLuint fbo_ = 0, tex_ = 0;
    int w_ = 0, h_ = 0;
};

// The context kind: API "opengl", name "egltest".
extern const ra_ctx_fns ra_ctx_egl_test;

// What the contexts of the kind share with the test, under a lock.
struct EglTestFrame {
    int w = 0, h = 0;
    std::string bgr0;
    int64_t swaps = 0; // presented frames so far
};

// Registers the kind for the object's lifetime, with fresh shared state:
// a 64x48 framebuffer, frames visible, no ICC profile.
class EglTestKind {
public:
    EglTestKind();
    ~EglTestKind();
    EglTestKind(const EglTestKind &) = delete;
    EglTestKind &operator=(const EglTestKind &) = delete;

    // The size of the next reconfiguration; a running context reports a
    // resize at its next event check.
    void set_size(int w, int h);
    // false: frames are not visible (the swapchain starts none).
    void set_visible(bool visible);
    // The answer to the ICC profile query (a VO result code) and its bytes.
    void set_icc_answer(int result, const std::string &profile);
    int icc_queries();
    // The alpha request of the last context initialised.
    bool want_alpha();
    // Event bits (VO_EVT_*) the context reports at its next event check.
    void raise_events(int events);
    // The answer to the ambient light query (a VO result code) and its lux.
    void set_lux_answer(int result, int lux);
    EglTestFrame last_frame();
    // The presented frames so far (without copying the picture).
    int64_t swaps();
};

} // namespace gpu_test
