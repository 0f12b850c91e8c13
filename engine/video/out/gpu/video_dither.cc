// Dithering of the output to the target's bit depth: ordered dithering with
// the blue-noise "fruit" or the Bayer matrix from a small repeating texture,
// or error diffusion as one compute pass over the whole picture.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ta/ta.h"
#include "video/out/gpu/dither.h"
#include "video/out/gpu/error_diffusion.h"
#include "video/out/gpu/video_private.h"

// Error diffusion when the GPU has the shared memory for it; false (and the
// option copy switched to fruit) otherwise.
static bool pass_error_diffusion_dither(struct gl_video *p, int depth)
{
    const struct ef_kernel *k = qv_find_error_diffusion_kernel(p->opts.error_diffusion);
    int w = p->dst_rect.x1 - p->dst_rect.x0, h = p->dst_rect.y1 - p->dst_rect.y0;
    int needed = k ? qv_ef_compute_shared_memory_size(k, h) : 0;
    if (!k || p->ra->max_shmem < (size_t)needed) {
        QV_WARN(p->log, "Fallback to dither=fruit because there is no enough shared memory (%d/%d).\n", needed,
                (int)p->ra->max_shmem);
        p->opts.dither_algo = DITHER_FRUIT;
        return false;
    }
    finish_pass_tex(p, &p->error_diffusion_tex[0], w, h);
    pass_describe(p, "dither=error-diffusion (kernel=%s, depth=%d)", k->name, depth);
    int threads = (int)p->ra->max_compute_group_threads < h ? (int)p->ra->max_compute_group_threads : h;
    p->pass_compute = compute_setup{.active = true, .block_w = 0, .block_h = 0, .threads_w = threads,
                                    .threads_h = 1, .directly_writes = true};
    int id = add_pass_image(p, image_wrap(p->error_diffusion_tex[0], PLANE_RGB, p->components));
    pass_error_diffusion(p->sc, k, id, w, h, depth, threads);
    finish_pass_tex(p, &p->error_diffusion_tex[1], w, h);
    pass_read_tex(p, p->error_diffusion_tex[1], p->components);
    return true;
}

// IEEE half-precision bits of a float, rounded to nearest even. The
// dither matrix only holds values in [0, 1), but the conversion covers
// the whole range so that it never returns garbage; not every compiler
// offers a native half type.
static uint16_t float_to_half(float f)
{
    uint32_t x;
    memcpy(&x, &f, sizeof(x));
    uint16_t sign = (uint16_t)((x >> 16) & 0x8000);
    uint32_t exp = (x >> 23) & 0xFF, mant = x & 0x7FFFFF;
    if (exp == 0xFF)  // infinity or NaN
        return (uint16_t)(sign | 0x7C00 | (mant ? 0x200 : 0));
    int e = (int)exp - 127 + 15;
    if (e >= 31)
        return (uint16_t)(sign | 0x7C00);
    if (e <= 0) {  // subnormal or zero in half precision
        if (e < -10)
            return sign;
        mant |= 0x800000;
        int shift = 14 - e;
        uint32_t half = mant >> shift, rest = mant & ((1u << shift) - 1), mid = 1u << (shift - 1);
        if (rest > mid || (rest == mid && (half & 1)))
            half++;
        return (uint16_t)(sign | half);
    }
    uint32_t half = ((uint32_t)e << 10) | (mant >> 13), rest = mant & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        half++;  // a carry into the exponent is the right result
    return (uint16_t)(sign | half);
}

// The fruit matrix at 16 bits (or as half floats); false when neither
// format exists.
static bool make_fruit_texture(struct gl_video *p, struct ra_tex_params *params)
{
    int sizeb = p->opts.dither_size;
    int side = 1 << sizeb;
    if (side != p->fruit_matrix_side) {
        ta_free(p->fruit_matrix);
        p->fruit_matrix = ta_xznew_array(p, float, (size_t)side * side);
        qv_make_fruit_dither_matrix(p->fruit_matrix, sizeb);
        p->fruit_matrix_side = side;
    }
    params->w = params->h = side;
    const struct ra_format *u16 = ra_find_unorm_format(p->ra, 2, 1);
    const struct ra_format *f16 = u16 ? nullptr : ra_find_float16_format(p->ra, 1);
    if (!u16 && !f16)
        return false;
    params->format = u16 ? u16 : f16;
    size_t n = (size_t)side * side;
    if (u16) {
        auto *data = (uint16_t *)malloc(n * sizeof(uint16_t));
        for (size_t i = 0; data && i < n; i++)
            data[i] = (uint16_t)(p->fruit_matrix[i] * 65535.0f);
        params->initial_data = data;
    } else {
        auto *data = (uint16_t *)malloc(n * sizeof(uint16_t));
        for (size_t i = 0; data && i < n; i++)
            data[i] = float_to_half(p->fruit_matrix[i]);
        params->initial_data = data;
    }
    return params->initial_data != nullptr;
}

// Creates the dither texture when missing; false when there is none.
static bool ensure_dither_texture(struct gl_video *p, int depth)
{
    if (p->dither_texture)
        return true;
    QV_VERBOSE(p->log, "Dither to %d.\n", depth);
    struct ra_tex_params params = {.dimensions = 2, .d = 1, .render_src = true, .src_repeat = true};
    if (p->opts.dither_algo == DITHER_FRUIT && !make_fruit_texture(p, &params)) {
        QV_VERBOSE(p->log, "GL too old. Falling back to ordered dither.\n");
        p->opts.dither_algo = DITHER_ORDERED;
        free(params.initial_data);
        params.initial_data = nullptr;
    }
    if (p->opts.dither_algo == DITHER_ORDERED) {
        params.w = params.h = 8;
        params.format = ra_find_unorm_format(p->ra, 1, 1);
        auto *m = (unsigned char *)malloc(64);
        if (m)
            qv_make_ordered_dither_matrix(m, 8);
        params.initial_data = m;
    }
    if (params.format && params.initial_data)
        p->dither_texture = ra_tex_create(p->ra, &params);
    free(params.initial_data);
    if (p->ra->fns->debug_marker)
        p->ra->fns->debug_marker(p->ra, "dither setup");
    return p->dither_texture != nullptr;
}

void pass_dither(struct gl_video *p, const struct ra_fbo *fbo)
{
    int depth = p->opts.dither_depth;
    if (depth < 0 || p->opts.dither_algo == DITHER_NONE)
        return;
    if (depth == 0)
        depth = p->fb_depth < 1 ? 8 : p->fb_depth;
    if (p->opts.dither_algo == DITHER_ERROR_DIFFUSION && pass_error_diffusion_dither(p, depth))
        return;
    if (!ensure_dither_texture(p, depth))
        return;
    struct gl_shader_cache *sc = p->sc;
    int side = p->dither_texture->params.w;
    gl_sc_add(sc, "// dithering\n");
    gl_sc_uniform_texture(sc, "dither", p->dither_texture);
    gl_sc_addf(sc, "vec2 dither_coord = vec2(gl_FragCoord.x, %d.0 + %f * gl_FragCoord.y);",
               fbo->flip ? fbo->tex->params.h : 0, fbo->flip ? -1.0 : 1.0);
    gl_sc_addf(sc, "vec2 dither_pos = dither_coord * 1.0/%d.0;\n", side);
    if (p->opts.temporal_dither) {
        int phase = (p->frames_rendered / p->opts.temporal_dither_period) % 8;
        float r = phase * (float)(M_PI / 2);
        float m = phase < 4 ? 1 : -1;
        float matrix[2][2] = {{cosf(r), -sinf(r)}, {m * sinf(r), m * cosf(r)}};
        gl_sc_uniform_dynamic(sc);
        gl_sc_uniform_mat2(sc, "dither_trafo", true, &matrix[0][0]);
        gl_sc_add(sc, "dither_pos = dither_trafo * dither_pos;\n");
    }
    int levels = (1 << depth) - 1;
    gl_sc_add(sc, "float dither_value = texture(dither, dither_pos).r;\n");
    gl_sc_addf(sc, "color = floor(color * %d.0 + dither_value + 0.5 / %d.0) * 1.0/%d.0;\n", levels, side * side,
               levels);
}
