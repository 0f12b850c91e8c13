// The transfer curves and the colour mapping. Linear light is normalised to
// the transfer's nominal peak; inside the mapping 1.0 is reference white.
#include "video/out/gpu/video_shaders_color.h"

#include <math.h>

#include "misc/qv_assert.h"
#include "video/csputils_pl.h"
#include "video/out/gpu/shader_cache.h"
#include "video/out/gpu/video.h"

namespace {

// HLG's signal scale: 1.0 of linear light is this much of its range.
constexpr double kHlgWhite = 3.17955;
constexpr double kPqScale = 10000.0 / QV_SDR_WHITE;

// color.rgb := mix(a, b, cond) with cond a vec3 comparison.
void emit_mix(struct gl_shader_cache *sc, const char *a, const char *b, const char *cond)
{
    gl_sc_addf(sc, "color.rgb = mix(%s,\n                %s,\n                %s(%s));\n", a, b, gl_sc_bvec(sc, 3),
               cond);
}

// The exponent of the pure power curves.
double power_exponent(enum qv_csp_trc trc)
{
    switch (trc) {
    case QV_CSP_TRC_BT_1886:
    case QV_CSP_TRC_GAMMA24: return 2.4;
    case QV_CSP_TRC_GAMMA18: return 1.8;
    case QV_CSP_TRC_GAMMA20: return 2.0;
    case QV_CSP_TRC_GAMMA22: return 2.2;
    case QV_CSP_TRC_GAMMA26: return 2.6;
    case QV_CSP_TRC_GAMMA28: return 2.8;
    default: return 0.0;
    }
}

void linearize_curve(struct gl_shader_cache *sc, enum qv_csp_trc trc)
{
    switch (trc) {
    case QV_CSP_TRC_SRGB:
        emit_mix(sc, "color.rgb * vec3(1.0/12.92)", "pow((color.rgb + vec3(0.055))/vec3(1.055), vec3(2.4))",
                 "lessThan(vec3(0.04045), color.rgb)");
        break;
    case QV_CSP_TRC_PRO_PHOTO:
        emit_mix(sc, "color.rgb * vec3(1.0/16.0)", "pow(color.rgb, vec3(1.8))",
                 "lessThanEqual(vec3(0.03125), color.rgb)");
        break;
    case QV_CSP_TRC_ST428: gl_sc_add(sc, "color.rgb = vec3(52.37/48.0) * pow(color.rgb, vec3(2.6));\n"); break;
    case QV_CSP_TRC_PQ:
        gl_sc_addf(sc, "color.rgb = pow(color.rgb, vec3(1.0/%f));\n", 78.84375);
        gl_sc_addf(sc, "color.rgb = max(color.rgb - vec3(%f), vec3(0.0)) \n"
                       "             / (vec3(%f) - vec3(%f) * color.rgb);\n",
                   0.8359375, 18.8515625, 18.6875);
        gl_sc_addf(sc, "color.rgb = pow(color.rgb, vec3(%f));\n", 1.0 / 0.1593017578125);
        gl_sc_addf(sc, "color.rgb *= vec3(%f);\n", kPqScale);
        break;
    case QV_CSP_TRC_HLG:
        emit_mix(sc, "vec3(4.0) * color.rgb * color.rgb",
                 "exp((color.rgb - vec3(0.5599107146263123)) * vec3(1.0/0.1788327693939209)) + "
                 "vec3(0.2846689224243164)",
                 "lessThan(vec3(0.5), color.rgb)");
        gl_sc_addf(sc, "color.rgb *= vec3(1.0/%f);\n", kHlgWhite);
        break;
    case QV_CSP_TRC_V_LOG:
        emit_mix(sc, "(color.rgb - vec3(0.125)) * vec3(1.0/5.6)",
                 "pow(vec3(10.0), (color.rgb - vec3(0.5982059836387634)) * vec3(1.0/0.24151399731636047)) - "
                 "vec3(0.008729999884963036)",
                 "lessThanEqual(vec3(0.181), color.rgb)");
        break;
    case QV_CSP_TRC_S_LOG1:
        gl_sc_addf(sc, "color.rgb = pow(vec3(10.0), (color.rgb - vec3(%f)) * vec3(1.0/%f))\n"
                       "            - vec3(%f);\n",
                   0.6465960144996643, 0.4326989948749542, 0.03758399933576584);
        break;
    case QV_CSP_TRC_S_LOG2:
        emit_mix(sc, "(color.rgb - vec3(0.030000999569892883)) * vec3(1.0/3.5388131141662598)",
                 "(pow(vec3(10.0), (color.rgb - vec3(0.6465960144996643)) * vec3(1.0/0.4326989948749542)) - "
                 "vec3(0.03758399933576584)) * vec3(1.0/0.7077625393867493)",
                 "lessThanEqual(vec3(0.030000999569892883), color.rgb)");
        break;
    default:
        qv_assert(power_exponent(trc) > 0);
        gl_sc_addf(sc, "color.rgb = pow(color.rgb, vec3(%.1f));\n", power_exponent(trc));
        break;
    }
}

void delinearize_curve(struct gl_shader_cache *sc, enum qv_csp_trc trc)
{
    switch (trc) {
    case QV_CSP_TRC_SRGB:
        emit_mix(sc, "color.rgb * vec3(12.92)", "vec3(1.055) * pow(color.rgb, vec3(1.0/2.4)) - vec3(0.055)",
                 "lessThanEqual(vec3(0.0031308), color.rgb)");
        break;
    case QV_CSP_TRC_PRO_PHOTO:
        emit_mix(sc, "color.rgb * vec3(16.0)", "pow(color.rgb, vec3(1.0/1.8))",
                 "lessThanEqual(vec3(0.001953), color.rgb)");
        break;
    case QV_CSP_TRC_ST428:
        gl_sc_add(sc, "color.rgb = pow(color.rgb * vec3(48.0/52.37), vec3(1.0/2.6));\n");
        break;
    case QV_CSP_TRC_PQ:
        gl_sc_addf(sc, "color.rgb *= vec3(1.0/%f);\n", kPqScale);
        gl_sc_addf(sc, "color.rgb = pow(color.rgb, vec3(%f));\n", 0.1593017578125);
        gl_sc_addf(sc, "color.rgb = (vec3(%f) + vec3(%f) * color.rgb) \n"
                       "             / (vec3(1.0) + vec3(%f) * color.rgb);\n",
                   0.8359375, 18.8515625, 18.6875);
        gl_sc_addf(sc, "color.rgb = pow(color.rgb, vec3(%f));\n", 78.84375);
        break;
    case QV_CSP_TRC_HLG:
        gl_sc_addf(sc, "color.rgb *= vec3(%f);\n", kHlgWhite);
        emit_mix(sc, "vec3(0.5) * sqrt(color.rgb)",
                 "vec3(0.1788327693939209) * log(color.rgb - vec3(0.2846689224243164)) + vec3(0.5599107146263123)",
                 "lessThan(vec3(1.0), color.rgb)");
        break;
    case QV_CSP_TRC_V_LOG:
        emit_mix(sc, "vec3(5.6) * color.rgb + vec3(0.125)",
                 "vec3(0.10488819633689211) * log(color.rgb + vec3(0.008729999884963036)) + "
                 "vec3(0.5982059836387634)",
                 "lessThanEqual(vec3(0.01), color.rgb)");
        break;
    case QV_CSP_TRC_S_LOG1:
        gl_sc_addf(sc, "color.rgb = vec3(%f) * log(color.rgb + vec3(%f)) + vec3(%f);\n", 0.18791878579927604,
                   0.03758399933576584, 0.6465960144996643);
        break;
    case QV_CSP_TRC_S_LOG2:
        emit_mix(sc, "vec3(3.5388131141662598) * color.rgb + vec3(0.030000999569892883)",
                 "vec3(0.18791878579927604) * log(vec3(0.7077625393867493) * color.rgb + "
                 "vec3(0.03758399933576584)) + vec3(0.6465960144996643)",
                 "lessThanEqual(vec3(0.0), color.rgb)");
        break;
    default:
        qv_assert(power_exponent(trc) > 0);
        gl_sc_addf(sc, "color.rgb = pow(color.rgb, vec3(1.0/%.1f));\n", power_exponent(trc));
        break;
    }
}

// HLG's system gamma and signal scale for a display of `peak` (relative to
// reference white).
struct hlg_ootf {
    float gamma;
    double scale;
};

struct hlg_ootf hlg_ootf_for(float peak)
{
    float gamma = 1.2f + 0.42f * log10f(peak * QV_SDR_WHITE / 1000.0f);
    gamma = gamma < 1.0f ? 1.0f : gamma;
    double hlg_peak = qv_pl_transfer_nominal_peak(QV_CSP_TRC_HLG);
    return {.gamma = gamma, .scale = peak / pow(hlg_peak, gamma)};
}

void pass_ootf(struct gl_shader_cache *sc, enum qv_csp_light light, float peak)
{
    gl_sc_add(sc, "// apply ootf\n");
    switch (light) {
    case QV_CSP_LIGHT_SCENE_HLG: {
        struct hlg_ootf o = hlg_ootf_for(peak);
        gl_sc_addf(sc, "color.rgb *= vec3(%f * pow(dot(src_luma, color.rgb), %f));\n", o.scale, o.gamma - 1);
        break;
    }
    case QV_CSP_LIGHT_SCENE_709_1886:
        emit_mix(sc, "color.rgb * vec3(4.5)", "vec3(1.0993) * pow(color.rgb, vec3(0.45)) - vec3(0.0993)",
                 "lessThan(vec3(0.0181), color.rgb)");
        gl_sc_add(sc, "color.rgb = pow(color.rgb, vec3(2.4));\n");
        break;
    case QV_CSP_LIGHT_SCENE_1_2: gl_sc_add(sc, "color.rgb = pow(color.rgb, vec3(1.2));\n"); break;
    default: qv_assert(false);
    }
}

void pass_inverse_ootf(struct gl_shader_cache *sc, enum qv_csp_light light, float peak)
{
    gl_sc_add(sc, "// apply inverse ootf\n");
    switch (light) {
    case QV_CSP_LIGHT_SCENE_HLG: {
        struct hlg_ootf o = hlg_ootf_for(peak);
        gl_sc_addf(sc, "color.rgb *= vec3(1.0/%f);\n", o.scale);
        gl_sc_addf(sc, "color.rgb /= vec3(max(1e-6, pow(dot(src_luma, color.rgb), %f)));\n",
                   (o.gamma - 1) / o.gamma);
        break;
    }
    case QV_CSP_LIGHT_SCENE_709_1886:
        gl_sc_add(sc, "color.rgb = pow(color.rgb, vec3(1.0/2.4));\n");
        emit_mix(sc, "color.rgb * vec3(1.0/4.5)", "pow((color.rgb + vec3(0.0993)) * vec3(1.0/1.0993), vec3(1.0/0.45))",
                 "lessThan(vec3(0.08145), color.rgb)");
        break;
    case QV_CSP_LIGHT_SCENE_1_2: gl_sc_add(sc, "color.rgb = pow(color.rgb, vec3(1.0/1.2));\n"); break;
    default: qv_assert(false);
    }
}

// The luminance row of a primaries' RGB to XYZ matrix as a uniform.
void luma_uniform(struct gl_shader_cache *sc, const char *name, enum qv_csp_prim prim)
{
    struct pl_matrix3x3 m = pl_get_rgb2xyz_matrix(qv_pl_raw_primaries_get(prim));
    gl_sc_uniform_vec3(sc, name, m.m[1]);
}

void pass_gamut(struct gl_shader_cache *sc, const struct qv_color_space *src, const struct qv_color_space *dst,
                int gamut_mode)
{
    struct pl_matrix3x3 m = pl_get_color_mapping_matrix(qv_pl_raw_primaries_get(src->primaries),
                                                        qv_pl_raw_primaries_get(dst->primaries),
                                                        PL_INTENT_RELATIVE_COLORIMETRIC);
    gl_sc_uniform_mat3(sc, "cms_matrix", true, &m.m[0][0]);
    gl_sc_add(sc, "color.rgb = cms_matrix * color.rgb;\n");
    if (gamut_mode != GAMUT_AUTO && gamut_mode != GAMUT_DESATURATE)
        return;
    gl_sc_add(sc, "float cmin = min(min(color.r, color.g), color.b);\n");
    gl_sc_add(sc, "if (cmin < 0.0) { float luma = dot(dst_luma, color.rgb); float coeff = cmin / (cmin - luma); "
                  "color.rgb = mix(color.rgb, vec3(luma), coeff); }\n");
    gl_sc_addf(sc, "float cmax = 1.0/%f * max(max(color.r, color.g), color.b);\n",
               dst->hdr.max_luma / QV_SDR_WHITE);
    gl_sc_add(sc, "if (cmax > 1.0) color.rgb /= cmax;\n");
}

}  // namespace

float color_space_peak(const struct qv_color_space *csp)
{
    return csp->hdr.max_luma > 0 ? csp->hdr.max_luma : qv_pl_transfer_nominal_peak(csp->transfer) * QV_SDR_WHITE;
}

void pass_linearize(struct gl_shader_cache *sc, enum qv_csp_trc trc)
{
    if (trc == QV_CSP_TRC_LINEAR)
        return;
    qv_assert(trc > QV_CSP_TRC_AUTO && trc < QV_CSP_TRC_COUNT);
    gl_sc_add(sc, "// linearize\n");
    gl_sc_add(sc, "color.rgb = clamp(color.rgb, 0.0, 1.0);\n");
    linearize_curve(sc, trc);
    gl_sc_addf(sc, "color.rgb *= vec3(1.0/%f);\n", qv_pl_transfer_nominal_peak(trc));
}

void pass_delinearize(struct gl_shader_cache *sc, enum qv_csp_trc trc)
{
    if (trc == QV_CSP_TRC_LINEAR)
        return;
    qv_assert(trc > QV_CSP_TRC_AUTO && trc < QV_CSP_TRC_COUNT);
    gl_sc_add(sc, "// delinearize\n");
    gl_sc_add(sc, "color.rgb = clamp(color.rgb, 0.0, 1.0);\n");
    gl_sc_addf(sc, "color.rgb *= vec3(%f);\n", qv_pl_transfer_nominal_peak(trc));
    delinearize_curve(sc, trc);
}

void pass_color_map(struct gl_shader_cache *sc, bool is_linear, struct qv_color_space src, struct qv_color_space dst,
                    enum qv_csp_light src_light, enum qv_csp_light dst_light, const struct gl_video_opts *opts)
{
    gl_sc_add(sc, "// color mapping\n");
    src.hdr.max_luma = color_space_peak(&src);
    dst.hdr.max_luma = color_space_peak(&dst);
    luma_uniform(sc, "src_luma", src.primaries);
    luma_uniform(sc, "dst_luma", dst.primaries);
    bool need_ootf = src_light != dst_light ||
                     (src_light == QV_CSP_LIGHT_SCENE_HLG && src.hdr.max_luma != dst.hdr.max_luma);
    bool need_linear = src.transfer != dst.transfer || src.primaries != dst.primaries ||
                       src.hdr.max_luma != dst.hdr.max_luma || need_ootf;
    if (need_linear && !is_linear) {
        pass_linearize(sc, src.transfer);
        is_linear = true;
    }
    gl_sc_addf(sc, "color.rgb *= vec3(%f);\n", qv_pl_transfer_nominal_peak(src.transfer));
    if (need_ootf && src_light != QV_CSP_LIGHT_DISPLAY)
        pass_ootf(sc, src_light, src.hdr.max_luma / QV_SDR_WHITE);
    if (src.hdr.max_luma > dst.hdr.max_luma)
        pass_tone_map(sc, src.hdr.max_luma / QV_SDR_WHITE, dst.hdr.max_luma / QV_SDR_WHITE, opts);
    if (src.primaries != dst.primaries)
        pass_gamut(sc, &src, &dst, opts->gamut_mode);
    if (need_ootf && dst_light != QV_CSP_LIGHT_DISPLAY)
        pass_inverse_ootf(sc, dst_light, dst.hdr.max_luma / QV_SDR_WHITE);
    double range = qv_color_transfer_is_hdr(dst.transfer) ? qv_pl_transfer_nominal_peak(dst.transfer)
                                                           : dst.hdr.max_luma / QV_SDR_WHITE;
    gl_sc_addf(sc, "color.rgb *= vec3(%f);\n", 1.0 / range);
    if (opts->gamut_mode == GAMUT_WARN) {
        gl_sc_add(sc, "if (any(greaterThan(color.rgb, vec3(1.005))) || any(lessThan(color.rgb, vec3(-0.005))))\n");
        gl_sc_add(sc, "color.rgb = vec3(1.0) - color.rgb;\n");
    }
    if (is_linear)
        pass_delinearize(sc, dst.transfer);
}
