// A libplacebo GPU for the tests: libplacebo's OpenGL backend (software
// renderers allowed) over a current surfaceless EGL context, with its log
// going through the engine's log bridge into a capture.
#pragma once
#include <gtest/gtest.h>
#include <libplacebo/opengl.h>

#include <memory>

#include "test/support/log_capture.h"
#include "ta/ta.h"
#include "video/out/gpu/test/ra_ctx_egl.h"
#include "video/out/placebo/utils.h"

namespace pl_test {

class PlGpu {
public:
    explicit PlGpu(struct qv_log *log) : target_(std::make_unique<gpu_test::EglFboTarget>(log))
    {
        if (!target_->ok())
            return;
        talloc_ = ta_xnew_context(nullptr);
        pllog_ = qvpl_log_create(talloc_, log);
        struct pl_opengl_params params = pl_opengl_default_params;
        params.allow_software = true;
        gl_ = pl_opengl_create(pllog_, &params);
    }
    ~PlGpu()
    {
        pl_opengl_destroy(&gl_);
        pl_log_destroy(&pllog_);
        ta_free(talloc_);
    }
    PlGpu(const PlGpu &) = delete;
    PlGpu &operator=(const PlGpu &) = delete;

    bool ok() const { return gl_ != nullptr; }
    pl_gpu gpu() const { return gl_->gpu; }
    pl_opengl opengl() const { return gl_; }
    pl_log log() const { return pllog_; }
    gpu_test::EglFboTarget *target() { return target_.get(); }

private:
    std::unique_ptr<gpu_test::EglFboTarget> target_;
    void *talloc_ = nullptr;
    pl_log pllog_ = nullptr;
    pl_opengl gl_ = nullptr;
};

} // namespace pl_test
