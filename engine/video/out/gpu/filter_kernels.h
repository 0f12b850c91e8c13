// Scaler filter functions (kernels and windows), their tables, and the
// weight lookup tables the sampling shaders read.
#pragma once
#include <stdbool.h>

// Filter identifiers; the scaler options use the same numbers.
enum filter_id {
    FILTER_INHERIT = 0,  // dscale/cscale: use the scale configuration
    FILTER_BILINEAR = 1,
    FILTER_BICUBIC_FAST = 2,
    FILTER_OVERSAMPLE = 3,
    FILTER_LINEAR = 4,  // tscale only: blend of two frames
    FILTER_KERNEL_FIRST = 5,
    FILTER_SPLINE16 = 5,
    FILTER_SPLINE36,
    FILTER_SPLINE64,
    FILTER_SINC,
    FILTER_LANCZOS,
    FILTER_GINSENG,
    FILTER_JINC,
    FILTER_EWA_LANCZOS,
    FILTER_EWA_HANNING,
    FILTER_EWA_GINSENG,
    FILTER_EWA_LANCZOSSHARP,
    FILTER_EWA_LANCZOS4SHARPEST,
    FILTER_EWA_LANCZOSSOFT,
    FILTER_HAASNSOFT,
    FILTER_BICUBIC,
    FILTER_HERMITE,
    FILTER_CATMULL_ROM,
    FILTER_MITCHELL,
    FILTER_ROBIDOUX,
    FILTER_ROBIDOUXSHARP,
    FILTER_EWA_ROBIDOUX,
    FILTER_EWA_ROBIDOUXSHARP,
    FILTER_BOX,
    FILTER_NEAREST,
    FILTER_TRIANGLE,
    FILTER_GAUSSIAN,
    FILTER_KERNEL_LAST = FILTER_GAUSSIAN,
    WINDOW_PRESET = 31,  // no window chosen: the kernel's own
    WINDOW_FIRST = 32,
    WINDOW_BOX = 32,
    WINDOW_TRIANGLE,
    WINDOW_BARTLETT,
    WINDOW_COSINE,
    WINDOW_HANNING,
    WINDOW_TUKEY,
    WINDOW_HAMMING,
    WINDOW_QUADRIC,
    WINDOW_WELCH,
    WINDOW_KAISER,
    WINDOW_BLACKMAN,
    WINDOW_GAUSSIAN,
    WINDOW_SINC,
    WINDOW_JINC,
    WINDOW_SPHINX,
    WINDOW_LAST = WINDOW_SPHINX,
};

// One filter function with its shape parameters.
struct filter_window {
    int function = {};
    double radius = {};  // the function is zero at and beyond it
    // Called only for 0 <= x < radius.
    double (*weight)(const struct filter_window *w, double x) = {};
    bool radius_adjustable = {};
    double params[2] = {};  // NaN: not set
    double blur = {};       // x is divided by it; 0: none
    double taper = {};      // fraction of the support held flat
    const char *name = {};  // null for rows no option can name
};

// A scaler's complete filter.
struct filter_kernel {
    struct filter_window f = {};
    struct filter_window win = {};  // all zero: no window
    double clamp = {};              // how much of the negative lobes is removed
    int preset_window = {};
    bool polar = {};
    int size = {};           // taps per dimension
    double radius = {};      // f.radius times its blur
    double stretch = {};     // widening factor, >= 1
    double cutoff_radius = {};  // polar: in source pixels, see qv_compute_lut
};

extern const struct filter_window qv_filter_windows[];
extern const struct filter_kernel qv_filter_kernels[];
// Separable tap counts offered to the renderer, ended by 0.
extern const int filter_sizes[];

const struct filter_kernel *qv_find_filter_kernel(int id);
const struct filter_window *qv_find_filter_window(int id);

// The value of one filter function at x (its blur and taper applied).
double qv_filter_window_sample(const struct filter_window *w, double x);
// The kernel times its window, with the negative lobes clamped.
double qv_filter_kernel_sample(const struct filter_kernel *k, double x);

// Fills radius, stretch and size for scaling by 1/inv_scale; false when the
// filter had to be made smaller than wanted.
bool qv_init_filter(struct filter_kernel *kernel, const int *sizes, double inv_scale);
// `count` rows of weights, `stride` floats apart (separable), or one weight
// per sampled distance (polar).
void qv_compute_lut(struct filter_kernel *kernel, int count, int stride, float *out);
// One separable row: `size` normalised weights for subpixel offset f.
void qv_compute_weights(const struct filter_kernel *kernel, double f, float *out);
