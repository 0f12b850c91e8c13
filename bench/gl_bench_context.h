// A current OpenGL 3.2 core context of the platform layer's CGL for the
// lifetime of the object.
#pragma once
#include <OpenGL/OpenGL.h>

class CglBenchContext {
public:
    CglBenchContext()
    {
        const CGLPixelFormatAttribute attributes[] = {
            kCGLPFAOpenGLProfile, static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_3_2_Core), kCGLPFATerminator};
        GLint count = 0;
        ok_ = !CGLChoosePixelFormat(attributes, &pix_, &count) && pix_ && !CGLCreateContext(pix_, nullptr, &ctx_) &&
              !CGLSetCurrentContext(ctx_);
    }
    ~CglBenchContext()
    {
        CGLSetCurrentContext(nullptr);
        if (ctx_)
            CGLDestroyContext(ctx_);
        if (pix_)
            CGLDestroyPixelFormat(pix_);
    }
    CglBenchContext(const CglBenchContext &) = delete;
    CglBenchContext &operator=(const CglBenchContext &) = delete;
    bool ok() const { return ok_; }

private:
    CGLPixelFormatObj pix_ = nullptr;
    CGLContextObj ctx_ = nullptr;
    bool ok_ = false;
};
