// Source planes as pass images (layout, multiplier, orientation, chroma
// siting) and the conversion of the merged planes to RGB.
#include <math.h>

#include "misc/qv_assert.h"
#include "video/csputils_pl.h"
#include "video/image.h"
#include "video/out/gpu/video_private.h"

struct gl_transform plane_transform(int w, int h, int rotate, bool flip)
{
    int a = rotate % 90 ? 0 : (rotate / 90) % 4;
    if (a < 0)
        a += 4;
    static const int sin90[4] = {0, 1, 0, -1};
    static const int cos90[4] = {1, 0, -1, 0};
    struct gl_transform t = {{{(float)cos90[a], (float)sin90[a]}, {(float)-sin90[a], (float)cos90[a]}}, {0, 0}};
    if (t.m[0][0] + t.m[0][1] < 0)
        t.t[0] = w;
    if (t.m[1][0] + t.m[1][1] < 0)
        t.t[1] = h;
    if (flip) {
        struct gl_transform mirror = {{{1, 0}, {0, -1}}, {0, (float)h}};
        gl_transform_trans(mirror, &t);
    }
    return t;
}

static enum plane_type merge_plane_types(enum plane_type a, enum plane_type b)
{
    if (a == PLANE_NONE)
        return b;
    if (b == PLANE_RGB || b == PLANE_LUMA || b == PLANE_XYZ)
        return b;
    if (a == PLANE_ALPHA && b != PLANE_NONE)
        return b;
    return a;
}

static enum plane_type component_class(qv_csp sys, int code)
{
    if (code == 0)
        return PLANE_NONE;
    if (code == 4)
        return PLANE_ALPHA;
    if (sys == QV_CSP_RGB)
        return PLANE_RGB;
    if (sys == QV_CSP_XYZ)
        return PLANE_XYZ;
    return code == 1 ? PLANE_LUMA : PLANE_CHROMA;
}

static int round_up_to(int v, int m)
{
    return (v + m - 1) / m * m;
}

// The chroma plane's offset: siting, rotation and a size not divisible by
// the subsampling.
static struct gl_transform chroma_offset(struct gl_video *p, struct gl_transform chroma, bool flipped)
{
    const struct qv_image_params *ip = &p->image_params;
    int rot = (360 - ip->rotate) % 360;
    struct gl_transform r = plane_transform(0, 0, rot, flipped);
    struct gl_transform tr = chroma;
    gl_transform_vec(r, &tr.t[0], &tr.t[1]);
    float ls_w = 1.0f / p->ra_format.chroma_w, ls_h = 1.0f / p->ra_format.chroma_h;
    float dx = (round_up_to(ip->w, p->ra_format.chroma_w) - ip->w) * ls_w;
    float dy = (round_up_to(ip->h, p->ra_format.chroma_h) - ip->h) * ls_h;
    // A display axis that runs against a source axis starts at the rounded
    // up end of that axis.
    if (r.m[0][0] < 0)
        tr.t[0] += dx;
    if (r.m[0][1] < 0)
        tr.t[0] += dy;
    if (r.m[1][0] < 0)
        tr.t[1] += dx;
    if (r.m[1][1] < 0)
        tr.t[1] += dy;
    return tr;
}

static struct gl_transform chroma_transform(struct gl_video *p)
{
    float ls_w = 1.0f / p->ra_format.chroma_w, ls_h = 1.0f / p->ra_format.chroma_h;
    struct gl_transform chroma = {{{ls_w, 0.0}, {0.0, ls_h}}, {0, 0}};
    if (p->image_params.chroma_location != QV_CHROMA_CENTER) {
        float cx, cy;
        pl_chroma_location_offset(qv_chroma_location_to_pl(p->image_params.chroma_location), &cx, &cy);
        chroma.t[0] = ls_w < 1 ? -cx * ls_w : 0;
        chroma.t[1] = ls_h < 1 ? -cy * ls_h : 0;
    }
    return chroma;
}

void pass_get_images(struct gl_video *p, struct video_image *vimg, struct pass_image img[4],
                     struct gl_transform off[4])
{
    qv_assert(vimg->mpi);
    const struct ra_imgfmt_desc *fmt = &p->ra_format;
    struct gl_transform chroma = chroma_transform(p);
    qv_csp sys = p->image_params.repr.sys;
    for (int n = 0; n < 4; n++) {
        img[n] = pass_image{};
        off[n] = gl_transform{{{1, 0}, {0, 1}}, {0, 0}};
    }
    for (int n = 0; n < p->plane_count; n++) {
        struct plane_texture *t = &vimg->planes[n];
        enum plane_type type = PLANE_NONE;
        int padding = 4, components = 0;
        for (int i = 0; i < 4; i++) {
            int code = fmt->components[n][i];
            type = merge_plane_types(type, component_class(sys, code));
            if (code) {
                padding = padding < i ? padding : i;
                components++;
            }
        }
        double msb_bits = fmt->component_bits + (fmt->component_pad < 0 ? fmt->component_pad : 0);
        double mul = fmt->component_type == RA_CTYPE_FLOAT
                         ? 1.0
                         : 1.0 / qv_get_csp_mul(type == PLANE_ALPHA ? QV_CSP_RGB : sys, (int)msb_bits,
                                                fmt->component_bits);
        img[n] = pass_image{.type = type, .components = components, .multiplier = (float)mul, .tex = t->tex,
                            .w = t->w, .h = t->h,
                            .transform = plane_transform(t->w, t->h, p->image_params.rotate, t->flipped),
                            .padding = padding};
        if (p->image_params.rotate % 180 == 90) {
            img[n].w = t->h;
            img[n].h = t->w;
        }
        if (type == PLANE_CHROMA)
            off[n] = chroma_offset(p, chroma, t->flipped);
    }
}

// BT.2020 constant luminance: Cb and Cr scaled back by the sign-dependent
// factors of the recommendation give B' and R'; the linear G follows from
// the linear luminance, R and B; the result is encoded again.
static void pass_bt2020_cl(struct gl_video *p)
{
    struct gl_shader_cache *sc = p->sc;
    const char *bvec2 = gl_sc_bvec(sc, 2), *bvec3 = gl_sc_bvec(sc, 3);
    gl_sc_addf(sc, "// constant luminance conversion \n"
                   "color.br = color.br * mix(vec2(1.5816, 0.9936),\n"
                   "                          vec2(1.9404, 1.7184),\n"
                   "                          %s(lessThanEqual(color.br, vec2(0))))\n"
                   "           + color.gg;\n",
               bvec2);
    gl_sc_addf(sc, "// BT.2020 inverse OETF\n"
                   "color.rgb = mix(color.rgb * vec3(1.0/4.5),\n"
                   "                pow((color.rgb + vec3(0.0993)) * vec3(1.0/1.0993), vec3(1.0/0.45)),\n"
                   "                %s(lessThanEqual(vec3(0.08145), color.rgb)));\n",
               bvec3);
    gl_sc_add(sc, "color.g = (color.g - 0.2627*color.r - 0.0593*color.b)*1.0/0.6780;\n");
    gl_sc_addf(sc, "// BT.2020 OETF\n"
                   "color.rgb = mix(color.rgb * vec3(4.5),\n"
                   "                vec3(1.0993) * pow(color.rgb, vec3(0.45)) - vec3(0.0993),\n"
                   "                %s(lessThanEqual(vec3(0.0181), color.rgb)));\n",
               bvec3);
}

void pass_convert_yuv(struct gl_video *p)
{
    struct gl_shader_cache *sc = p->sc;
    qv_csp_params cparams = qv_csp_params_neutral();
    cparams.gray = p->is_gray;
    cparams.is_float = p->ra_format.component_type == RA_CTYPE_FLOAT;
    qv_csp_set_image_params(&cparams, &p->image_params);
    qv_csp_equalizer_state_get(p->video_eq, &cparams);
    p->user_gamma = 1.0f / (cparams.gamma * p->opts.gamma);

    pass_describe(p, "color conversion");
    if (p->color_swizzle[0])
        gl_sc_addf(sc, "color = color.%s;\n", p->color_swizzle);
    bool xyz = p->image_params.repr.sys == QV_CSP_XYZ;
    if (xyz)
        pass_linearize(sc, p->image_params.color.transfer);

    // Range expansion already happened when the planes were read.
    cparams.input_bits = cparams.texture_bits = 0;
    pl_transform3x3 m = {};
    qv_get_csp_matrix(&cparams, &m);
    gl_sc_uniform_mat3(sc, "colormatrix", true, &m.mat.m[0][0]);
    gl_sc_uniform_vec3(sc, "colormatrix_c", m.c);
    gl_sc_add(sc, "color.rgb = mat3(colormatrix) * color.rgb + colormatrix_c;\n");

    if (xyz) {
        pass_delinearize(sc, p->image_params.color.transfer);
        // The XYZ matrix produces DCI-P3.
        p->image_params.repr.sys = QV_CSP_RGB;
        p->image_params.color.primaries = QV_CSP_PRIM_DCI_P3;
    } else if (p->image_params.repr.sys == QV_CSP_BT_2020_C) {
        pass_bt2020_cl(p);
    }

    p->components = 3;
    if (!p->has_alpha) {
        gl_sc_add(sc, "color.a = 1.0;\n");
    } else {
        p->components = 4;
        if (p->image_params.repr.alpha != QV_ALPHA_PREMUL)
            gl_sc_add(sc, "color = vec4(color.rgb * color.a, color.a);\n");
    }
}
