// The sampling shaders. Weights come from the scaler's lookup table, read
// with hardware linear filtering; polar taps that can never fall inside the
// cutoff generate no code, taps that may fall outside get a runtime test.
#include "video/out/gpu/video_shaders_scaling.h"

#include <math.h>

#include "misc/qv_assert.h"
#include "video/out/gpu/scaler.h"
#include "video/out/gpu/shader_cache.h"

namespace {

constexpr int kLutRows = 256;

struct polar_taps {
    double radius;  // of the stretched kernel, in source pixels
    double cutoff;  // in source pixels
    bool lut_1d;
    int lut_size;
    int components;
};

struct polar_taps polar_setup(const struct scaler *scaler, int components)
{
    const struct filter_kernel *k = scaler->kernel;
    qv_assert(k && k->polar);
    bool one_d = scaler->lut && scaler->lut->params.dimensions == 1;
    int lut_size = scaler->lut ? (one_d ? scaler->lut->params.w : scaler->lut->params.h) : kLutRows;
    return {.radius = k->radius * k->stretch, .cutoff = k->cutoff_radius, .lut_1d = one_d,
            .lut_size = lut_size, .components = components};
}

// One tap at integer offset (x, y) from `base`: planar reads in%d[idx],
// direct reads the texel itself.
void polar_tap(struct gl_shader_cache *sc, const struct polar_taps *t, int x, int y, bool planar)
{
    // The closest this texel can be to the output position (fcoord in [0, 1)).
    double nearest = hypot(x > 0 ? x - 1 : x, y > 0 ? y - 1 : y);
    if (nearest >= t->cutoff)
        return;
    gl_sc_addf(sc, "d = length(vec2(%d.0, %d.0) - fcoord);\n", x, y);
    bool maybe_outside = nearest >= t->cutoff - M_SQRT2;
    if (maybe_outside)
        gl_sc_addf(sc, "if (d < %f) {\n", t->cutoff);
    if (t->lut_1d)
        gl_sc_addf(sc, "w = tex1D(lut, LUT_POS(d * 1.0/%f, %d.0)).r;\n", t->radius, t->lut_size);
    else
        gl_sc_addf(sc, "w = texture(lut, vec2(0.5, LUT_POS(d * 1.0/%f, %d.0))).r;\n", t->radius, t->lut_size);
    gl_sc_add(sc, "wsum += w;\n");
    if (planar) {
        for (int n = 0; n < t->components; n++)
            gl_sc_addf(sc, "color[%d] += w * in%d[idx];\n", n, n);
    } else {
        gl_sc_addf(sc, "in0 = texture(tex, base + pt * vec2(%d.0, %d.0));\n", x, y);
        gl_sc_add(sc, "color += vec4(w) * in0;\n");
    }
    if (maybe_outside)
        gl_sc_add(sc, "}\n");
}

// A 2 x 2 block read with one gather per component, in gather order. The
// gather is taken at the block's centre, half a texel past `base`: at the
// texel centre itself the footprint's corner lies exactly on a texel edge,
// and a renderer without sub-texel snapping may then pick the block before.
void polar_gather_block(struct gl_shader_cache *sc, const struct polar_taps *t, int x, int y, int bound)
{
    for (int n = 0; n < t->components; n++)
        gl_sc_addf(sc, "in%d = textureGatherOffset(tex, base + 0.5 * pt, ivec2(%d, %d), %d);\n", n, x, y, n);
    const int order[4][2] = {{x, y + 1}, {x + 1, y + 1}, {x + 1, y}, {x, y}};
    for (int idx = 0; idx < 4; idx++) {
        if (order[idx][0] > bound || order[idx][1] > bound)
            continue;
        gl_sc_addf(sc, "idx = %d;\n", idx);
        polar_tap(sc, t, order[idx][0], order[idx][1], true);
    }
}

void bicubic_axis(struct gl_shader_cache *sc, const char *t, const char *s)
{
    gl_sc_addf(sc, "vec4 %s = vec4(-0.5, 0.1666, 0.3333, -0.3333) * %s + vec4(1, 0, -0.5, 0.5);\n", t, s);
    gl_sc_addf(sc, "%s = %s * %s + vec4(0, 0, -0.5, 0.5);\n", t, t, s);
    gl_sc_addf(sc, "%s = %s * %s + vec4(-0.6666, 0, 0.8333, 0.1666);\n", t, t, s);
    gl_sc_addf(sc, "%s.xy *= vec2(1, 1) / vec2(%s.z, %s.w);\n", t, t, t);
    gl_sc_addf(sc, "%s.xy += vec2(1.0 + %s, 1.0 - %s);\n", t, s, s);
}

}  // namespace

void sampler_prelude(struct gl_shader_cache *sc, int n)
{
    gl_sc_add(sc, "#undef tex\n");
    gl_sc_add(sc, "#undef texmap\n");
    gl_sc_addf(sc, "#define tex texture%d\n", n);
    gl_sc_addf(sc, "#define texmap texmap%d\n", n);
    gl_sc_addf(sc, "vec2 pos = texcoord%d;\n", n);
    gl_sc_addf(sc, "vec2 size = texture_size%d;\n", n);
    gl_sc_addf(sc, "vec2 pt = pixel_size%d;\n", n);
}

void pass_sample_separated_gen(struct gl_shader_cache *sc, struct scaler *scaler, int dx, int dy)
{
    qv_assert(scaler->kernel && !scaler->kernel->polar);
    int size = scaler->kernel->size;
    double antiring = scaler->config.antiring;
    gl_sc_add(sc, "color = vec4(0.0);\n");
    gl_sc_add(sc, "{\n");
    if (dx || dy) {
        gl_sc_addf(sc, "vec2 dir = vec2(%d.0, %d.0);\n", dx, dy);
        gl_sc_add(sc, "pt *= dir;\n");
        gl_sc_add(sc, "float fcoord = dot(fract(pos * size - vec2(0.5)), dir);\n");
        gl_sc_addf(sc, "vec2 base = pos - fcoord * pt - pt * vec2(%d.0);\n", size / 2 - 1);
    }
    gl_sc_add(sc, "vec4 c;\n");
    if (antiring > 0) {
        gl_sc_add(sc, "vec4 hi = vec4(0.0);\n");
        gl_sc_add(sc, "vec4 lo = vec4(1.0);\n");
    }
    gl_sc_uniform_texture(sc, "lut", scaler->lut);
    gl_sc_addf(sc, "float ypos = LUT_POS(fcoord, %d.0);\n", kLutRows);
    gl_sc_addf(sc, "float weights[%d];\n", size);
    int texels = (size + 3) / 4;
    for (int j = 0; j < size; j++) {
        if (j % 4 == 0)
            gl_sc_addf(sc, "c = texture(lut, vec2(%f, ypos));\n", (j / 4 + 0.5) / texels);
        gl_sc_addf(sc, "weights[%d] = c[%d];\n", j, j % 4);
    }
    gl_sc_add(sc, "// scaler samples\n");
    for (int n = 0; n < size; n++) {
        if (dx || dy)
            gl_sc_addf(sc, "c = texture(tex, base + pt * vec2(%d.0));\n", n);
        else
            gl_sc_addf(sc, "c = texture(texture%d, texcoord%d);\n", n, n);
        gl_sc_addf(sc, "color += vec4(weights[%d]) * c;\n", n);
        if (antiring > 0 && (n == size / 2 - 1 || n == size / 2)) {
            gl_sc_add(sc, "lo = min(lo, c);\n");
            gl_sc_add(sc, "hi = max(hi, c);\n");
        }
    }
    if (antiring > 0)
        gl_sc_addf(sc, "color = mix(color, clamp(color, lo, hi), %f);\n", antiring);
    gl_sc_add(sc, "}\n");
}

void pass_sample_polar(struct gl_shader_cache *sc, struct scaler *scaler, int components, bool use_gather)
{
    struct polar_taps t = polar_setup(scaler, components);
    int bound = static_cast<int>(ceil(t.cutoff));
    gl_sc_add(sc, "color = vec4(0.0);\n");
    gl_sc_add(sc, "{\n");
    gl_sc_add(sc, "vec2 fcoord = fract(pos * size - vec2(0.5));\n");
    gl_sc_add(sc, "vec2 base = pos - fcoord * pt;\n");
    gl_sc_add(sc, "float w, d, wsum = 0.0;\n");
    for (int n = 0; n < components; n++)
        gl_sc_addf(sc, "vec4 in%d;\n", n);
    gl_sc_add(sc, "int idx;\n");
    gl_sc_uniform_texture(sc, "lut", scaler->lut);
    gl_sc_add(sc, "// scaler samples\n");
    for (int y = 1 - bound; y <= bound; y += 2) {
        for (int x = 1 - bound; x <= bound; x += 2) {
            if (use_gather && hypot(x, y) < t.cutoff) {
                polar_gather_block(sc, &t, x, y, bound);
                continue;
            }
            for (int yy = y; yy <= y + 1 && yy <= bound; yy++) {
                for (int xx = x; xx <= x + 1 && xx <= bound; xx++)
                    polar_tap(sc, &t, xx, yy, false);
            }
        }
    }
    gl_sc_add(sc, "color = color / vec4(wsum);\n");
    gl_sc_add(sc, "}\n");
}

void pass_compute_polar(struct gl_shader_cache *sc, struct scaler *scaler, int components, int block_w,
                        int block_h, int iw, int ih)
{
    struct polar_taps t = polar_setup(scaler, components);
    int bound = static_cast<int>(ceil(t.cutoff));
    int offset = bound - 1;
    gl_sc_add(sc, "color = vec4(0.0);\n");
    gl_sc_add(sc, "{\n");
    gl_sc_add(sc, "vec2 wpos = texmap(gl_WorkGroupID * gl_WorkGroupSize);\n");
    gl_sc_add(sc, "vec2 wbase = wpos - pt * fract(wpos * size - vec2(0.5));\n");
    gl_sc_add(sc, "vec2 fcoord = fract(pos * size - vec2(0.5));\n");
    gl_sc_add(sc, "vec2 base = pos - pt * fcoord;\n");
    gl_sc_add(sc, "ivec2 rel = ivec2(round((base - wbase) * size));\n");
    gl_sc_add(sc, "int idx;\n");
    gl_sc_add(sc, "float w, d, wsum = 0.0;\n");
    gl_sc_uniform_texture(sc, "lut", scaler->lut);
    for (int n = 0; n < components; n++)
        gl_sc_haddf(sc, "shared float in%d[%d];\n", n, iw * ih);
    gl_sc_add(sc, "vec4 c;\n");
    gl_sc_addf(sc, "for (int y = int(gl_LocalInvocationID.y); y < %d; y += %d) {\n", ih, block_h);
    gl_sc_addf(sc, "for (int x = int(gl_LocalInvocationID.x); x < %d; x += %d) {\n", iw, block_w);
    gl_sc_addf(sc, "c = texture(tex, wbase + pt * vec2(x - %d, y - %d));\n", offset, offset);
    for (int n = 0; n < components; n++)
        gl_sc_addf(sc, "in%d[%d * y + x] = c[%d];\n", n, iw, n);
    gl_sc_add(sc, "}}\n");
    gl_sc_add(sc, "groupMemoryBarrier();\n");
    gl_sc_add(sc, "barrier();\n");
    gl_sc_add(sc, "// scaler samples\n");
    for (int y = 1 - bound; y <= bound; y++) {
        for (int x = 1 - bound; x <= bound; x++) {
            gl_sc_addf(sc, "idx = %d * rel.y + rel.x + %d;\n", iw, iw * (y + offset) + x + offset);
            polar_tap(sc, &t, x, y, true);
        }
    }
    gl_sc_add(sc, "color = color / vec4(wsum);\n");
    gl_sc_add(sc, "}\n");
}

void pass_sample_bicubic_fast(struct gl_shader_cache *sc)
{
    gl_sc_add(sc, "{\n");
    gl_sc_add(sc, "vec2 fcoord = fract(pos * size + vec2(0.5, 0.5));\n");
    bicubic_axis(sc, "parmx", "fcoord.x");
    bicubic_axis(sc, "parmy", "fcoord.y");
    gl_sc_add(sc, "vec4 cdelta;\n");
    gl_sc_add(sc, "cdelta.xz = parmx.rg * vec2(-pt.x, pt.x);\n");
    gl_sc_add(sc, "cdelta.yw = parmy.rg * vec2(-pt.y, pt.y);\n");
    gl_sc_add(sc, "vec4 ar = texture(tex, pos + cdelta.xy);\n");
    gl_sc_add(sc, "vec4 ag = texture(tex, pos + cdelta.xw);\n");
    gl_sc_add(sc, "vec4 ab = mix(ag, ar, parmy.b);\n");
    gl_sc_add(sc, "vec4 br = texture(tex, pos + cdelta.zy);\n");
    gl_sc_add(sc, "vec4 bg = texture(tex, pos + cdelta.zw);\n");
    gl_sc_add(sc, "vec4 aa = mix(bg, br, parmy.b);\n");
    gl_sc_add(sc, "color = mix(aa, ab, parmx.b);\n");
    gl_sc_add(sc, "}\n");
}

void pass_sample_oversample(struct gl_shader_cache *sc, struct scaler *scaler, int w, int h)
{
    float p = scaler->config.kernel.params[0];
    double threshold = isnan(p) ? 0.0 : p;
    gl_sc_add(sc, "{\n");
    gl_sc_add(sc, "vec2 pos = pos - vec2(0.5) * pt;\n");
    gl_sc_add(sc, "vec2 fcoord = fract(pos * size - vec2(0.5));\n");
    float output_size[2] = {static_cast<float>(w), static_cast<float>(h)};
    gl_sc_uniform_vec2(sc, "output_size", output_size);
    gl_sc_add(sc, "vec2 coeff = fcoord * output_size/size;\n");
    gl_sc_addf(sc, "coeff = (coeff - %f) * 1.0/%f;\n", threshold, 1.0 - 2.0 * threshold);
    gl_sc_add(sc, "coeff = clamp(coeff, 0.0, 1.0);\n");
    gl_sc_add(sc, "color = texture(tex, pos + pt * (coeff - fcoord));\n");
    gl_sc_add(sc, "}\n");
}

struct polar_compute_tile polar_compute_tile_size(const struct scaler *scaler, int w, int h, int src_w, int src_h,
                                             int components)
{
    const int block_w = 32, block_h = 8;
    int bound = 2 * static_cast<int>(ceil(scaler->kernel->cutoff_radius));
    float ratio_w = static_cast<float>(w) / src_w, ratio_h = static_cast<float>(h) / src_h;
    int iw = bound + static_cast<int>(ceilf(block_w / ratio_w));
    int ih = bound + static_cast<int>(ceilf(block_h / ratio_h));
    return {.block_w = block_w, .block_h = block_h, .iw = iw, .ih = ih,
            .shmem = static_cast<size_t>(iw) * ih * components * 4};
}
