// Memory a "sw" render context client draws into: bgr0 pixels of the given
// size and the render parameters that name them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "qov/render.h"

namespace qov_client_test {

struct SwRenderTarget {
    int size[2];
    size_t stride;
    std::vector<uint8_t> mem;
    qov_render_param params[5];

    SwRenderTarget(int w, int h)
        : size{w, h}, stride((size_t)w * 4), mem(stride * h),
          params{{QOV_RENDER_PARAM_SW_SIZE, size},
                 {QOV_RENDER_PARAM_SW_FORMAT, (void *)"bgr0"},
                 {QOV_RENDER_PARAM_SW_STRIDE, &stride},
                 {QOV_RENDER_PARAM_SW_POINTER, mem.data()},
                 {QOV_RENDER_PARAM_INVALID, nullptr}}
    {
    }
    SwRenderTarget(const SwRenderTarget &) = delete;
    SwRenderTarget &operator=(const SwRenderTarget &) = delete;
};

} // namespace qov_client_test
