// Sampling a pass image with one of the renderer's scalers: the scaler is
// prepared for the scale factor, then the image is read with hardware
// bilinear filtering, fast bicubic, oversample, a separable convolution in
// two passes or a polar convolution (compute when it fits in shared memory).
#include <math.h>

#include "misc/qv_assert.h"
#include "video/out/gpu/video_private.h"
#include "video/out/gpu/video_shaders_scaling.h"

static const char *const scaler_option_names[] = {"scale", "dscale", "cscale", "tscale"};

const char *scaler_kernel_name(int function)
{
    switch (function) {
    case FILTER_INHERIT: return "";
    case FILTER_BILINEAR: return "bilinear";
    case FILTER_BICUBIC_FAST: return "bicubic_fast";
    case FILTER_OVERSAMPLE: return "oversample";
    case FILTER_LINEAR: return "linear";
    default: break;
    }
    const struct filter_kernel *k = qv_find_filter_kernel(function);
    const struct filter_window *w = k ? &k->f : qv_find_filter_window(function);
    return w && w->name ? w->name : "unknown";
}

// The separable method: a vertical pass into the scaler's intermediate
// texture, then the horizontal pass, which the caller finishes.
static void pass_sample_separated(struct gl_video *p, struct pass_image src, struct scaler *scaler, int h)
{
    const struct gl_transform t = src.transform;
    struct gl_transform t_y = {{{1.0f, 0.0f}, {t.m[1][0], t.m[1][1]}}, {0.0f, t.t[1]}};
    struct gl_transform t_x = {{{t.m[0][0], t.m[0][1]}, {0.0f, 1.0f}}, {t.t[0], 0.0f}};
    src.transform = t_y;
    sampler_prelude(p->sc, add_pass_image(p, src));
    gl_sc_add(p->sc, "// first pass\n");
    pass_sample_separated_gen(p->sc, scaler, 0, 1);
    gl_sc_addf(p->sc, "color *= %f;\n", src.multiplier);
    finish_pass_tex(p, &scaler->pass1_tex, src.w, h);
    struct pass_image second = image_wrap(scaler->pass1_tex, src.type, src.components);
    second.transform = t_x;
    pass_describe(p, "%s second pass", scaler_kernel_name(scaler->config.kernel.function));
    sampler_prelude(p->sc, add_pass_image(p, second));
    pass_sample_separated_gen(p->sc, scaler, 1, 0);
}

// Polar sampling, from shared memory when the GPU has compute shaders and
// enough of it for a 32 x 8 block's neighbourhood.
static void pass_sample_polar_auto(struct gl_video *p, struct pass_image img, struct scaler *scaler, int w, int h)
{
    if (p->have_compute) {
        struct polar_compute_tile tile = polar_compute_tile_size(scaler, w, h, img.w, img.h, img.components);
        if (p->ra->max_shmem >= tile.shmem) {
            request_compute_pass(p, tile.block_w, tile.block_h, false);
            pass_compute_polar(p->sc, scaler, img.components, tile.block_w, tile.block_h, tile.iw, tile.ih);
            return;
        }
    }
    pass_sample_polar(p->sc, scaler, img.components, p->ra->caps & RA_CAP_GATHER);
}

void pass_sample(struct gl_video *p, struct pass_image img, struct scaler *scaler, const struct scaler_opts *conf,
                 double scale_factor, int w, int h)
{
    reinit_scaler(p->ra, &p->opts.scaler[SCALER_SCALE], scaler, conf, scale_factor, filter_sizes);
    qv_assert(scaler->index >= 0 && scaler->index < SCALER_COUNT);
    pass_describe(p, "%s=%s (%s)", scaler_option_names[scaler->index],
                  scaler_kernel_name(scaler->config.kernel.function), plane_type_name(img.type));
    const struct filter_kernel *kernel = scaler->kernel;
    if (kernel && !kernel->polar) {
        pass_sample_separated(p, img, scaler, h);
        fill_unused_components(p, img.components);
        return;
    }
    sampler_prelude(p->sc, add_pass_image(p, img));
    switch (scaler->config.kernel.function) {
    case FILTER_BILINEAR: gl_sc_add(p->sc, "color = texture(tex, pos);\n"); break;
    case FILTER_BICUBIC_FAST: pass_sample_bicubic_fast(p->sc); break;
    case FILTER_OVERSAMPLE: pass_sample_oversample(p->sc, scaler, w, h); break;
    default:
        qv_assert(kernel && kernel->polar);
        pass_sample_polar_auto(p, img, scaler, w, h);
        break;
    }
    gl_sc_addf(p->sc, "color *= %f;\n", img.multiplier);
    fill_unused_components(p, img.components);
}
