// The two built-in hook filters: debanding of the source planes (averaging
// over random neighbours where the difference is small, then grain) and
// unsharp masking of the scaled picture.
#include "video/csputils_pl.h"
#include "video/out/gpu/video_private.h"

// The GLSL of debanding, reading the hooked image; `random` is the next value
// of the renderer's generator.
static void pass_sample_deband(struct gl_shader_cache *sc, const struct gl_video_opts *o, AVLFG *lfg,
                               enum qv_csp_trc trc)
{
    gl_sc_add(sc, "{\n");
    gl_sc_hadd(sc, "float mod289(float x) { return x - floor(x * 1.0/289.0) * 289.0; }\n");
    gl_sc_hadd(sc, "float permute(float x) {\n");
    gl_sc_hadd(sc, "return mod289( mod289(34.0*x + 1.0) * (fract(x) + 1.0) );\n");
    gl_sc_hadd(sc, "}\n");
    gl_sc_hadd(sc, "float rand(float x) { return fract(x * 1.0/41.0); }\n");
    gl_sc_add(sc, "vec3 _m = vec3(HOOKED_pos, random) + vec3(1.0);\n");
    gl_sc_add(sc, "float h = permute(permute(permute(_m.x)+_m.y)+_m.z);\n");
    gl_sc_uniform_dynamic(sc);
    gl_sc_uniform_f(sc, "random", (double)av_lfg_get(lfg) / 4294967295.0);
    gl_sc_hadd(sc, "vec4 average(float range, inout float h) {\n");
    gl_sc_hadd(sc, "float dist = rand(h) * range; h = permute(h);\n");
    gl_sc_hadd(sc, "float dir = rand(h) * 6.2831853; h = permute(h);\n");
    gl_sc_hadd(sc, "vec2 o = dist * vec2(cos(dir), sin(dir));\n");
    gl_sc_hadd(sc, "vec4 ref[4];\n");
    gl_sc_hadd(sc, "ref[0] = HOOKED_texOff(vec2( o.x, o.y));\n");
    gl_sc_hadd(sc, "ref[1] = HOOKED_texOff(vec2(-o.y, o.x));\n");
    gl_sc_hadd(sc, "ref[2] = HOOKED_texOff(vec2(-o.x, -o.y));\n");
    gl_sc_hadd(sc, "ref[3] = HOOKED_texOff(vec2( o.y, -o.x));\n");
    gl_sc_hadd(sc, "return (ref[0] + ref[1] + ref[2] + ref[3])*0.25;\n");
    gl_sc_hadd(sc, "}\n");
    gl_sc_add(sc, "color = HOOKED_tex(HOOKED_pos);\n");
    gl_sc_add(sc, "vec4 avg, diff;\n");
    for (int i = 1; i <= o->deband_iterations; i++) {
        gl_sc_addf(sc, "avg = average(%f, h);\n", i * o->deband_range);
        gl_sc_add(sc, "diff = abs(color - avg);\n");
        gl_sc_addf(sc, "color = mix(avg, color, %s(greaterThan(diff, vec4(%f))));\n", gl_sc_bvec(sc, 4),
                   o->deband_threshold / (i * 16384.0));
    }
    gl_sc_add(sc, "vec3 noise;\n");
    gl_sc_add(sc, "noise.x = rand(h); h = permute(h);\n");
    gl_sc_add(sc, "noise.y = rand(h); h = permute(h);\n");
    gl_sc_add(sc, "noise.z = rand(h); h = permute(h);\n");
    float grain = o->deband_grain / 8192.0f / qv_pl_transfer_nominal_peak(trc);
    gl_sc_addf(sc, "color.xyz += %f * (noise - vec3(0.5));\n", grain);
    gl_sc_add(sc, "}\n");
}

// Unsharp masking with two rings of four neighbours; negative strengths blur.
static void pass_sample_unsharp(struct gl_shader_cache *sc, float param)
{
    gl_sc_add(sc, "{\n");
    gl_sc_add(sc, "float st1 = 1.2;\n");
    gl_sc_add(sc, "vec4 p = HOOKED_tex(HOOKED_pos);\n");
    gl_sc_add(sc, "vec4 sum1 = HOOKED_texOff(st1 * vec2(+1, +1)) + HOOKED_texOff(st1 * vec2(+1, -1)) + "
                  "HOOKED_texOff(st1 * vec2(-1, +1)) + HOOKED_texOff(st1 * vec2(-1, -1));\n");
    gl_sc_add(sc, "float st2 = 1.5;\n");
    gl_sc_add(sc, "vec4 sum2 = HOOKED_texOff(st2 * vec2(+1, 0)) + HOOKED_texOff(st2 * vec2( 0, +1)) + "
                  "HOOKED_texOff(st2 * vec2(-1, 0)) + HOOKED_texOff(st2 * vec2( 0, -1));\n");
    gl_sc_add(sc, "vec4 t = p * 0.859375 + sum2 * -0.1171875 + sum1 * -0.09765625;\n");
    gl_sc_addf(sc, "color = p + t * %f;\n", param);
    gl_sc_add(sc, "}\n");
}

void deband_hook(struct gl_video *p, struct pass_image img, struct gl_transform *, void *)
{
    pass_describe(p, "debanding (%s)", plane_type_name(img.type));
    pass_sample_deband(p->sc, &p->opts, &p->lfg, p->image_params.color.transfer);
}

void unsharp_hook(struct gl_video *p, struct pass_image, struct gl_transform *, void *)
{
    pass_describe(p, "unsharp masking");
    pass_sample_unsharp(p->sc, p->opts.unsharp);
}
