// Scaler filter functions against independent double-precision formulas,
// and the tap counts, stretches and lookup tables computed from them.
#include "video/out/gpu/filter_kernels.h"

#include <gtest/gtest.h>
#include <math.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using Ref = std::function<double(double)>;

double ref_sinc(double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }
double ref_jinc(double x) { return x == 0 ? 1.0 : 2.0 * std::cyl_bessel_j(1.0, M_PI * x) / (M_PI * x); }

// Mitchell-Netravali in its usual expanded form.
Ref ref_cubic(double b, double c)
{
    return [=](double x) {
        if (x < 1)
            return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
        if (x < 2)
            return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) /
                   6;
        return 0.0;
    };
}

struct FunctionCase {
    int id;
    bool window;  // row of the window table, else of the kernel table
    double radius;
    Ref ref;
};

const FunctionCase kFunctions[] = {
    {WINDOW_BOX, true, 1, [](double) { return 1.0; }},
    {WINDOW_TRIANGLE, true, 1, [](double x) { return 1 - x; }},
    {WINDOW_BARTLETT, true, 1, [](double x) { return 1 - x; }},
    {WINDOW_COSINE, true, M_PI / 2, [](double x) { return std::cos(x); }},
    {WINDOW_HANNING, true, 1, [](double x) { return std::pow(std::cos(M_PI * x / 2), 2); }},
    // Flat over the first half, then a Hann half-period over the rest.
    {WINDOW_TUKEY, true, 1, [](double x) { return x <= 0.5 ? 1.0 : std::pow(std::cos(M_PI * (x - 0.5)), 2); }},
    {WINDOW_HAMMING, true, 1, [](double x) { return 0.54 + 0.46 * std::cos(M_PI * x); }},
    {WINDOW_QUADRIC, true, 1.5,
     [](double x) { return x < 0.5 ? 0.75 - x * x : 0.5 * (x - 1.5) * (x - 1.5); }},
    {WINDOW_WELCH, true, 1, [](double x) { return 1 - x * x; }},
    {WINDOW_KAISER, true, 1,
     [](double x) { return std::cyl_bessel_i(0.0, 6.33 * std::sqrt(1 - x * x)) / std::cyl_bessel_i(0.0, 6.33); }},
    {WINDOW_BLACKMAN, true, 1,
     [](double x) { return 0.42 + 0.5 * std::cos(M_PI * x) + 0.08 * std::cos(2 * M_PI * x); }},
    {WINDOW_GAUSSIAN, true, 2, [](double x) { return std::exp(-2 * x * x); }},
    {WINDOW_SINC, true, 1, ref_sinc},
    {WINDOW_JINC, true, 1.2196698912665045, ref_jinc},
    {WINDOW_SPHINX, true, 1.4302966531242027,
     [](double x) {
         double p = M_PI * x;
         return x == 0 ? 1.0 : 3 * (std::sin(p) - p * std::cos(p)) / (p * p * p);
     }},
    {FILTER_SINC, false, 2, ref_sinc},
    {FILTER_LANCZOS, false, 3, ref_sinc},
    {FILTER_JINC, false, 3.238315484166236, ref_jinc},
    {FILTER_EWA_LANCZOS, false, 3.238315484166236, ref_jinc},
    {FILTER_EWA_LANCZOS4SHARPEST, false, 4.24106286379607, ref_jinc},  // blur 0.8845...
    {FILTER_HAASNSOFT, false, 3.238315484166236, ref_jinc},            // blur 1.11
    {FILTER_BICUBIC, false, 2, ref_cubic(1, 0)},
    {FILTER_HERMITE, false, 1, ref_cubic(0, 0)},
    {FILTER_CATMULL_ROM, false, 2, ref_cubic(0, 0.5)},
    {FILTER_MITCHELL, false, 2, ref_cubic(1.0 / 3, 1.0 / 3)},
    {FILTER_ROBIDOUX, false, 2, ref_cubic(0.37821575509399863, 0.31089212245300063)},
    {FILTER_ROBIDOUXSHARP, false, 2, ref_cubic(0.2620145123990142, 0.36899274380049285)},
    {FILTER_EWA_ROBIDOUX, false, 2, ref_cubic(0.37821575509399863, 0.31089212245300063)},
    {FILTER_BOX, false, 1, [](double) { return 1.0; }},
    {FILTER_NEAREST, false, 0.5, [](double) { return 1.0; }},
    {FILTER_TRIANGLE, false, 1, [](double x) { return 1 - x; }},
    {FILTER_GAUSSIAN, false, 2, [](double x) { return std::exp(-2 * x * x); }},
};

const struct filter_window *row_of(const FunctionCase &c)
{
    return c.window ? qv_find_filter_window(c.id) : &qv_find_filter_kernel(c.id)->f;
}

TEST(FilterFunctions, MatchDoublePrecisionReferencesAndVanishAtTheirRadius)
{
    for (const FunctionCase &c : kFunctions) {
        const struct filter_window *w = row_of(c);
        ASSERT_TRUE(w) << c.id;
        EXPECT_EQ(w->function, c.id);
        EXPECT_DOUBLE_EQ(w->radius, c.radius) << c.id;
        double blur = w->blur > 0 ? w->blur : 1;  // stretches x and the support
        for (int i = 0; i < 40; i++) {
            double x = c.radius * blur * i / 40.0;
            EXPECT_NEAR(qv_filter_window_sample(w, x), c.ref(x / blur), 1e-9) << "id " << c.id << " x " << x;
            EXPECT_NEAR(qv_filter_window_sample(w, -x), c.ref(x / blur), 1e-9) << "id " << c.id << " even at " << -x;
        }
        EXPECT_EQ(qv_filter_window_sample(w, c.radius * blur), 0.0) << c.id;
        EXPECT_EQ(qv_filter_window_sample(w, c.radius * blur * 1.5), 0.0) << c.id;
    }
}

// Interpolating kernels (value 1 at 0, 0 at the other integers) whose
// integer translates sum to 1 at every offset.
TEST(FilterFunctions, SplinesAndInterpolatingCubicsArePartitionsOfUnity)
{
    const int ids[] = {FILTER_SPLINE16, FILTER_SPLINE36, FILTER_SPLINE64, FILTER_CATMULL_ROM, FILTER_HERMITE};
    for (int id : ids) {
        const struct filter_window *w = &qv_find_filter_kernel(id)->f;
        EXPECT_DOUBLE_EQ(qv_filter_window_sample(w, 0), 1.0) << id;
        for (int n = 1; n <= static_cast<int>(w->radius); n++)
            EXPECT_NEAR(qv_filter_window_sample(w, n), 0.0, 1e-12) << id << " at " << n;
        for (double f = 0; f < 1; f += 0.0625) {
            double sum = 0;
            for (int n = -8; n <= 8; n++)
                sum += qv_filter_window_sample(w, f + n);
            EXPECT_NEAR(sum, 1.0, 1e-12) << id << " offset " << f;
        }
        // Continuous across the pieces.
        for (int n = 1; n < static_cast<int>(w->radius); n++)
            EXPECT_NEAR(qv_filter_window_sample(w, n - 1e-9), qv_filter_window_sample(w, n + 1e-9), 1e-7) << id;
    }
}

TEST(FilterFunctions, BlurStretchesAndTaperHoldsFlat)
{
    struct filter_window w = *qv_find_filter_window(WINDOW_HANNING);
    w.blur = 2;
    EXPECT_NEAR(qv_filter_window_sample(&w, 1.0), 0.5, 1e-12);
    EXPECT_EQ(qv_filter_window_sample(&w, 2.0), 0.0);
    w.blur = 0;
    w.taper = 0.5;
    EXPECT_EQ(qv_filter_window_sample(&w, 0.4), 1.0);
    EXPECT_NEAR(qv_filter_window_sample(&w, 0.75), 0.5, 1e-12);
    struct filter_window none = {};
    EXPECT_EQ(qv_filter_window_sample(&none, 123.0), 1.0) << "no function: 1";
}

TEST(FilterKernels, TablesHoldEveryIdInOrderAndNothingElse)
{
    for (int id = FILTER_KERNEL_FIRST; id <= FILTER_KERNEL_LAST; id++)
        EXPECT_EQ(qv_find_filter_kernel(id)->f.function, id);
    for (int id = WINDOW_FIRST; id <= WINDOW_LAST; id++)
        EXPECT_EQ(qv_find_filter_window(id)->function, id);
    const int none[] = {0, 1, 2, 3, 4, 31, 32 + 15, -1};
    for (int id : none)
        EXPECT_FALSE(qv_find_filter_kernel(id)) << id;
    EXPECT_FALSE(qv_find_filter_window(WINDOW_PRESET));
    EXPECT_FALSE(qv_find_filter_window(FILTER_LANCZOS));
    EXPECT_EQ(qv_find_filter_kernel(FILTER_LANCZOS)->preset_window, WINDOW_SINC);
    EXPECT_TRUE(qv_find_filter_kernel(FILTER_EWA_LANCZOS)->polar);
    EXPECT_TRUE(std::isnan(qv_find_filter_kernel(FILTER_GAUSSIAN)->f.params[1]));
    EXPECT_TRUE(std::isnan(qv_find_filter_window(WINDOW_KAISER)->params[1]));
}

struct SizeCase {
    int id;
    double inv_scale;
    bool ok;
    int size;
    double stretch;
};

TEST(FilterKernels, TapCountsAndStretchFollowTheScaleFactor)
{
    const SizeCase cases[] = {
        {FILTER_NEAREST, 1, true, 2, 1},
        {FILTER_LANCZOS, 1, true, 6, 1},
        {FILTER_LANCZOS, 0.5, true, 6, 1},  // upscaling never shrinks the kernel
        {FILTER_LANCZOS, 4, true, 24, 4},
        {FILTER_LANCZOS, 12, false, 64, 64 / 2.0 / 3.0},
        {FILTER_SPLINE36, 2.5, true, 16, 2.5},  // wanted 15
        {FILTER_HERMITE, 4, true, 8, 4},
        {FILTER_EWA_LANCZOS, 2, true, 1, 2},
        {FILTER_EWA_LANCZOS, 5, false, 1, 16 / 3.238315484166236},
    };
    for (const SizeCase &c : cases) {
        struct filter_kernel k = *qv_find_filter_kernel(c.id);
        EXPECT_EQ(qv_init_filter(&k, filter_sizes, c.inv_scale), c.ok) << c.id << " " << c.inv_scale;
        EXPECT_EQ(k.size, c.size) << c.id << " " << c.inv_scale;
        EXPECT_NEAR(k.stretch, c.stretch, 1e-12) << c.id << " " << c.inv_scale;
    }
    struct filter_kernel sharp = *qv_find_filter_kernel(FILTER_EWA_LANCZOSSHARP);
    qv_init_filter(&sharp, filter_sizes, 1);
    EXPECT_NEAR(sharp.radius, 3.238315484166236 * 0.9812505837223707, 1e-12) << "radius includes the blur";
}

struct filter_kernel windowed(int id, double inv_scale, double clamp = 0)
{
    struct filter_kernel k = *qv_find_filter_kernel(id);
    if (k.preset_window)
        k.win = *qv_find_filter_window(k.preset_window);
    k.clamp = clamp;
    qv_init_filter(&k, filter_sizes, inv_scale);
    return k;
}

TEST(FilterLut, SeparableRowsSumToOneAndHoldTheWindowedKernel)
{
    const int ids[] = {FILTER_LANCZOS, FILTER_SPLINE36, FILTER_MITCHELL, FILTER_NEAREST, FILTER_GAUSSIAN};
    for (int id : ids) {
        for (double inv_scale : {1.0, 3.0}) {
            struct filter_kernel k = windowed(id, inv_scale);
            int stride = (k.size + 3) / 4 * 4;
            std::vector<float> lut(256 * stride);
            qv_compute_lut(&k, 256, stride, lut.data());
            for (int row = 0; row < 256; row++) {
                double sum = 0;
                for (int n = 0; n < k.size; n++)
                    sum += lut[row * stride + n];
                EXPECT_NEAR(sum, 1.0, 1e-5) << id << " row " << row;
            }
        }
    }
    // Lanczos at 1:1: the taps are sinc(x) sinc(x / 3), normalised.
    struct filter_kernel k = windowed(FILTER_LANCZOS, 1);
    std::vector<float> row(6);
    qv_compute_weights(&k, 0.25, row.data());
    double ref[6], sum = 0;
    for (int n = 0; n < 6; n++) {
        double x = 0.25 - (n - 2);
        ref[n] = ref_sinc(x) * ref_sinc(x / 3);
        sum += ref[n];
    }
    for (int n = 0; n < 6; n++)
        EXPECT_NEAR(row[n], ref[n] / sum, 1e-6) << n;
}

TEST(FilterLut, ClampOneRemovesNegativeLobes)
{
    for (double clamp : {0.0, 1.0}) {
        struct filter_kernel k = windowed(FILTER_LANCZOS, 1, clamp);
        std::vector<float> lut(256 * 8);
        qv_compute_lut(&k, 256, 8, lut.data());
        int negative = 0;
        for (int row = 0; row < 256; row++) {
            for (int n = 0; n < 6; n++)
                negative += lut[row * 8 + n] < 0;
        }
        if (clamp == 0)
            EXPECT_GT(negative, 256) << "lanczos has negative lobes";
        else
            EXPECT_EQ(negative, 0);
    }
}

TEST(FilterLut, PolarTableStartsAtOneAndFindsTheCutoff)
{
    struct filter_kernel k = windowed(FILTER_EWA_LANCZOS, 1);
    std::vector<float> lut(256);
    qv_compute_lut(&k, 256, 1, lut.data());
    EXPECT_EQ(lut[0], 1.0f);
    double r = 128 * k.radius / 255;
    EXPECT_NEAR(lut[128], ref_jinc(r) * ref_jinc(r / k.radius * 1.2196698912665045), 1e-6);
    EXPECT_GT(k.cutoff_radius, 3.0);
    EXPECT_LE(k.cutoff_radius, k.radius);
    EXPECT_EQ(static_cast<int>(std::ceil(k.cutoff_radius)), 4);
    // Downscaling by 2 doubles the footprint in source pixels.
    struct filter_kernel down = windowed(FILTER_EWA_LANCZOS, 2);
    qv_compute_lut(&down, 256, 1, lut.data());
    EXPECT_NEAR(down.cutoff_radius, 2 * k.cutoff_radius, 1e-9);
}

}  // namespace
