// The GPU abstraction's wrappers, format lookups and pass-parameter copies.
#include "video/out/gpu/ra.h"

#include <string.h>

#include "misc/qv_assert.h"
#include "ta/ta.h"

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

const struct ra_format *ra_find_float16_format(struct ra *ra, int n_components)
{
    for (int i = 0; n_components > 0 && i < ra->num_formats; i++) {
        const struct ra_format *fmt = ra->formats[i];
        if (fmt->ctype == RA_CTYPE_FLOAT && fmt->num_components == n_components &&
            fmt->pixel_size == 4 * n_components && fmt->component_depth[0] >= 16 && fmt->linear_filter &&
            is_regular(fmt))
            return fmt;
    }
    return nullptr;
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
