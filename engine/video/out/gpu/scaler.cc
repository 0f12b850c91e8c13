// Scaler set-up: option values to filter instance to lookup-table texture.
#include "video/out/gpu/scaler.h"

#include <math.h>
#include <stdlib.h>

#include "misc/qv_assert.h"

namespace {

bool param_equal(float a, float b) { return a == b || (isnan(a) && isnan(b)); }

bool func_equal(const struct scaler_func_opts *a, const struct scaler_func_opts *b)
{
    return a->function == b->function && param_equal(a->params[0], b->params[0]) &&
           param_equal(a->params[1], b->params[1]) && a->blur == b->blur && a->taper == b->taper;
}

// Table values give way to the configured ones that are set.
void apply_func_opts(struct filter_window *w, const struct scaler_func_opts *o)
{
    for (int n = 0; n < 2; n++) {
        if (!isnan(o->params[n]))
            w->params[n] = o->params[n];
    }
    if (o->blur > 0)
        w->blur = o->blur;
    if (o->taper > 0)
        w->taper = o->taper;
}

// The kernel for `conf`, or false for filters without one (ids 1..4). A
// window named as the scaler becomes a bare kernel.
bool choose_kernel(const struct scaler_opts *conf, struct filter_kernel *out)
{
    const struct filter_kernel *kernel = qv_find_filter_kernel(conf->kernel.function);
    const struct filter_window *window = qv_find_filter_window(conf->window.function);
    if (kernel) {
        *out = *kernel;
    } else if (const struct filter_window *bare = qv_find_filter_window(conf->kernel.function)) {
        *out = {.f = *bare};
    } else {
        return false;
    }
    if (window)
        out->win = *window;
    else if (const struct filter_window *preset = qv_find_filter_window(out->preset_window))
        out->win = *preset;
    apply_func_opts(&out->f, &conf->kernel);
    apply_func_opts(&out->win, &conf->window);
    if (out->f.radius_adjustable && conf->radius > 0)
        out->f.radius = conf->radius;
    out->clamp = conf->clamp;
    return true;
}

void upload_lut(struct ra *ra, struct scaler *scaler)
{
    struct filter_kernel *k = scaler->kernel;
    int components = k->size <= 2 ? k->size : 4;
    const struct ra_format *fmt = ra_find_float16_format(ra, components);
    qv_assert(fmt);
    int width = (k->size + components - 1) / components;
    int stride = width * components;
    qv_assert(stride >= k->size);
    const int rows = 256;
    float *weights = static_cast<float *>(calloc(static_cast<size_t>(rows) * stride, sizeof(float)));
    qv_assert(weights);
    qv_compute_lut(k, rows, stride, weights);
    bool one_d = k->polar && (ra->caps & RA_CAP_TEX_1D);
    struct ra_tex_params params = {.dimensions = one_d ? 1 : 2,
                                   .w = one_d ? rows : width,
                                   .h = one_d ? 1 : rows,
                                   .d = 1,
                                   .format = fmt,
                                   .render_src = true,
                                   .src_linear = true,
                                   .initial_data = weights};
    scaler->lut = ra_tex_create(ra, &params);
    free(weights);
    if (ra->fns->debug_marker)
        ra->fns->debug_marker(ra, "after initializing scaler");
}

}  // namespace

bool scaler_conf_equal(const struct scaler_opts *a, const struct scaler_opts *b)
{
    return func_equal(&a->kernel, &b->kernel) && func_equal(&a->window, &b->window) && a->radius == b->radius &&
           a->clamp == b->clamp;
}

double scaler_kernel_radius(const struct scaler_opts *config)
{
    struct filter_kernel kernel;
    if (!choose_kernel(config, &kernel))
        return 0;
    return kernel.f.radius * (kernel.f.blur > 0 ? kernel.f.blur : 1.0);
}

void uninit_scaler(struct ra *ra, struct scaler *scaler)
{
    ra_tex_free(ra, &scaler->lut);
    ra_tex_free(ra, &scaler->pass1_tex);
    scaler->kernel = nullptr;
    scaler->initialized = false;
}

void reinit_scaler(struct ra *ra, const struct scaler_opts *scale_config, struct scaler *scaler,
                   const struct scaler_opts *config, double scale_factor, const int *sizes)
{
    qv_assert(config);
    if (scaler->initialized && scaler->scale_factor == scale_factor && scaler_conf_equal(&scaler->config, config)) {
        // Not part of the table, but the sampling shader reads it from here.
        scaler->config.antiring = config->antiring;
        return;
    }
    uninit_scaler(ra, scaler);
    if (config->kernel.function == FILTER_INHERIT)
        config = scale_config;
    struct filter_kernel kernel;
    bool has_kernel = choose_kernel(config, &kernel);
    scaler->config = *config;
    scaler->scale_factor = scale_factor;
    scaler->too_small = false;
    scaler->initialized = true;
    if (!has_kernel)
        return;
    scaler->kernel_copy = kernel;
    scaler->kernel = &scaler->kernel_copy;
    scaler->too_small = !qv_init_filter(scaler->kernel, sizes, scale_factor);
    upload_lut(ra, scaler);
}
