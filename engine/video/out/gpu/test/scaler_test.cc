// Scaler set-up on a Mesa context: which option values rebuild the lookup
// table, how parameters override the tables, and the texture it becomes.
#include "video/out/gpu/scaler.h"

#include <math.h>

#include <vector>

#include "video/out/opengl/test/ra_gl_fixture.h"

namespace {

// Counts texture creations and keeps the last one's parameters and data.
struct Created {
    int count = 0;
    struct ra_tex_params params = {};
    std::vector<float> data;
};
Created created;
const struct ra_fns *real_fns;

struct ra_tex *counting_tex_create(struct ra *ra, const struct ra_tex_params *params)
{
    created.count++;
    created.params = *params;
    size_t floats = static_cast<size_t>(params->w) * params->h * params->format->num_components;
    const float *data = static_cast<const float *>(params->initial_data);
    created.data.assign(data, data + floats);
    return real_fns->tex_create(ra, params);
}

struct scaler_opts opts(int kernel, int window = 0, float radius = 0)
{
    return {.kernel = {.function = kernel, .params = {NAN, NAN}},
            .window = {.function = window, .params = {NAN, NAN}},
            .radius = radius};
}

class Scaler : public gl_test::RaGlTest {
protected:
    void SetUp() override
    {
        RaGlTest::SetUp();
        real_fns = ra_->fns;
        fns_ = *ra_->fns;
        fns_.tex_create = counting_tex_create;
        ra_->fns = &fns_;
        created = {};
    }
    void TearDown() override
    {
        uninit_scaler(ra_, &scaler_);
        ra_->fns = real_fns;
        RaGlTest::TearDown();
    }
    void reinit(const struct scaler_opts &conf, double factor)
    {
        reinit_scaler(ra_, &scale_, &scaler_, &conf, factor, filter_sizes);
    }

    struct ra_fns fns_ = {};
    struct scaler_opts scale_ = opts(FILTER_LANCZOS);
    struct scaler scaler_ = {};
};

TEST_F(Scaler, OnlyChangesThatEnterTheTableRebuildIt)
{
    struct scaler_opts conf = opts(FILTER_LANCZOS);
    reinit(conf, 1);
    ASSERT_TRUE(scaler_.initialized);
    ASSERT_TRUE(scaler_.lut);
    EXPECT_EQ(created.count, 1);
    conf.antiring = 0.8f;
    reinit(conf, 1);
    EXPECT_EQ(created.count, 1) << "antiring is applied by the shader, not the table";
    EXPECT_EQ(scaler_.config.antiring, 0.8f) << "the new antiring still reaches the sampling shader";
    reinit(opts(FILTER_LANCZOS), 1);
    EXPECT_EQ(created.count, 1) << "unset parameters (NaN) compare equal";

    struct Change {
        const char *what;
        void (*apply)(struct scaler_opts *c);
    } changes[] = {
        {"clamp", [](struct scaler_opts *c) { c->clamp = 0.5f; }},
        {"radius", [](struct scaler_opts *c) { c->radius = 2; }},
        {"kernel param", [](struct scaler_opts *c) { c->kernel.params[0] = 1; }},
        {"window", [](struct scaler_opts *c) { c->window.function = WINDOW_HANNING; }},
        {"window taper", [](struct scaler_opts *c) { c->window.taper = 0.25f; }},
        {"kernel blur", [](struct scaler_opts *c) { c->kernel.blur = 1.1f; }},
    };
    for (const Change &c : changes) {
        struct scaler_opts changed = opts(FILTER_LANCZOS);
        c.apply(&changed);
        int before = created.count;
        reinit(changed, 1);
        EXPECT_EQ(created.count, before + 1) << c.what;
        reinit(opts(FILTER_LANCZOS), 1);
    }
    int before = created.count;
    reinit(opts(FILTER_LANCZOS), 2);
    EXPECT_EQ(created.count, before + 1) << "another scale factor";
}

TEST_F(Scaler, RadiusOverridesOnlyAdjustableKernels)
{
    struct Case {
        int id;
        float radius;
        double effective;
        int size;
    } cases[] = {
        {FILTER_LANCZOS, 2, 2, 4},  {FILTER_GAUSSIAN, 3, 3, 6}, {FILTER_SPLINE36, 5, 3, 6},
        {FILTER_MITCHELL, 4, 2, 4}, {FILTER_NEAREST, 2, 0.5, 2}, {FILTER_EWA_LANCZOS, 2, 2, 1},
        {FILTER_LANCZOS, 0, 3, 6},  // 0: the kernel's own
    };
    for (const Case &c : cases) {
        reinit(opts(c.id, 0, c.radius), 1);
        ASSERT_TRUE(scaler_.kernel) << c.id;
        EXPECT_DOUBLE_EQ(scaler_.kernel->f.radius, c.effective) << c.id;
        EXPECT_EQ(scaler_.kernel->size, c.size) << c.id;
    }
}

TEST_F(Scaler, ParametersAndWindowsOverrideTheTable)
{
    struct scaler_opts conf = opts(FILTER_MITCHELL, WINDOW_KAISER);
    conf.kernel.params[1] = 0.75f;
    conf.window.params[0] = 4;
    conf.clamp = 0.25f;
    reinit(conf, 1);
    ASSERT_TRUE(scaler_.kernel);
    EXPECT_DOUBLE_EQ(scaler_.kernel->f.params[0], 1.0 / 3.0) << "unset: the table's";
    EXPECT_DOUBLE_EQ(scaler_.kernel->f.params[1], 0.75);
    EXPECT_EQ(scaler_.kernel->win.function, WINDOW_KAISER);
    EXPECT_DOUBLE_EQ(scaler_.kernel->win.params[0], 4);
    EXPECT_DOUBLE_EQ(scaler_.kernel->clamp, 0.25);

    reinit(opts(FILTER_LANCZOS), 1);
    EXPECT_EQ(scaler_.kernel->win.function, WINDOW_SINC) << "the preset window";
    reinit(opts(FILTER_LANCZOS, WINDOW_BLACKMAN), 1);
    EXPECT_EQ(scaler_.kernel->win.function, WINDOW_BLACKMAN) << "a chosen window wins over the preset";

    reinit(opts(WINDOW_HANNING), 1);
    ASSERT_TRUE(scaler_.kernel) << "a window named as scaler is a bare kernel";
    EXPECT_EQ(scaler_.kernel->f.function, WINDOW_HANNING);
    EXPECT_DOUBLE_EQ(scaler_.kernel->radius, 1);
    EXPECT_FALSE(scaler_.kernel->win.weight);
    EXPECT_FALSE(scaler_.kernel->polar);
}

TEST_F(Scaler, FiltersWithoutKernelHaveNoTableAndEmptyInheritsScale)
{
    for (int id : {FILTER_BILINEAR, FILTER_BICUBIC_FAST, FILTER_OVERSAMPLE, FILTER_LINEAR}) {
        reinit(opts(id), 1);
        EXPECT_TRUE(scaler_.initialized) << id;
        EXPECT_FALSE(scaler_.kernel) << id;
        EXPECT_FALSE(scaler_.lut) << id;
    }
    EXPECT_EQ(created.count, 0);
    scale_ = opts(FILTER_SPLINE36);
    reinit(opts(FILTER_INHERIT), 1);
    ASSERT_TRUE(scaler_.kernel);
    EXPECT_EQ(scaler_.kernel->f.function, FILTER_SPLINE36);
    EXPECT_EQ(scaler_.config.kernel.function, FILTER_SPLINE36);
}

TEST_F(Scaler, TableTexturesPackFourTapsPerTexelAndPolarTablesAreOneDimensional)
{
    struct Case {
        int id;
        double factor;
        int dims, w, h, components;
        bool too_small;
    } cases[] = {
        {FILTER_NEAREST, 1, 2, 1, 256, 2, false},
        {FILTER_LANCZOS, 1, 2, 2, 256, 4, false},
        {FILTER_SPLINE16, 1, 2, 1, 256, 4, false},
        {FILTER_LANCZOS, 12, 2, 16, 256, 4, true},
        {FILTER_EWA_LANCZOS, 1, 1, 256, 1, 1, false},
        {FILTER_EWA_LANCZOS, 5, 1, 256, 1, 1, true},
    };
    ASSERT_TRUE(ra_->caps & RA_CAP_TEX_1D);
    for (const Case &c : cases) {
        reinit(opts(c.id), c.factor);
        ASSERT_TRUE(scaler_.lut) << c.id;
        EXPECT_EQ(scaler_.too_small, c.too_small) << c.id;
        EXPECT_EQ(created.params.dimensions, c.dims) << c.id;
        EXPECT_EQ(created.params.w, c.w) << c.id;
        EXPECT_EQ(created.params.h, c.h) << c.id;
        EXPECT_EQ(created.params.format->num_components, c.components) << c.id;
        EXPECT_EQ(created.params.format->ctype, RA_CTYPE_FLOAT);
        EXPECT_TRUE(created.params.render_src && created.params.src_linear);
        if (!scaler_.kernel->polar) {
            int stride = c.w * c.components;
            for (int row = 0; row < 256; row += 51) {
                double sum = 0;
                for (int n = 0; n < scaler_.kernel->size; n++)
                    sum += created.data[row * stride + n];
                EXPECT_NEAR(sum, 1.0, 1e-5) << c.id << " row " << row;
            }
        } else {
            EXPECT_EQ(created.data[0], 1.0f);
        }
    }
}

}  // namespace
