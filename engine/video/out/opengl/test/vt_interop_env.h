// The video output's VideoToolbox interop as decoding tests meet it: a CGL
// context current on the constructing thread, the OpenGL GPU abstraction
// over it, and the interop loaded into an interop set, so that its device
// sits in the given registry until the environment goes.
#pragma once
#include "video/out/gpu/hwdec.h"
#include "video/out/opengl/test/cgl_gpu.h"

namespace qov_test {

class VtInteropEnv {
public:
    explicit VtInteropEnv(struct qv_hwdec_devices *devs, struct qov_global *global = nullptr)
        : gpu_(qv_null_log, global)
    {
        if (!gpu_.ok())
            return;
        hwdecs_ = ra_hwdec_ctx{.log = qv_null_log, .global = global, .ra_ctx = &gpu_.ctx};
        ra_hwdec_ctx_init(&hwdecs_, devs, "videotoolbox", true);
    }
    ~VtInteropEnv()
    {
        gpu_.make_current();
        ra_hwdec_ctx_uninit(&hwdecs_);
    }
    VtInteropEnv(const VtInteropEnv &) = delete;
    VtInteropEnv &operator=(const VtInteropEnv &) = delete;

    // The interop loaded (its device is registered).
    bool loaded() const { return hwdecs_.num_hwdecs == 1; }

private:
    CglGpu gpu_;
    struct ra_hwdec_ctx hwdecs_ = {};
};

}  // namespace qov_test
