// The GPU abstraction's wrappers, format lookups and pass-parameter copies.
#include "video/out/gpu/ra.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "common/msg.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/img_format.h"

struct ra_tex *ra_tex_create(struct ra *ra, const struct ra_tex_params *params)
{
    switch (params->dimensions) {
    case 1: qv_assert(params->h == 1 && params->d == 1); break;
    case 2: qv_assert(params->d == 1); break;
    case 3: break;
    default: qv_assert(!"texture dimensions must be 1 to 3");
    }
    return ra->fns->tex_create(ra, params);
}

void ra_tex_free(struct ra *ra, struct ra_tex **tex)
{
    if (*tex)
        ra->fns->tex_destroy(ra, *tex);
    *tex = nullptr;
}

struct ra_buf *ra_buf_create(struct ra *ra, const struct ra_buf_params *params)
{
    return ra->fns->buf_create(ra, params);
}

void ra_buf_free(struct ra *ra, struct ra_buf **buf)
{
    if (*buf)
        ra->fns->buf_destroy(ra, *buf);
    *buf = nullptr;
}

void ra_free(struct ra **ra)
{
    if (*ra)
        (*ra)->fns->destroy(*ra);
    ta_free(*ra);
    *ra = nullptr;
}

void ra_add_native_resource(struct ra *ra, const char *name, void *data)
{
    struct ra_native_resource r = {name, data};
    QV_TARRAY_APPEND(ra, ra->native_resources, ra->num_native_resources, r);
}

void *ra_get_native_resource(struct ra *ra, const char *name)
{
    for (int n = 0; n < ra->num_native_resources; n++) {
        if (strcmp(ra->native_resources[n].name, name) == 0)
            return ra->native_resources[n].data;
    }
    return nullptr;
}

size_t ra_vartype_size(enum ra_vartype type)
{
    switch (type) {
    case RA_VARTYPE_INT:
    case RA_VARTYPE_FLOAT: return 4;
    case RA_VARTYPE_BYTE_UNORM: return 1;
    default: return 0;
    }
}

struct ra_layout ra_renderpass_input_layout(struct ra_renderpass_input *input)
{
    size_t el_size = ra_vartype_size(input->type);
    if (!el_size)
        return ra_layout{};
    size_t stride = el_size * input->dim_v;
    return ra_layout{.align = 1, .stride = stride, .size = stride * input->dim_m};
}

static struct ra_renderpass_input *dup_inputs(void *ta_parent, const struct ra_renderpass_input *inputs, int n)
{
    if (!n)
        return nullptr;
    auto *copy = static_cast<struct ra_renderpass_input *>(ta_xmemdup(ta_parent, inputs, sizeof(inputs[0]) * n));
    for (int i = 0; i < n; i++)
        copy[i].name = ta_xstrdup(copy, inputs[i].name);
    return copy;
}

struct ra_renderpass_params *ra_renderpass_params_copy(void *ta_parent, const struct ra_renderpass_params *params)
{
    auto *r = ta_xnew(ta_parent, struct ra_renderpass_params);
    *r = *params;
    r->inputs = dup_inputs(r, params->inputs, params->num_inputs);
    r->vertex_attribs = dup_inputs(r, params->vertex_attribs, params->num_vertex_attribs);
    r->cached_program = bstrdup(r, params->cached_program);
    r->vertex_shader = ta_xstrdup(r, params->vertex_shader);
    r->frag_shader = ta_xstrdup(r, params->frag_shader);
    r->compute_shader = ta_xstrdup(r, params->compute_shader);
    return r;
}

namespace {

struct glsl_fmt {
    enum ra_ctype ctype;
    int num_components;
    int component_depth[4];
    const char *glsl_format;
};

const struct glsl_fmt ra_glsl_fmts[] = {
    {RA_CTYPE_FLOAT, 1, {16}, "r16f"},
    {RA_CTYPE_FLOAT, 1, {32}, "r32f"},
    {RA_CTYPE_FLOAT, 2, {16, 16}, "rg16f"},
    {RA_CTYPE_FLOAT, 2, {32, 32}, "rg32f"},
    {RA_CTYPE_FLOAT, 4, {16, 16, 16, 16}, "rgba16f"},
    {RA_CTYPE_FLOAT, 4, {32, 32, 32, 32}, "rgba32f"},
    {RA_CTYPE_FLOAT, 3, {11, 11, 10}, "r11f_g11f_b10f"},
    {RA_CTYPE_UNORM, 1, {8}, "r8"},
    {RA_CTYPE_UNORM, 1, {16}, "r16"},
    {RA_CTYPE_UNORM, 2, {8, 8}, "rg8"},
    {RA_CTYPE_UNORM, 2, {16, 16}, "rg16"},
    {RA_CTYPE_UNORM, 4, {8, 8, 8, 8}, "rgba8"},
    {RA_CTYPE_UNORM, 4, {16, 16, 16, 16}, "rgba16"},
    {RA_CTYPE_UNORM, 4, {10, 10, 10, 2}, "rgb10_a2"},
    {RA_CTYPE_UINT, 1, {8}, "r8ui"},
    {RA_CTYPE_UINT, 1, {16}, "r16ui"},
    {RA_CTYPE_UINT, 1, {32}, "r32ui"},
    {RA_CTYPE_UINT, 2, {8, 8}, "rg8ui"},
    {RA_CTYPE_UINT, 2, {16, 16}, "rg16ui"},
    {RA_CTYPE_UINT, 2, {32, 32}, "rg32ui"},
    {RA_CTYPE_UINT, 4, {8, 8, 8, 8}, "rgba8ui"},
    {RA_CTYPE_UINT, 4, {16, 16, 16, 16}, "rgba16ui"},
    {RA_CTYPE_UINT, 4, {32, 32, 32, 32}, "rgba32ui"},
    {RA_CTYPE_UINT, 4, {10, 10, 10, 2}, "rgb10_a2ui"},
};

bool is_regular(const struct ra_format *fmt)
{
    if (!fmt->pixel_size || !fmt->num_components || !fmt->ordered)
        return false;
    for (int n = 1; n < fmt->num_components; n++) {
        if (fmt->component_size[n] != fmt->component_size[0] || fmt->component_depth[n] != fmt->component_depth[0])
            return false;
    }
    return fmt->component_size[0] * fmt->num_components == fmt->pixel_size * 8;
}

const struct ra_format *find_type(struct ra *ra, enum ra_ctype ctype, int bytes, int n, bool need_filter)
{
    for (int i = 0; i < ra->num_formats; i++) {
        const struct ra_format *fmt = ra->formats[i];
        if (fmt->ctype == ctype && fmt->num_components == n && fmt->pixel_size == bytes * n &&
            fmt->component_depth[0] == bytes * 8 && (!need_filter || fmt->linear_filter) && is_regular(fmt))
            return fmt;
    }
    return nullptr;
}

}  // namespace

const char *ra_fmt_glsl_format(const struct ra_format *fmt)
{
    for (const glsl_fmt &g : ra_glsl_fmts) {
        if (fmt->ctype != g.ctype || fmt->num_components != g.num_components)
            continue;
        bool same = true;
        for (int n = 0; n < g.num_components; n++)
            same &= fmt->component_depth[n] == g.component_depth[n];
        if (same)
            return g.glsl_format;
    }
    return nullptr;
}

const struct ra_format *ra_find_unorm_format(struct ra *ra, int bytes_per_component, int n_components)
{
    return find_type(ra, RA_CTYPE_UNORM, bytes_per_component, n_components, true);
}

const struct ra_format *ra_find_uint_format(struct ra *ra, int bytes_per_component, int n_components)
{
    return find_type(ra, RA_CTYPE_UINT, bytes_per_component, n_components, false);
}

// A filterable float format of `bytes` per component whose depth is at least 16.
static const struct ra_format *find_float_format(struct ra *ra, int bytes, int n_components)
{
    for (int i = 0; n_components > 0 && i < ra->num_formats; i++) {
        const struct ra_format *fmt = ra->formats[i];
        if (fmt->ctype == RA_CTYPE_FLOAT && fmt->num_components == n_components &&
            fmt->pixel_size == bytes * n_components && fmt->component_depth[0] >= 16 && fmt->linear_filter &&
            is_regular(fmt))
            return fmt;
    }
    return nullptr;
}

const struct ra_format *ra_find_float16_format(struct ra *ra, int n_components)
{
    return find_float_format(ra, 4, n_components);
}

const struct ra_format *ra_find_named_format(struct ra *ra, const char *name)
{
    for (int i = 0; i < ra->num_formats; i++) {
        if (strcmp(ra->formats[i]->name, name) == 0)
            return ra->formats[i];
    }
    return nullptr;
}

const char *ra_ctype_name(enum ra_ctype type)
{
    static const char *const names[] = {"unorm", "uint ", "float"};
    return type >= 1 && type <= 3 ? names[type - 1] : "unknown";
}

static bool get_regular_desc(struct ra *ra, int imgfmt, struct ra_imgfmt_desc *out)
{
    struct qv_regular_imgfmt regfmt = {};
    if (!qv_get_regular_imgfmt(&regfmt, imgfmt))
        return false;
    struct ra_imgfmt_desc res = {};
    res.num_planes = regfmt.num_planes;
    res.component_bits = regfmt.component_size * 8;
    res.component_pad = regfmt.component_pad;
    enum ra_ctype ctype = RA_CTYPE_UNKNOWN;
    for (int n = 0; n < regfmt.num_planes; n++) {
        const struct qv_regular_imgfmt_plane *plane = &regfmt.planes[n];
        const struct ra_format *fmt = nullptr;
        switch (regfmt.component_type) {
        case QV_COMPONENT_TYPE_UINT:
            fmt = ra_find_unorm_format(ra, regfmt.component_size, plane->num_components);
            if (!fmt)
                fmt = ra_find_uint_format(ra, regfmt.component_size, plane->num_components);
            break;
        case QV_COMPONENT_TYPE_FLOAT:
            fmt = find_float_format(ra, regfmt.component_size, plane->num_components);
            break;
        default:
            return false;
        }
        if (!fmt)
            return false;
        for (int i = 0; i < plane->num_components && i < 4; i++)
            res.components[n][i] = plane->components[i];
        res.planes[n] = fmt;
        if (res.component_bits > fmt->component_depth[0] && res.component_pad < 0)
            return false;
        if (ctype != RA_CTYPE_UNKNOWN && ctype != fmt->ctype)
            return false;
        ctype = fmt->ctype;
    }
    res.chroma_w = 1 << regfmt.chroma_xs;
    res.chroma_h = 1 << regfmt.chroma_ys;
    res.component_type = ctype;
    *out = res;
    return true;
}

bool ra_get_imgfmt_desc(struct ra *ra, int imgfmt, struct ra_imgfmt_desc *out)
{
    if (get_regular_desc(ra, imgfmt, out))
        return true;
    for (int n = 0; imgfmt && n < ra->num_formats; n++) {
        if (ra->formats[n]->special_imgfmt == imgfmt) {
            *out = *ra->formats[n]->special_imgfmt_desc;
            return true;
        }
    }
    return false;
}

// Appends to an 80-byte text buffer, cutting what does not fit.
static void buf_append(char *buf, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void buf_append(char *buf, const char *format, ...)
{
    size_t len = strlen(buf);
    if (len + 1 >= 80)
        return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf + len, 80 - len, format, ap);
    va_end(ap);
}

void ra_dump_tex_formats(struct ra *ra, int msgl)
{
    if (!qv_msg_test(ra->log, msgl))
        return;
    qv_msg(ra->log, msgl, "Texture formats:\n");
    qv_msg(ra->log, msgl, "  NAME       COMP*TYPE SIZE           DEPTH PER COMP.\n");
    for (int n = 0; n < ra->num_formats; n++) {
        const struct ra_format *fmt = ra->formats[n];
        char sizes[80] = "";
        for (int i = 0; i < fmt->num_components; i++) {
            buf_append(sizes, "%s%d", i ? " " : "", fmt->component_size[i]);
            if (fmt->component_size[i] != fmt->component_depth[i])
                buf_append(sizes, "/%d", fmt->component_depth[i]);
        }
        qv_msg(ra->log, msgl, "  %-10s %d*%s %3dB %s %s %s %s {%s}\n", fmt->name, fmt->num_components,
               ra_ctype_name(fmt->ctype), fmt->pixel_size, fmt->luminance_alpha ? "LA" : "  ",
               fmt->linear_filter ? "LF" : "  ", fmt->renderable ? "CR" : "  ", fmt->storable ? "ST" : "  ", sizes);
    }
    qv_msg(ra->log, msgl, " LA = LUMINANCE_ALPHA hack format\n");
    qv_msg(ra->log, msgl, " LF = linear filterable\n");
    qv_msg(ra->log, msgl, " CR = can be used for render targets\n");
    qv_msg(ra->log, msgl, " ST = can be used for storable images\n");
}

void ra_dump_imgfmt_desc(struct ra *ra, const struct ra_imgfmt_desc *desc, int msgl)
{
    char pl[80] = "";
    char pf[80] = "";
    for (int n = 0; n < desc->num_planes; n++) {
        if (n > 0) {
            buf_append(pl, "/");
            buf_append(pf, "/");
        }
        char t[5] = {0};
        for (int i = 0; i < 4; i++)
            t[i] = "_rgba"[desc->components[n][i]];
        for (int i = 3; i > 0 && t[i] == '_'; i--)
            t[i] = '\0';
        buf_append(pl, "%s", t);
        buf_append(pf, "%s", desc->planes[n]->name);
    }
    qv_msg(ra->log, msgl, "%d planes %dx%d %d/%d [%s] (%s) [%s]\n", desc->num_planes, desc->chroma_w, desc->chroma_h,
           desc->component_bits, desc->component_pad, pf, pl, ra_ctype_name(desc->component_type));
}

void ra_dump_img_formats(struct ra *ra, int msgl)
{
    if (!qv_msg_test(ra->log, msgl))
        return;
    qv_msg(ra->log, msgl, "Image formats:\n");
    for (int imgfmt = 1000; imgfmt <= 1556; imgfmt++) {
        char name[16];
        const char *s = qv_imgfmt_to_name_buf(name, sizeof(name), imgfmt);
        if (strcmp(s, "unknown") == 0)
            continue;
        qv_msg(ra->log, msgl, "  %s", s);
        struct ra_imgfmt_desc desc = {};
        if (ra_get_imgfmt_desc(ra, imgfmt, &desc)) {
            qv_msg(ra->log, msgl, " => ");
            ra_dump_imgfmt_desc(ra, &desc, msgl);
        } else {
            qv_msg(ra->log, msgl, "\n");
        }
    }
}
