// A renderer scaler: its option values turned into a filter instance with
// the weight lookup table uploaded as a texture.
#pragma once
#include "video/out/gpu/filter_kernels.h"
#include "video/out/gpu/ra.h"

// One filter choice of a scaler option group.
struct scaler_func_opts {
    int function = {};  // an enum filter_id value
    float params[2] = {};  // NaN: unset
    float blur = {};
    float taper = {};
};

struct scaler_opts {
    struct scaler_func_opts kernel = {};
    struct scaler_func_opts window = {};
    float radius = {};
    float antiring = {};
    float clamp = {};
};

struct scaler {
    int index = {};  // 0 scale, 1 dscale, 2 cscale, 3 tscale
    struct scaler_opts config = {};
    double scale_factor = {};
    bool initialized = {};
    struct filter_kernel *kernel = {};  // null for filters without a kernel
    struct ra_tex *lut = {};
    struct ra_tex *pass1_tex = {};  // intermediate of two-pass separable sampling
    bool too_small = {};            // the filter had to be made smaller than wanted
    struct filter_kernel kernel_copy = {};
};

// Whether two configurations give the same lookup table (antiring is not
// part of it; unset parameters compare equal).
bool scaler_conf_equal(const struct scaler_opts *a, const struct scaler_opts *b);

// The radius of the kernel `config` names, its options applied; 0 for
// filters without a kernel.
double scaler_kernel_radius(const struct scaler_opts *config);

// Makes `scaler` match `config` and `scale_factor`; an inheriting kernel
// takes `scale_config` (the renderer's scale configuration) instead.
void reinit_scaler(struct ra *ra, const struct scaler_opts *scale_config, struct scaler *scaler,
                   const struct scaler_opts *config, double scale_factor, const int *sizes);
// Frees the scaler's textures and marks it uninitialised.
void uninit_scaler(struct ra *ra, struct scaler *scaler);
