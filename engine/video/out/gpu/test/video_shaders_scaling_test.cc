// The sampling shaders on Mesa: their text (tap and read counts, shared
// memory) and their pictures against double-precision convolutions.
#include "video/out/gpu/video_shaders_scaling.h"

#include <math.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "video/out/gpu/scaler.h"
#include "video/out/gpu/shader_cache.h"
#include "video/out/opengl/test/ra_gl_fixture.h"

namespace {

std::string last_source;
const struct ra_fns *real_fns;

struct ra_renderpass *keeping_create(struct ra *ra, const struct ra_renderpass_params *params)
{
    last_source = params->compute_shader ? params->compute_shader : params->frag_shader;
    return real_fns->renderpass_create(ra, params);
}

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        n++;
    return n;
}

// A picture with detail at several frequencies, within [0, 1].
float source_value(int x, int y, int c)
{
    return 0.5f + 0.3f * sinf(1.3f * x + 0.7f * y + c) + 0.15f * cosf(0.4f * x * (c + 1) - 0.9f * y);
}

using Generator = std::function<void(struct gl_shader_cache *)>;

// Pictures agree within half a step of 8 bits (the tables are interpolated
// between 256 rows of 16-bit floats on the GPU).
constexpr double kHalfStep = 0.5 / 255;

class ScalingShaders : public gl_test::RaGlTest {
protected:
    void SetUp() override
    {
        RaGlTest::SetUp();
        real_fns = ra_->fns;
        fns_ = *ra_->fns;
        fns_.renderpass_create = keeping_create;
        ra_->fns = &fns_;
        sc_ = gl_sc_create(ra_, nullptr, capture_.log);
    }
    void TearDown() override
    {
        gl_sc_destroy(sc_);
        uninit_scaler(ra_, &scaler_);
        ra_tex_free(ra_, &src_);
        ra_tex_free(ra_, &dst_);
        ra_->fns = real_fns;
        RaGlTest::TearDown();
    }

    void make_source(int w, int h)
    {
        src_w_ = w;
        src_h_ = h;
        src_data_.resize(w * h * 4);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                for (int c = 0; c < 4; c++)
                    src_data_[(y * w + x) * 4 + c] = c == 3 ? 1.0f : source_value(x, y, c);
            }
        }
        struct ra_tex_params p = {.dimensions = 2, .w = w, .h = h, .d = 1,
                                  .format = ra_find_named_format(ra_, "rgba32f"), .render_src = true,
                                  .src_linear = true, .initial_data = src_data_.data()};
        src_ = ra_tex_create(ra_, &p);
        ASSERT_TRUE(src_);
    }
    // Source texel, clamped to the edge as the texture is.
    double src(int x, int y, int c) const
    {
        x = std::clamp(x, 0, src_w_ - 1);
        y = std::clamp(y, 0, src_h_ - 1);
        return src_data_[(y * src_w_ + x) * 4 + c];
    }

    void make_scaler(int id, double inv_scale, float antiring = 0)
    {
        struct scaler_opts conf = {.kernel = {.function = id, .params = {NAN, NAN}},
                                   .window = {.params = {NAN, NAN}},
                                   .antiring = antiring};
        reinit_scaler(ra_, &conf, &scaler_, &conf, inv_scale, filter_sizes);
        ASSERT_TRUE(scaler_.lut);
    }

    void bind_source()
    {
        gl_sc_uniform_texture(sc_, "texture0", src_);
        float size[2] = {static_cast<float>(src_w_), static_cast<float>(src_h_)};
        float pt[2] = {1.0f / src_w_, 1.0f / src_h_};
        gl_sc_uniform_vec2(sc_, "texture_size0", size);
        gl_sc_uniform_vec2(sc_, "pixel_size0", pt);
    }

    std::vector<float> download(int w, int h)
    {
        std::vector<float> out(w * h * 4);
        struct ra_tex_download_params dl = {.tex = dst_, .dst = out.data(), .stride = w * 16};
        EXPECT_TRUE(ra_->fns->tex_download(ra_, &dl));
        EXPECT_FALSE(gl_sc_error_state(sc_)) << capture_.text();
        return out;
    }

    void make_target(int w, int h, bool storage)
    {
        ra_tex_free(ra_, &dst_);
        struct ra_tex_params p = {.dimensions = 2, .w = w, .h = h, .d = 1,
                                  .format = ra_find_named_format(ra_, "rgba32f"), .render_src = storage,
                                  .render_dst = !storage, .storage_dst = storage, .downloadable = true};
        dst_ = ra_tex_create(ra_, &p);
        ASSERT_TRUE(dst_);
    }

    // Runs `gen` in a fragment pass drawing a w x h picture of the source.
    std::vector<float> draw(int w, int h, const Generator &gen)
    {
        make_target(w, h, false);
        bind_source();
        sampler_prelude(sc_, 0);
        gen(sc_);
        static const struct ra_renderpass_input attribs[] = {
            {.name = "position", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1},
            {.name = "texcoord0", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1, .offset = 8},
        };
        float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
        gl_sc_dispatch_draw(sc_, dst_, false, attribs, 2, 16, quad, 6);
        return download(w, h);
    }

    // The same as a compute pass of 32 x 8 blocks writing "out_image".
    std::vector<float> compute(int w, int h, const Generator &gen)
    {
        make_target(w, h, true);
        bind_source();
        float out_size[2] = {static_cast<float>(w), static_cast<float>(h)};
        gl_sc_uniform_vec2(sc_, "out_size", out_size);
        gl_sc_uniform_image2D_wo(sc_, "out_image", dst_);
        gl_sc_hadd(sc_, "layout (local_size_x = 32, local_size_y = 8) in;\n");
        gl_sc_hadd(sc_, "#define texmap0(id) ((vec2((id).xy) + vec2(0.5)) / out_size)\n");
        gl_sc_hadd(sc_, "#define texcoord0 texmap0(gl_GlobalInvocationID)\n");
        sampler_prelude(sc_, 0);
        gen(sc_);
        gl_sc_add(sc_, "imageStore(out_image, ivec2(gl_GlobalInvocationID.xy), color);\n");
        gl_sc_dispatch_compute(sc_, (w + 31) / 32, (h + 7) / 8, 1);
        return download(w, h);
    }

    // Source position of output pixel (X, Y) in texel units.
    double src_pos(int out, int out_size, int in_size) const { return (out + 0.5) * in_size / out_size - 0.5; }

    // The separable convolution along x (or y) to `n` pixels, in double
    // precision.
    std::vector<double> separated_reference(int n, bool vertical) const
    {
        const struct filter_kernel *k = scaler_.kernel;
        int w = vertical ? src_w_ : n, h = vertical ? n : src_h_;
        std::vector<double> out(w * h * 4);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                double p = vertical ? src_pos(y, h, src_h_) : src_pos(x, w, src_w_);
                double f = p - floor(p), sum = 0, acc[4] = {};
                for (int t = 0; t < k->size; t++) {
                    int offset = t - k->size / 2 + 1, at = static_cast<int>(floor(p)) + offset;
                    double wt = qv_filter_kernel_sample(k, (f - offset) / k->stretch);
                    sum += wt;
                    for (int c = 0; c < 4; c++)
                        acc[c] += wt * (vertical ? src(x, at, c) : src(at, y, c));
                }
                for (int c = 0; c < 4; c++)
                    out[(y * w + x) * 4 + c] = acc[c] / sum;
            }
        }
        return out;
    }

    // The polar convolution in double precision, taps inside the cutoff.
    std::vector<double> polar_reference(int w, int h) const
    {
        const struct filter_kernel *k = scaler_.kernel;
        int bound = static_cast<int>(ceil(k->cutoff_radius));
        std::vector<double> out(w * h * 4);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                double px = src_pos(x, w, src_w_), py = src_pos(y, h, src_h_);
                double fx = px - floor(px), fy = py - floor(py), sum = 0, acc[4] = {};
                for (int j = 1 - bound; j <= bound; j++) {
                    for (int i = 1 - bound; i <= bound; i++) {
                        double d = hypot(i - fx, j - fy);
                        if (d >= k->cutoff_radius)
                            continue;
                        double wt = qv_filter_kernel_sample(k, d / k->stretch);
                        sum += wt;
                        for (int c = 0; c < 4; c++)
                            acc[c] += wt * src(static_cast<int>(floor(px)) + i, static_cast<int>(floor(py)) + j, c);
                    }
                }
                for (int c = 0; c < 4; c++)
                    out[(y * w + x) * 4 + c] = acc[c] / sum;
            }
        }
        return out;
    }

    struct ra_fns fns_ = {};
    struct gl_shader_cache *sc_ = nullptr;
    struct scaler scaler_ = {};
    struct ra_tex *src_ = nullptr, *dst_ = nullptr;
    std::vector<float> src_data_;
    int src_w_ = 0, src_h_ = 0;
};

double worst_difference(const std::vector<float> &gpu, const std::vector<double> &ref)
{
    double worst = 0;
    for (size_t i = 0; i < gpu.size(); i++) {
        if (i % 4 != 3)
            worst = std::max(worst, fabs(gpu[i] - ref[i]));
    }
    return worst;
}

TEST_F(ScalingShaders, SixteenTapsReadTheTableFourTimesAndTheTextureSixteenTimes)
{
    make_source(40, 6);
    make_scaler(FILTER_SPLINE36, 2.5);  // wanted 15 taps
    ASSERT_EQ(scaler_.kernel->size, 16);
    draw(16, 6, [this](struct gl_shader_cache *sc) { pass_sample_separated_gen(sc, &scaler_, 1, 0); });
    EXPECT_EQ(count(last_source, "c = texture(lut, "), 4) << last_source;
    EXPECT_EQ(count(last_source, "c = texture(tex, base + pt * vec2("), 16);
    EXPECT_NE(last_source.find("c = texture(lut, vec2(0.875000, ypos));\n"), std::string::npos);
    EXPECT_NE(last_source.find("vec2 base = pos - fcoord * pt - pt * vec2(7.0);\n"), std::string::npos);
    EXPECT_EQ(count(last_source, "lo = min(lo, c);"), 0) << "no anti-ringing code without antiring";

    make_scaler(FILTER_SPLINE36, 2.5, 0.5f);
    draw(16, 6, [this](struct gl_shader_cache *sc) { pass_sample_separated_gen(sc, &scaler_, 1, 0); });
    EXPECT_EQ(count(last_source, "lo = min(lo, c);"), 2) << "only the two central taps";
    EXPECT_NE(last_source.find("color = mix(color, clamp(color, lo, hi), 0.500000);\n"), std::string::npos);
}

TEST_F(ScalingShaders, SeparablePassesMatchTheDoubleConvolution)
{
    struct Case {
        int filter, src_size, size;
        bool vertical;
    } cases[] = {
        {FILTER_LANCZOS, 12, 29, false},   // up
        {FILTER_SPLINE36, 40, 16, false},  // down by 2.5: 16 taps
        {FILTER_MITCHELL, 15, 15, false},
        {FILTER_LANCZOS, 11, 26, true},
        {FILTER_CATMULL_ROM, 30, 13, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        SCOPED_TRACE(c.vertical ? "vertical" : "horizontal");
        const int across = 5;
        make_source(c.vertical ? across : c.src_size, c.vertical ? c.src_size : across);
        make_scaler(c.filter, static_cast<double>(c.src_size) / c.size);
        int w = c.vertical ? across : c.size, h = c.vertical ? c.size : across;
        std::vector<float> gpu = draw(w, h, [&](struct gl_shader_cache *sc) {
            pass_sample_separated_gen(sc, &scaler_, !c.vertical, c.vertical);
        });
        EXPECT_LT(worst_difference(gpu, separated_reference(c.size, c.vertical)), kHalfStep);
        ra_tex_free(ra_, &src_);
    }
}

// Frame interpolation: tap n is texture n at its own coordinate, with the
// subpixel offset given by the caller.
TEST_F(ScalingShaders, MultiTextureModeTakesTapNFromTextureN)
{
    make_scaler(FILTER_TRIANGLE, 1);
    ASSERT_EQ(scaler_.kernel->size, 2);
    float frames[2][4] = {{0.2f, 0.4f, 0.6f, 1.0f}, {1.0f, 0.0f, 0.5f, 1.0f}};
    struct ra_tex *tex[2] = {};
    for (int n = 0; n < 2; n++) {
        struct ra_tex_params p = {.dimensions = 2, .w = 1, .h = 1, .d = 1,
                                  .format = ra_find_named_format(ra_, "rgba32f"), .render_src = true,
                                  .initial_data = frames[n]};
        tex[n] = ra_tex_create(ra_, &p);
        ASSERT_TRUE(tex[n]);
    }
    make_target(3, 2, false);
    gl_sc_uniform_texture(sc_, "texture0", tex[0]);
    gl_sc_uniform_texture(sc_, "texture1", tex[1]);
    gl_sc_add(sc_, "float fcoord = 0.3;\n");
    pass_sample_separated_gen(sc_, &scaler_, 0, 0);
    static const struct ra_renderpass_input attribs[] = {
        {.name = "position", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1},
        {.name = "texcoord0", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1, .offset = 8},
        {.name = "texcoord1", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1, .offset = 16},
    };
    float quad[36] = {};
    const float corners[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int v = 0; v < 6; v++) {
        quad[v * 6] = corners[v][0];
        quad[v * 6 + 1] = corners[v][1];
        for (int t = 2; t < 6; t++)
            quad[v * 6 + t] = 0.5f;
    }
    gl_sc_dispatch_draw(sc_, dst_, false, attribs, 3, 24, quad, 6);
    std::vector<float> out = download(3, 2);
    for (int i = 0; i < 6; i++) {
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(out[i * 4 + c], 0.7 * frames[0][c] + 0.3 * frames[1][c], kHalfStep) << i << " " << c;
    }
    EXPECT_NE(last_source.find("c = texture(texture1, texcoord1);\n"), std::string::npos) << last_source;
    EXPECT_EQ(last_source.find("vec2 dir"), std::string::npos);
    for (struct ra_tex *&t : tex)
        ra_tex_free(ra_, &t);
}

TEST_F(ScalingShaders, PolarFragmentAndComputeMatchTheDoubleConvolution)
{
    make_source(10, 8);
    const int w = 23, h = 19;
    make_scaler(FILTER_EWA_LANCZOS, 10.0 / w);
    std::vector<double> ref = polar_reference(w, h);
    auto direct = draw(w, h, [this](struct gl_shader_cache *sc) { pass_sample_polar(sc, &scaler_, 4, false); });
    EXPECT_LT(worst_difference(direct, ref), kHalfStep);
    EXPECT_EQ(count(last_source, "textureGatherOffset"), 0);
    ASSERT_TRUE(ra_->caps & RA_CAP_GATHER);
    auto gathered = draw(w, h, [this](struct gl_shader_cache *sc) { pass_sample_polar(sc, &scaler_, 4, true); });
    EXPECT_LT(worst_difference(gathered, ref), kHalfStep);
    EXPECT_GT(count(last_source, "textureGatherOffset"), 0);

    ASSERT_TRUE(ra_->caps & RA_CAP_COMPUTE);
    struct polar_compute_tile cs = polar_compute_tile_size(&scaler_, w, h, 10, 8, 4);
    ASSERT_LE(cs.shmem, ra_->max_shmem);
    auto computed = compute(w, h, [&](struct gl_shader_cache *sc) {
        pass_compute_polar(sc, &scaler_, 4, cs.block_w, cs.block_h, cs.iw, cs.ih);
    });
    EXPECT_NE(last_source.find("shared float in0["), std::string::npos);
    double worst = 0;
    for (size_t i = 0; i < computed.size(); i++)
        worst = std::max(worst, static_cast<double>(fabsf(computed[i] - direct[i])));
    EXPECT_LE(worst, 1.0 / 255) << "compute polar equals fragment polar within 1 LSB";
    EXPECT_LT(worst_difference(computed, ref), kHalfStep);
}

TEST_F(ScalingShaders, PolarTableIsTwoDimensionalWithoutOneDimensionalTextures)
{
    ra_->caps &= ~static_cast<uint64_t>(RA_CAP_TEX_1D);
    make_source(10, 8);
    make_scaler(FILTER_EWA_HANNING, 10.0 / 17);
    EXPECT_EQ(scaler_.lut->params.dimensions, 2);
    EXPECT_EQ(scaler_.lut->params.w, 1);
    EXPECT_EQ(scaler_.lut->params.h, 256);
    std::vector<float> gpu = draw(17, 13, [this](struct gl_shader_cache *sc) { pass_sample_polar(sc, &scaler_, 4, false); });
    EXPECT_EQ(count(last_source, "tex1D(lut"), 0);
    EXPECT_GT(count(last_source, "w = texture(lut, vec2(0.5, LUT_POS(d * 1.0/"), 0);
    EXPECT_LT(worst_difference(gpu, polar_reference(17, 13)), kHalfStep);
}

TEST_F(ScalingShaders, PolarDownscalingReachesTheStretchedFootprint)
{
    make_source(24, 20);
    make_scaler(FILTER_EWA_LANCZOS, 2);
    EXPECT_GT(scaler_.kernel->cutoff_radius, 6.0);
    std::vector<float> gpu = draw(12, 10, [this](struct gl_shader_cache *sc) { pass_sample_polar(sc, &scaler_, 3, false); });
    EXPECT_NE(last_source.find("d = length(vec2(6.0, 0.0) - fcoord);\n"), std::string::npos)
        << "taps six pixels out carry weight at half size";
    EXPECT_LT(worst_difference(gpu, polar_reference(12, 10)), kHalfStep);
}

TEST_F(ScalingShaders, ComputeTileOfEwaLanczosUpscalingByTwo)
{
    make_source(16, 16);
    make_scaler(FILTER_EWA_LANCZOS, 0.5);
    EXPECT_EQ(static_cast<int>(ceil(scaler_.kernel->cutoff_radius)), 4);
    struct polar_compute_tile cs = polar_compute_tile_size(&scaler_, 32, 32, 16, 16, 3);
    EXPECT_EQ(cs.iw, 24);
    EXPECT_EQ(cs.ih, 12);
    EXPECT_EQ(cs.shmem, 3456u);
}

TEST_F(ScalingShaders, BicubicFastAndOversample)
{
    make_source(9, 7);
    make_scaler(FILTER_BICUBIC, 1);  // the B-spline that the fast path approximates
    const int w = 20, h = 15;
    auto fast = draw(w, h, [](struct gl_shader_cache *sc) { pass_sample_bicubic_fast(sc); });
    std::vector<double> ref(w * h * 4);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double px = src_pos(x, w, 9), py = src_pos(y, h, 7);
            for (int j = -1; j <= 2; j++) {
                for (int i = -1; i <= 2; i++) {
                    double wt = qv_filter_kernel_sample(scaler_.kernel, i - (px - floor(px))) *
                                qv_filter_kernel_sample(scaler_.kernel, j - (py - floor(py)));
                    for (int c = 0; c < 4; c++)
                        ref[(y * w + x) * 4 + c] +=
                            wt * src(static_cast<int>(floor(px)) + i, static_cast<int>(floor(py)) + j, c);
                }
            }
        }
    }
    EXPECT_LT(worst_difference(fast, ref), kHalfStep);

    struct scaler over = {};
    over.config.kernel.params[0] = NAN;
    auto sampled = draw(w, h, [&](struct gl_shader_cache *sc) { pass_sample_oversample(sc, &over, w, h); });
    EXPECT_NE(last_source.find("coeff = (coeff - 0.000000) * 1.0/1.000000;\n"), std::string::npos)
        << "unset threshold: 0, divisor 1";
    // Every output pixel lies between its two nearest source texels.
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            double px = src_pos(x, w, 9), py = src_pos(y, h, 7);
            double lo = 1, hi = 0;
            for (int j = 0; j <= 1; j++) {
                for (int i = 0; i <= 1; i++) {
                    double v = src(static_cast<int>(floor(px)) + i, static_cast<int>(floor(py)) + j, 0);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            float v = sampled[(y * w + x) * 4];
            EXPECT_GE(v, lo - 1e-4) << x << "," << y;
            EXPECT_LE(v, hi + 1e-4) << x << "," << y;
        }
    }
}

}  // namespace
