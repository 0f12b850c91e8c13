// A Mesa desktop OpenGL context for tests, on EGL's surfaceless platform.
#pragma once

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace qov_test {

// A Mesa desktop OpenGL context on EGL's surfaceless platform with a small
// pbuffer as its default framebuffer; current on the thread that asks.
class PbufferContext {
public:
    PbufferContext(int w, int h)
    {
        display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr))
            return;
        const EGLint config_attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                       EGL_BLUE_SIZE, 8, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config;
        EGLint n = 0;
        if (!eglChooseConfig(display_, config_attrs, &config, 1, &n) || n < 1)
            return;
        const EGLint surface_attrs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
        surface_ = eglCreatePbufferSurface(display_, config, surface_attrs);
        eglBindAPI(EGL_OPENGL_API);
        const EGLint ctx_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, ctx_attrs);
        ok_ = surface_ != EGL_NO_SURFACE && context_ != EGL_NO_CONTEXT && make_current();
    }
    ~PbufferContext()
    {
        release();
        if (context_ != EGL_NO_CONTEXT)
            eglDestroyContext(display_, context_);
        if (surface_ != EGL_NO_SURFACE)
            eglDestroySurface(display_, surface_);
    }
    PbufferContext(const PbufferContext &) = delete;
    PbufferContext &operator=(const PbufferContext &) = delete;

    bool ok() const { return ok_; }
    bool make_current() { return eglMakeCurrent(display_, surface_, surface_, context_); }
    void release() { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
    bool ok_ = false;
};

} // namespace qov_test
