// The colour passes in the form this renderer uses until full colour
// management joins it: the simple power and sRGB curves, and a mapping that
// is the identity between like colour spaces (it only undoes linear light and
// changes the transfer curve; primaries and HDR are passed through).
#include "video/out/gpu/video_private.h"

// The exponent of a pure power curve, or 0 for the curves handled otherwise.
static float power_gamma(enum qv_csp_trc trc)
{
    switch (trc) {
    case QV_CSP_TRC_BT_1886: return 2.4f;
    case QV_CSP_TRC_GAMMA18: return 1.8f;
    case QV_CSP_TRC_GAMMA20: return 2.0f;
    case QV_CSP_TRC_GAMMA22: return 2.2f;
    case QV_CSP_TRC_GAMMA24: return 2.4f;
    case QV_CSP_TRC_GAMMA26: return 2.6f;
    case QV_CSP_TRC_GAMMA28: return 2.8f;
    case QV_CSP_TRC_PRO_PHOTO: return 1.8f;
    default: return 0.0f;
    }
}

void pass_linearize(struct gl_shader_cache *sc, enum qv_csp_trc trc)
{
    if (trc == QV_CSP_TRC_LINEAR)
        return;
    gl_sc_add(sc, "// linearize\n");
    gl_sc_add(sc, "color.rgb = clamp(color.rgb, 0.0, 1.0);\n");
    if (trc == QV_CSP_TRC_SRGB) {
        gl_sc_addf(sc, "color.rgb = mix(color.rgb * vec3(1.0/12.92),\n"
                       "                pow((color.rgb + vec3(0.055))/vec3(1.055), vec3(2.4)),\n"
                       "                %s(lessThan(vec3(0.04045), color.rgb)));\n",
                   gl_sc_bvec(sc, 3));
        return;
    }
    float g = power_gamma(trc);
    gl_sc_addf(sc, "color.rgb = pow(color.rgb, vec3(%f));\n", g > 0 ? g : 2.4f);
}

void pass_delinearize(struct gl_shader_cache *sc, enum qv_csp_trc trc)
{
    if (trc == QV_CSP_TRC_LINEAR)
        return;
    gl_sc_add(sc, "// delinearize\n");
    gl_sc_add(sc, "color.rgb = clamp(color.rgb, 0.0, 1.0);\n");
    if (trc == QV_CSP_TRC_SRGB) {
        gl_sc_addf(sc, "color.rgb = mix(color.rgb * vec3(12.92),\n"
                       "                vec3(1.055) * pow(color.rgb, vec3(1.0/2.4)) - vec3(0.055),\n"
                       "                %s(lessThanEqual(vec3(0.0031308), color.rgb)));\n",
                   gl_sc_bvec(sc, 3));
        return;
    }
    float g = power_gamma(trc);
    gl_sc_addf(sc, "color.rgb = pow(color.rgb, vec3(1.0/%f));\n", g > 0 ? g : 2.4f);
}

void pass_colormanage(struct gl_video *p, struct qv_color_space src, enum qv_csp_light src_light,
                      const struct qv_color_space *fbo_csp, int flags, bool osd)
{
    (void)src_light;
    (void)flags;
    struct qv_color_space dst = fbo_csp ? *fbo_csp : qv_color_space{};
    qv_color_space_merge(&dst, &src);
    if (!osd) {
        p->target_params.color = dst;
    }
    bool linear = p->use_linear && !osd;
    if (!linear && src.transfer == dst.transfer)
        return;
    if (!linear)
        pass_linearize(p->sc, src.transfer);
    pass_delinearize(p->sc, dst.transfer);
    if (!osd)
        p->use_linear = false;
}
