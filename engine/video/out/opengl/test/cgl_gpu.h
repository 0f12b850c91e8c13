// A CGL context over Mesa made current on the constructing thread, the
// OpenGL functions looked up through the CGL layer (optionally through a
// lookup whose glGetString reports another version, without extensions),
// and the OpenGL GPU abstraction over them in a GPU context.
#pragma once
#include <OpenGL/OpenGL.h>
#include <string.h>

#include "common/msg.h"
#include "ta/ta.h"
#include "video/out/gpu/context.h"
#include "video/out/opengl/ra_gl.h"

namespace qov_test {

class CglGpu {
public:
    // fake_version: the version text glGetString reports, or null for the
    // real one.
    explicit CglGpu(struct qv_log *log = qv_null_log, struct qov_global *global = nullptr,
                    const char *fake_version = nullptr)
    {
        const CGLPixelFormatAttribute attributes[] = {
            kCGLPFAOpenGLProfile, static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_3_2_Core), kCGLPFATerminator};
        GLint count = 0;
        if (CGLChoosePixelFormat(attributes, &pix_, &count) || !pix_ || CGLCreateContext(pix_, nullptr, &cgl_) ||
            CGLSetCurrentContext(cgl_))
            return;
        fake_version_ = fake_version;
        qvgl_load_functions2(&gl, lookup, nullptr, nullptr, log);
        ctx = ra_ctx{.ra = ra_create_gl(&gl, log), .global = global, .log = log};
    }
    ~CglGpu()
    {
        if (cgl_)
            CGLSetCurrentContext(cgl_);  // the GPU objects go with their context current
        ra_free(&ctx.ra);
        ta_free(gl.extensions);
        if (cgl_) {
            CGLSetCurrentContext(nullptr);
            CGLDestroyContext(cgl_);
        }
        if (pix_)
            CGLDestroyPixelFormat(pix_);
        fake_version_ = nullptr;
    }
    CglGpu(const CglGpu &) = delete;
    CglGpu &operator=(const CglGpu &) = delete;

    bool ok() const { return ctx.ra != nullptr; }
    void make_current() { CGLSetCurrentContext(cgl_); }
    CGLContextObj cgl() const { return cgl_; }

    GL gl{};
    struct ra_ctx ctx = {};

private:
    static inline const char *fake_version_ = nullptr;

    static const GLubyte *APIENTRY fake_get_string(GLenum name)
    {
        static const auto real = reinterpret_cast<const GLubyte *(APIENTRY *)(GLenum)>(
            qrb_cgl_get_proc_address("glGetString"));
        switch (name) {
        case GL_VERSION: return reinterpret_cast<const GLubyte *>(fake_version_);
        case GL_SHADING_LANGUAGE_VERSION: return reinterpret_cast<const GLubyte *>("1.20");
        case GL_EXTENSIONS: return reinterpret_cast<const GLubyte *>("");
        default: return real(name);
        }
    }
    static void *lookup(void *, const char *name)
    {
        if (fake_version_ && strcmp(name, "glGetString") == 0)
            return reinterpret_cast<void *>(fake_get_string);
        if (fake_version_ && strcmp(name, "glGetStringi") == 0)
            return nullptr;
        return qrb_cgl_get_proc_address(name);
    }

    CGLPixelFormatObj pix_ = nullptr;
    CGLContextObj cgl_ = nullptr;
};

}  // namespace qov_test
