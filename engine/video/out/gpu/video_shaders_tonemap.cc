// HDR tone mapping: the working colour, linear light relative to reference
// white, is compressed from the source peak into the target's range with one
// of the "tone-mapping" curves, then desaturated towards the mapped signal.
// With peak detection, a compute pass measures each frame's average and peak
// into a storage buffer that the mapping of the next frames reads.
#include <math.h>

#include "video/out/gpu/shader_cache.h"
#include "video/out/gpu/video.h"
#include "video/out/gpu/video_shaders_color.h"

// PQ constants; signal values relative to reference white are scaled to
// the curve's 10000 cd/m² range first.
static const double pq_m1 = 0.1593017578125, pq_m2 = 78.84375;
static const double pq_c1 = 0.8359375, pq_c2 = 18.8515625, pq_c3 = 18.6875;
static const double pq_scale = 10000.0 / 203.0;

static float tone_map_pq_encode(float nits_fraction)
{
    float x = powf(nits_fraction, (float)pq_m1);
    return powf(((float)pq_c1 + (float)pq_c2 * x) / (1.0f + (float)pq_c3 * x), (float)pq_m2);
}

// Folds the frame's measured log-average and peak into the running values
// of the "PeakDetect" buffer; the last work group to finish does it.
static void hdr_update_peak(struct gl_shader_cache *sc, const struct gl_video_opts *opts)
{
    gl_sc_add(sc, "if (average.y > 0.0) {\n");
    gl_sc_add(sc, "sig_avg = max(1e-3, average.x);\n");
    gl_sc_add(sc, "sig_peak = max(1.00, average.y);\n");
    gl_sc_add(sc, "}\n");
    const float log_scale = 400.0, sig_scale = 10000.0;
    gl_sc_hadd(sc, "shared int wg_sum;\n");
    gl_sc_hadd(sc, "shared uint wg_max;\n");
    gl_sc_add(sc, "wg_sum = 0; wg_max = 0u;\n");
    gl_sc_add(sc, "barrier();\n");
    gl_sc_addf(sc, "float sig_log = log(max(sig_max, %f));\n", 0.001);
    gl_sc_addf(sc, "atomicAdd(wg_sum, int(sig_log * %f));\n", log_scale);
    gl_sc_addf(sc, "atomicMax(wg_max, uint(sig_max * %f));\n", sig_scale);
    gl_sc_add(sc, "memoryBarrierShared();\n");
    gl_sc_add(sc, "barrier();\n");
    gl_sc_add(sc, "if (gl_LocalInvocationIndex == 0u) {\n");
    gl_sc_add(sc, "int wg_avg = wg_sum / int(gl_WorkGroupSize.x * gl_WorkGroupSize.y);\n");
    gl_sc_add(sc, "atomicAdd(frame_sum, wg_avg);\n");
    gl_sc_add(sc, "atomicMax(frame_max, wg_max);\n");
    gl_sc_add(sc, "memoryBarrierBuffer();\n");
    gl_sc_add(sc, "}\n");
    gl_sc_add(sc, "barrier();\n");
    gl_sc_add(sc, "uint num_wg = gl_NumWorkGroups.x * gl_NumWorkGroups.y;\n");
    gl_sc_add(sc, "if (gl_LocalInvocationIndex == 0u && atomicAdd(counter, 1u) == num_wg - 1u) {\n");
    gl_sc_add(sc, "counter = 0u;\n");
    gl_sc_add(sc, "vec2 cur = vec2(float(frame_sum) / float(num_wg), frame_max);\n");
    gl_sc_addf(sc, "  cur *= vec2(1.0/%f, 1.0/%f);\n", log_scale, sig_scale);
    gl_sc_add(sc, "cur.x = exp(cur.x);\n");
    gl_sc_add(sc, "if (average.y == 0.0)\n");
    gl_sc_add(sc, "average = cur;\n");
    float rate = opts->hdr_peak_decay_rate;
    if (rate == 0)
        gl_sc_add(sc, "  average = cur;\n");
    else
        gl_sc_addf(sc, "  average += %f * (cur - average);\n", 1.0f - expf(-1.0f / rate));
    // Thresholds are in decibels: 10 / ln(10) dB per natural-log unit.
    const float db_per_log = 4.3429446f;
    gl_sc_addf(sc, "  float weight = smoothstep(%f, %f, abs(log(cur.x / average.x)));\n",
               opts->hdr_scene_threshold_low / db_per_log, opts->hdr_scene_threshold_high / db_per_log);
    gl_sc_add(sc, "average = mix(average, cur, weight);\n");
    gl_sc_add(sc, "frame_sum = 0; frame_max = 0u;\n");
    gl_sc_add(sc, "memoryBarrierBuffer();\n");
    gl_sc_add(sc, "}\n");
}

// The BT.2390 EETF: a Hermite knee in the PQ domain, normalised to the
// source peak, that meets the target peak at the source peak.
static void tone_map_bt2390(struct gl_shader_cache *sc, float dst_peak)
{
    const char *bvec3 = gl_sc_bvec(sc, 3);
    gl_sc_add(sc, "vec4 sig_pq = vec4(sig.rgb, sig_peak);\n");
    gl_sc_addf(sc, "sig_pq *= vec4(1.0/%f);\n", pq_scale);
    gl_sc_addf(sc, "sig_pq = pow(sig_pq, vec4(%f));\n", pq_m1);
    gl_sc_addf(sc, "sig_pq = (vec4(%f) + vec4(%f) * sig_pq) / (vec4(1.0) + vec4(%f) * sig_pq);\n", pq_c1, pq_c2,
               pq_c3);
    gl_sc_addf(sc, "sig_pq = pow(sig_pq, vec4(%f));\n", pq_m2);
    gl_sc_add(sc, "float scale = 1.0 / sig_pq.a;\n");
    gl_sc_add(sc, "sig_pq.rgb *= vec3(scale);\n");
    gl_sc_addf(sc, "float maxLum = %f * scale;\n", tone_map_pq_encode(dst_peak * 203.0f / 10000.0f));
    gl_sc_add(sc, "float ks = 1.5 * maxLum - 0.5;\n");
    // A knee of zero width (target peak at the source peak) leaves the
    // signal as it is instead of dividing by zero.
    gl_sc_add(sc, "vec3 tb = (sig_pq.rgb - vec3(ks)) / vec3(max(1.0 - ks, 1e-6));\n");
    gl_sc_add(sc, "vec3 tb2 = tb * tb;\n");
    gl_sc_add(sc, "vec3 tb3 = tb2 * tb;\n");
    gl_sc_add(sc, "vec3 pb = (2.0 * tb3 - 3.0 * tb2 + vec3(1.0)) * vec3(ks) +\n"
                  "          (tb3 - 2.0 * tb2 + tb) * vec3(1.0 - ks) +\n"
                  "          (-2.0 * tb3 + 3.0 * tb2) * vec3(maxLum);\n");
    gl_sc_addf(sc, "sig = mix(pb, sig_pq.rgb, %s(lessThan(sig_pq.rgb, vec3(ks))));\n", bvec3);
    gl_sc_add(sc, "sig *= vec3(sig_pq.a);\n");
    gl_sc_addf(sc, "sig = pow(sig, vec3(1.0/%f));\n", pq_m2);
    gl_sc_addf(sc, "sig = max(sig - vec3(%f), 0.0) / (vec3(%f) - vec3(%f) * sig);\n", pq_c1, pq_c2, pq_c3);
    gl_sc_addf(sc, "sig = pow(sig, vec3(1.0/%f));\n", pq_m1);
    gl_sc_addf(sc, "sig *= vec3(%f);\n", pq_scale);
}

static void tone_map_hable(struct gl_shader_cache *sc)
{
    const float a = 0.15f, b = 0.50f, c = 0.10f, d = 0.20f, e = 0.02f, f = 0.30f;
    gl_sc_hadd(sc, "vec3 hable(vec3 x) {\n");
    gl_sc_haddf(sc, "return (x * (%f * x + vec3(%f)) + vec3(%f)) / (x * (%f * x + vec3(%f)) + vec3(%f)) - vec3(%f);\n",
                a, c * b, d * e, a, b, d * f, e / f);
    gl_sc_hadd(sc, "}\n");
    gl_sc_add(sc, "sig = hable(max(vec3(0.0), sig)) / hable(vec3(sig_peak)).x;\n");
}

// The curve's default parameter when the option leaves it unset.
static float curve_param(float param, float fallback)
{
    return isnan(param) ? fallback : param;
}

static void tone_map_curve(struct gl_shader_cache *sc, int curve, float param, float dst_peak)
{
    const char *bvec3 = gl_sc_bvec(sc, 3);
    switch (curve) {
    case TONE_MAP_CLIP: gl_sc_addf(sc, "sig = min(%f * sig, 1.0);\n", curve_param(param, 1.0)); break;
    case TONE_MAP_MOBIUS:
        gl_sc_add(sc, "if (sig_peak > (1.0 + 1e-6)) {\n");
        gl_sc_addf(sc, "const float j = %f;\n", curve_param(param, 0.3));
        gl_sc_add(sc, "float a = -j*j * (sig_peak - 1.0) / (j*j - 2.0*j + sig_peak);\n");
        gl_sc_add(sc, "float b = (j*j - 2.0*j*sig_peak + sig_peak) / max(1e-6, sig_peak - 1.0);\n");
        gl_sc_add(sc, "float scale = (b*b + 2.0*b*j + j*j) / (b-a);\n");
        gl_sc_addf(sc, "sig = mix(sig, scale * (sig + vec3(a)) / (sig + vec3(b)), %s(greaterThan(sig, vec3(j))));\n",
                   bvec3);
        gl_sc_add(sc, "}\n");
        break;
    case TONE_MAP_REINHARD: {
        float p = curve_param(param, 0.5);
        float offset = (1.0f - p) / p;
        gl_sc_addf(sc, "sig = sig / (sig + vec3(%f));\n", offset);
        gl_sc_addf(sc, "float scale = (sig_peak + %f) / sig_peak;\n", offset);
        gl_sc_add(sc, "sig *= scale;\n");
        break;
    }
    case TONE_MAP_HABLE: tone_map_hable(sc); break;
    case TONE_MAP_GAMMA:
        gl_sc_addf(sc, "const float cutoff = 0.05, gamma = 1.0/%f;\n", curve_param(param, 1.8));
        gl_sc_add(sc, "float scale = pow(cutoff / sig_peak, gamma) / cutoff;\n");
        gl_sc_addf(sc,
                   "sig = mix(scale * sig, pow(sig / sig_peak, vec3(gamma)), %s(greaterThan(sig, vec3(cutoff))));\n",
                   bvec3);
        break;
    case TONE_MAP_LINEAR: gl_sc_addf(sc, "sig = min(%f / sig_peak, 1.0) * sig;\n", curve_param(param, 1.0)); break;
    case TONE_MAP_BT_2390: tone_map_bt2390(sc, dst_peak); break;
    default: break;
    }
}

void pass_tone_map(struct gl_shader_cache *sc, float src_peak, float dst_peak, const struct gl_video_opts *opts)
{
    gl_sc_add(sc, "// HDR tone mapping\n");
    gl_sc_add(sc, "int sig_idx = 0;\n");
    gl_sc_add(sc, "if (color[1] > color[sig_idx]) sig_idx = 1;\n");
    gl_sc_add(sc, "if (color[2] > color[sig_idx]) sig_idx = 2;\n");
    gl_sc_add(sc, "float sig_max = color[sig_idx];\n");
    gl_sc_addf(sc, "float sig_peak = %f;\n", src_peak);
    gl_sc_addf(sc, "float sig_avg = %f;\n", 0.25);
    if (opts->hdr_compute_peak >= 0)
        hdr_update_peak(sc, opts);
    gl_sc_add(sc, "vec3 sig = min(color.rgb, sig_peak);\n");
    int curve = opts->tone_map_curve ? opts->tone_map_curve : TONE_MAP_BT_2390;
    float dst_scale = curve == TONE_MAP_BT_2390 ? 1.0f : dst_peak;
    if (dst_scale > 1) {
        gl_sc_addf(sc, "sig *= 1.0/%f;\n", dst_scale);
        gl_sc_addf(sc, "sig_peak *= 1.0/%f;\n", dst_scale);
    }
    // A black pixel has no maximum to scale by; its signal stays black.
    gl_sc_add(sc, "float sig_orig = max(sig[sig_idx], 1e-6);\n");
    gl_sc_addf(sc, "float slope = min(%f, %f / sig_avg);\n", opts->tone_map_max_boost, 0.25);
    gl_sc_add(sc, "sig *= slope;\n");
    gl_sc_add(sc, "sig_peak *= slope;\n");
    tone_map_curve(sc, curve, opts->tone_map_param, dst_peak);
    gl_sc_addf(sc,
               "float coeff = max(sig[sig_idx] - %f, 1e-6) / \n"
               "              max(sig[sig_idx], 1.0);        \n"
               "coeff = %f * pow(coeff / %f, %f);            \n"
               "color.rgb *= sig[sig_idx] / sig_orig;        \n"
               "color.rgb = mix(color.rgb, %f * sig, coeff); \n",
               0.18 / dst_scale, 0.9, dst_scale, 0.2, dst_scale);
}
