// An OpenGL GPU abstraction over a Mesa context for the tests: desktop 4.5,
// or ES when QOV_TEST_GL_KIND is "es" (the ES version Mesa gives can be
// lowered with MESA_GLES_VERSION_OVERRIDE in a child process).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "test/support/log_capture.h"
#include "ta/ta.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/opengl/test/egl_context.h"

namespace gl_test {

inline bool want_es()
{
    const char *kind = getenv("QOV_TEST_GL_KIND");
    return kind && strcmp(kind, "es") == 0;
}

class RaGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_ = std::make_unique<EglContext>(want_es());
        ASSERT_TRUE(context_->ok());
        qvgl_load_functions2(&gl_, egl_get_proc, nullptr, nullptr, capture_.log);
        ASSERT_TRUE(gl_.version || gl_.es);
        ra_ = ra_create_gl(&gl_, capture_.log);
        ASSERT_TRUE(ra_);
    }
    void TearDown() override
    {
        ra_free(&ra_);
        ta_free(gl_.extensions);
        context_.reset();
    }

    qov_test::LogCapture capture_{QV_MSGL_DEBUG};
    std::unique_ptr<EglContext> context_;
    GL gl_{};
    struct ra *ra_ = nullptr;
};

}  // namespace gl_test
