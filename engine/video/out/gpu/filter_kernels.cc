// The scaler filter functions and tables, and the computation of the weight
// lookup tables from them.
#include "video/out/gpu/filter_kernels.h"

#include <math.h>

#include "common/common.h"
#include "misc/qv_assert.h"

namespace {

constexpr double kPi = M_PI;

double box(const struct filter_window *, double) { return 1.0; }
double triangle(const struct filter_window *w, double x) { return fmax(0.0, 1.0 - x / w->radius); }
double cosine(const struct filter_window *, double x) { return cos(x); }
double hanning(const struct filter_window *, double x) { return 0.5 + 0.5 * cos(kPi * x); }
double hamming(const struct filter_window *, double x) { return 0.54 + 0.46 * cos(kPi * x); }
double welch(const struct filter_window *, double x) { return 1.0 - x * x; }

double quadric(const struct filter_window *, double x)
{
    if (x < 0.5)
        return 0.75 - x * x;
    if (x < 1.5)
        return 0.5 * (x - 1.5) * (x - 1.5);
    return 0.0;
}

// The modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double y)
{
    double quarter = y * y / 4.0, term = quarter, sum = 1.0;
    for (int k = 2; term > 1e-12; k++) {
        sum += term;
        term *= quarter / (k * k);
    }
    return sum;
}

double kaiser(const struct filter_window *w, double x)
{
    if (x > 1)
        return 0.0;
    double a = w->params[0];
    return bessel_i0(a * sqrt(1.0 - x * x)) / bessel_i0(a);
}

double blackman(const struct filter_window *w, double x)
{
    double a = w->params[0];
    return (1.0 - a) / 2.0 + 0.5 * cos(kPi * x) + a / 2.0 * cos(2.0 * kPi * x);
}

double gaussian(const struct filter_window *w, double x) { return exp(-2.0 * x * x / w->params[0]); }

double sinc(const struct filter_window *, double x)
{
    if (fabs(x) < 1e-8)
        return 1.0;
    return sin(kPi * x) / (kPi * x);
}

double jinc(const struct filter_window *, double x)
{
    if (fabs(x) < 1e-8)
        return 1.0;
    return 2.0 * j1(kPi * x) / (kPi * x);
}

double sphinx(const struct filter_window *, double x)
{
    if (fabs(x) < 1e-8)
        return 1.0;
    double px = kPi * x;
    return 3.0 * (sin(px) - px * cos(px)) / (px * px * px);
}

double spline16(const struct filter_window *, double x)
{
    if (x < 1.0)
        return ((x - 9.0 / 5.0) * x - 1.0 / 5.0) * x + 1.0;
    double u = x - 1.0;
    return ((-1.0 / 3.0 * u + 4.0 / 5.0) * u - 7.0 / 15.0) * u;
}

double spline36(const struct filter_window *, double x)
{
    if (x < 1.0)
        return ((13.0 / 11.0 * x - 453.0 / 209.0) * x - 3.0 / 209.0) * x + 1.0;
    if (x < 2.0) {
        double u = x - 1.0;
        return ((-6.0 / 11.0 * u + 270.0 / 209.0) * u - 156.0 / 209.0) * u;
    }
    double u = x - 2.0;
    return ((1.0 / 11.0 * u - 45.0 / 209.0) * u + 26.0 / 209.0) * u;
}

double spline64(const struct filter_window *, double x)
{
    if (x < 1.0)
        return ((49.0 / 41.0 * x - 6387.0 / 2911.0) * x - 3.0 / 2911.0) * x + 1.0;
    if (x < 2.0) {
        double u = x - 1.0;
        return ((-24.0 / 41.0 * u + 4032.0 / 2911.0) * u - 2328.0 / 2911.0) * u;
    }
    if (x < 3.0) {
        double u = x - 2.0;
        return ((6.0 / 41.0 * u - 1008.0 / 2911.0) * u + 582.0 / 2911.0) * u;
    }
    double u = x - 3.0;
    return ((-1.0 / 41.0 * u + 168.0 / 2911.0) * u - 97.0 / 2911.0) * u;
}

// The Mitchell-Netravali family with b = params[0], c = params[1].
double cubic_bc(const struct filter_window *w, double x)
{
    double b = w->params[0], c = w->params[1];
    if (x < 1.0)
        return (6.0 - 2.0 * b) / 6.0 + x * x * ((-18.0 + 12.0 * b + 6.0 * c) / 6.0 + x * (12.0 - 9.0 * b - 6.0 * c) / 6.0);
    if (x < 2.0)
        return (8.0 * b + 24.0 * c) / 6.0 +
               x * ((-12.0 * b - 48.0 * c) / 6.0 + x * ((6.0 * b + 30.0 * c) / 6.0 + x * (-b - 6.0 * c) / 6.0));
    return 0.0;
}

// First zeros of jinc (the first, third and fourth) and sphinx, over pi.
constexpr double kJincR1 = 1.2196698912665045, kJincR3 = 3.238315484166236, kJincR4 = 4.24106286379607;
constexpr double kSphinxR = 1.4302966531242027;

const double kRobidouxB = 12.0 / (19.0 + 9.0 * M_SQRT2), kRobidouxC = 113.0 / (58.0 + 216.0 * M_SQRT2);
const double kRobidouxSharpB = 6.0 / (13.0 + 7.0 * M_SQRT2), kRobidouxSharpC = 7.0 / (2.0 + 12.0 * M_SQRT2);

struct filter_window window_row(int id, const char *name, double radius,
                                double (*weight)(const struct filter_window *, double), double p0 = 0,
                                double p1 = 0, double taper = 0)
{
    return {.function = id, .radius = radius, .weight = weight, .params = {p0, p1}, .taper = taper, .name = name};
}

struct filter_kernel kernel_row(int id, const char *name, double radius,
                                double (*weight)(const struct filter_window *, double), bool adjustable,
                                int preset = 0, bool polar = false, double blur = 0, double p0 = 0, double p1 = 0)
{
    return {.f = {.function = id, .radius = radius, .weight = weight, .radius_adjustable = adjustable,
                  .params = {p0, p1}, .blur = blur, .name = name},
            .preset_window = preset,
            .polar = polar};
}

}  // namespace

const struct filter_window qv_filter_windows[] = {
    window_row(WINDOW_BOX, nullptr, 1, box),
    window_row(WINDOW_TRIANGLE, nullptr, 1, triangle),
    window_row(WINDOW_BARTLETT, "bartlett", 1, triangle),
    window_row(WINDOW_COSINE, "cosine", kPi / 2, cosine),
    window_row(WINDOW_HANNING, "hanning", 1, hanning),
    window_row(WINDOW_TUKEY, "tukey", 1, hanning, 0, 0, 0.5),
    window_row(WINDOW_HAMMING, "hamming", 1, hamming),
    window_row(WINDOW_QUADRIC, "quadric", 1.5, quadric),
    window_row(WINDOW_WELCH, "welch", 1, welch),
    window_row(WINDOW_KAISER, "kaiser", 1, kaiser, 6.33, NAN),
    window_row(WINDOW_BLACKMAN, "blackman", 1, blackman, 0.16, NAN),
    window_row(WINDOW_GAUSSIAN, nullptr, 2, gaussian, 1.0, NAN),
    window_row(WINDOW_SINC, nullptr, 1, sinc),
    window_row(WINDOW_JINC, "jinc", kJincR1, jinc),
    window_row(WINDOW_SPHINX, "sphinx", kSphinxR, sphinx),
};

const struct filter_kernel qv_filter_kernels[] = {
    kernel_row(FILTER_SPLINE16, "spline16", 2, spline16, false),
    kernel_row(FILTER_SPLINE36, "spline36", 3, spline36, false),
    kernel_row(FILTER_SPLINE64, "spline64", 4, spline64, false),
    kernel_row(FILTER_SINC, "sinc", 2, sinc, true),
    kernel_row(FILTER_LANCZOS, "lanczos", 3, sinc, true, WINDOW_SINC),
    kernel_row(FILTER_GINSENG, "ginseng", 3, sinc, true, WINDOW_JINC),
    kernel_row(FILTER_JINC, "jinc", kJincR3, jinc, true, 0, true),
    kernel_row(FILTER_EWA_LANCZOS, "ewa_lanczos", kJincR3, jinc, true, WINDOW_JINC, true),
    kernel_row(FILTER_EWA_HANNING, "ewa_hanning", kJincR3, jinc, true, WINDOW_HANNING, true),
    kernel_row(FILTER_EWA_GINSENG, "ewa_ginseng", kJincR3, jinc, true, WINDOW_SINC, true),
    kernel_row(FILTER_EWA_LANCZOSSHARP, "ewa_lanczossharp", kJincR3, jinc, true, WINDOW_JINC, true,
               0.9812505837223707),
    kernel_row(FILTER_EWA_LANCZOS4SHARPEST, "ewa_lanczos4sharpest", kJincR4, jinc, true, WINDOW_JINC, true,
               0.8845120932605005),
    kernel_row(FILTER_EWA_LANCZOSSOFT, "ewa_lanczossoft", kJincR3, jinc, true, WINDOW_JINC, true,
               1.0164667662867046),
    kernel_row(FILTER_HAASNSOFT, "haasnsoft", kJincR3, jinc, true, WINDOW_HANNING, true, 1.11),
    kernel_row(FILTER_BICUBIC, "bicubic", 2, cubic_bc, false, 0, false, 0, 1.0, 0.0),
    kernel_row(FILTER_HERMITE, "hermite", 1, cubic_bc, false, 0, false, 0, 0.0, 0.0),
    kernel_row(FILTER_CATMULL_ROM, "catmull_rom", 2, cubic_bc, false, 0, false, 0, 0.0, 0.5),
    kernel_row(FILTER_MITCHELL, "mitchell", 2, cubic_bc, false, 0, false, 0, 1.0 / 3.0, 1.0 / 3.0),
    kernel_row(FILTER_ROBIDOUX, "robidoux", 2, cubic_bc, false, 0, false, 0, kRobidouxB, kRobidouxC),
    kernel_row(FILTER_ROBIDOUXSHARP, "robidouxsharp", 2, cubic_bc, false, 0, false, 0, kRobidouxSharpB,
               kRobidouxSharpC),
    kernel_row(FILTER_EWA_ROBIDOUX, "ewa_robidoux", 2, cubic_bc, false, 0, true, 0, kRobidouxB, kRobidouxC),
    kernel_row(FILTER_EWA_ROBIDOUXSHARP, "ewa_robidouxsharp", 2, cubic_bc, false, 0, true, 0, kRobidouxSharpB,
               kRobidouxSharpC),
    kernel_row(FILTER_BOX, "box", 1, box, true),
    kernel_row(FILTER_NEAREST, "nearest", 0.5, box, false),
    kernel_row(FILTER_TRIANGLE, "triangle", 1, triangle, true),
    kernel_row(FILTER_GAUSSIAN, "gaussian", 2, gaussian, true, 0, false, 0, 1.0, NAN),
};

const int filter_sizes[] = {2, 4, 6, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 0};

const struct filter_kernel *qv_find_filter_kernel(int id)
{
    if (id < FILTER_KERNEL_FIRST || id > FILTER_KERNEL_LAST)
        return nullptr;
    return &qv_filter_kernels[id - FILTER_KERNEL_FIRST];
}

const struct filter_window *qv_find_filter_window(int id)
{
    if (id < WINDOW_FIRST || id > WINDOW_LAST)
        return nullptr;
    return &qv_filter_windows[id - WINDOW_FIRST];
}

double qv_filter_window_sample(const struct filter_window *w, double x)
{
    if (!w->weight)
        return 1.0;
    x = fabs(x);
    if (w->blur > 0)
        x /= w->blur;
    x = x <= w->taper ? 0.0 : (x - w->taper) / (1.0 - w->taper);
    return x < w->radius ? w->weight(w, x) : 0.0;
}

double qv_filter_kernel_sample(const struct filter_kernel *k, double x)
{
    // The window always spans the whole effective kernel.
    double w = qv_filter_window_sample(&k->win, x / k->radius * k->win.radius);
    double v = w * qv_filter_window_sample(&k->f, x);
    return v >= 0 ? v : v * (1.0 - k->clamp);
}

bool qv_init_filter(struct filter_kernel *kernel, const int *sizes, double inv_scale)
{
    qv_assert(kernel->f.radius > 0);
    kernel->radius = kernel->f.radius * (kernel->f.blur > 0 ? kernel->f.blur : 1.0);
    kernel->stretch = QV_MAX(1.0, inv_scale);
    double src_radius = kernel->radius * kernel->stretch;
    if (kernel->polar) {
        kernel->size = 1;
        if (src_radius > 16) {
            kernel->stretch = 16 / kernel->radius;
            return false;
        }
        return true;
    }
    double wanted = ceil(2 * src_radius);
    const int *s = sizes;
    while (*s && *s < wanted)
        s++;
    if (*s) {
        kernel->size = *s;
        return true;
    }
    qv_assert(s != sizes);
    kernel->size = s[-1];
    kernel->stretch = (kernel->size / 2.0) / kernel->radius;
    return false;
}

void qv_compute_weights(const struct filter_kernel *kernel, double f, float *out)
{
    qv_assert(kernel->size > 0);
    double sum = 0;
    for (int n = 0; n < kernel->size; n++) {
        double x = f - (n - kernel->size / 2 + 1);
        double w = qv_filter_kernel_sample(kernel, x / kernel->stretch);
        out[n] = static_cast<float>(w);
        sum += w;
    }
    for (int n = 0; n < kernel->size; n++)
        out[n] = static_cast<float>(out[n] / sum);
}

// Polar tables are indexed by distance. The cutoff is kept in source pixels
// (kernel distance times the stretch), the unit the sampling shaders measure
// distances in, so that downscaling keeps every tap the table gives weight.
static void compute_lut_polar(struct filter_kernel *kernel, int count, float *out)
{
    kernel->cutoff_radius = 0;
    for (int i = 0; i < count; i++) {
        double r = i * kernel->radius / (count - 1);
        out[i] = static_cast<float>(qv_filter_kernel_sample(kernel, r));
        if (fabsf(out[i]) > 0.001f)
            kernel->cutoff_radius = r * kernel->stretch;
    }
}

void qv_compute_lut(struct filter_kernel *kernel, int count, int stride, float *out)
{
    if (kernel->polar) {
        compute_lut_polar(kernel, count, out);
        return;
    }
    for (int i = 0; i < count; i++)
        qv_compute_weights(kernel, i / static_cast<double>(count - 1), out + i * stride);
}
