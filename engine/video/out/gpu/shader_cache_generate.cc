// The shader cache's generation of complete GLSL, its keyed lookup with the
// program-binary files, and the runs of the generated passes.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "misc/path_utils.h"
#include "misc/qv_assert.h"
#include "options/path.h"
#include "ta/ta.h"
#include "video/out/gpu/shader_cache_disk.h"
#include "video/out/gpu/shader_cache_private.h"

namespace {

const char *const uniform_type_names[] = {"global", "UBO", "PC"};

const char *vec_type(int dim_v)
{
    static const char *const types[] = {"float", "vec2", "vec3", "vec4"};
    qv_assert(dim_v >= 1 && dim_v <= 4);
    return types[dim_v - 1];
}

void add_prelude(struct gl_shader_cache *sc, bstr *dst, enum ra_renderpass_type type)
{
    int v = sc->ra->glsl_version, e = sc->ra->glsl_es ? v : 0;
    sc_appendf(dst, "#version %d%s\n", v, e >= 300 ? " es" : "");
    if (type == RA_RENDERPASS_TYPE_COMPUTE)
        sc_append(dst, "#extension GL_ARB_compute_shader : enable\n");
    for (int n = 0; n < sc->num_exts; n++)
        sc_appendf(dst, "#extension %s : enable\n", sc->exts[n]);
    if (e) {
        sc_append(dst, "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\n"
                       "precision mediump float;\n#endif\nprecision mediump sampler2D;\n");
        if (sc->ra->caps & RA_CAP_TEX_3D)
            sc_append(dst, "precision mediump sampler3D;\n");
    }
    if (v < 130)
        sc_append(dst, "#define tex1D texture1D\n#define tex3D texture3D\n#define texture texture2D\n");
    else
        sc_append(dst, "#define tex1D texture\n#define tex3D texture\n");
    sc_append(dst, "#define LUT_POS(x, lut_size) mix(0.5 / (lut_size), 1.0 - 0.5 / (lut_size), (x))\n");
}

void add_member(bstr *dst, const struct sc_uniform *u)
{
    sc_appendf(dst, "layout(offset=%zu) %s %s;\n", u->offset, u->glsl_type, u->input.name);
}

void add_uniforms(struct gl_shader_cache *sc, bstr *dst)
{
    struct ra *ra = sc->ra;
    if (sc->ubo_size) {
        sc_appendf(dst, "layout(std140, binding=%d) uniform UBO {\n", sc->ubo_binding);
        for (int n = 0; n < sc->num_uniforms; n++)
            if (sc->uniforms[n].type == SC_UNIFORM_TYPE_UBO)
                add_member(dst, &sc->uniforms[n]);
        sc_append(dst, "};\n");
    }
    if (sc->pushc_size) {
        sc_append(dst, "layout(std430, push_constant) uniform PushC {\n");
        for (int n = 0; n < sc->num_uniforms; n++)
            if (sc->uniforms[n].type == SC_UNIFORM_TYPE_PUSHC)
                add_member(dst, &sc->uniforms[n]);
        sc_append(dst, "};\n");
    }
    for (int n = 0; n < sc->num_uniforms; n++) {
        const struct sc_uniform *u = &sc->uniforms[n];
        if (u->type != SC_UNIFORM_TYPE_GLOBAL)
            continue;
        switch (u->input.type) {
        case RA_VARTYPE_INT:
        case RA_VARTYPE_FLOAT:
            qv_assert(ra->caps & RA_CAP_GLOBAL_UNIFORM);
            [[fallthrough]];
        case RA_VARTYPE_TEX:
            if (ra->glsl_vulkan)
                sc_appendf(dst, "layout(binding=%d) ", u->input.binding);
            sc_appendf(dst, "uniform %s %s;\n", u->glsl_type, u->input.name);
            break;
        case RA_VARTYPE_BUF_RO:
            sc_appendf(dst, "layout(std140, binding=%d) uniform %s { %s };\n", u->input.binding, u->input.name,
                       u->buffer_format);
            break;
        case RA_VARTYPE_BUF_RW:
            sc_appendf(dst, "layout(std430, binding=%d) restrict coherent buffer %s { %s };\n", u->input.binding,
                       u->input.name, u->buffer_format);
            break;
        case RA_VARTYPE_IMG_W: {
            const char *fmt = u->v.tex->params.format->glsl_format;
            if (ra->glsl_vulkan && fmt)
                sc_appendf(dst, "layout(binding=%d, %s) ", u->input.binding, fmt);
            else if (ra->glsl_vulkan)
                sc_appendf(dst, "layout(binding=%d) ", u->input.binding);
            else if (fmt)
                sc_appendf(dst, "layout(%s) ", fmt);
            sc_appendf(dst, "uniform restrict %s %s;\n", u->glsl_type, u->input.name);
            break;
        }
        default: break;
        }
    }
}

void add_raster_shaders(struct gl_shader_cache *sc, const struct ra_format *target_format,
                        const struct ra_renderpass_input *vao, int vao_len)
{
    bstr *prelude = &sc->tmp[0], *vert = &sc->tmp[1], *vert_body = &sc->tmp[2], *frag_in = &sc->tmp[3],
         *frag = &sc->tmp[4];
    bool v130 = sc->ra->glsl_version >= 130;
    const char *vert_in = v130 ? "in" : "attribute", *vert_out = v130 ? "out" : "varying";
    const char *frag_in_kw = v130 ? "in" : "varying";
    sc_append(vert, reinterpret_cast<char *>(prelude->start));
    for (int n = 0; n < vao_len; n++) {
        char loc[32] = "";
        if (sc->ra->glsl_vulkan)
            snprintf(loc, sizeof(loc), "layout(location=%d) ", n);
        const struct ra_renderpass_input *e = &vao[n];
        if (strcmp(e->name, "position") == 0) {
            qv_assert(e->type == RA_VARTYPE_FLOAT && e->dim_v == 2);
            sc_appendf(vert, "%s%s vec2 vertex_position;\n", loc, vert_in);
            sc_append(vert_body, "gl_Position = vec4(vertex_position, 1.0, 1.0);\n");
        } else {
            const char *t = vec_type(e->dim_v);
            sc_appendf(vert, "%s%s %s vertex_%s;\n", loc, vert_in, t, e->name);
            sc_appendf(vert, "%s%s %s %s;\n", loc, vert_out, t, e->name);
            sc_appendf(vert_body, "%s = vertex_%s;\n", e->name, e->name);
            sc_appendf(frag_in, "%s%s %s %s;\n", loc, frag_in_kw, t, e->name);
        }
    }
    sc_append(vert, "void main() {\n");
    sc_append(vert, reinterpret_cast<char *>(vert_body->start));
    sc_append(vert, "}\n");
    sc_append(frag, reinterpret_cast<char *>(prelude->start));
    if (v130)
        sc_appendf(frag, "%sout vec4 out_color;\n", sc->ra->glsl_vulkan ? "layout(location=0) " : "");
    sc_append(frag, reinterpret_cast<char *>(frag_in->start));
    add_uniforms(sc, frag);
    sc_append(frag, reinterpret_cast<char *>(sc->prelude_text.start));
    sc_append(frag, reinterpret_cast<char *>(sc->header_text.start));
    sc_append(frag, "void main() {\nvec4 color = vec4(0.0, 0.0, 0.0, 1.0);\n");
    sc_append(frag, reinterpret_cast<char *>(sc->text.start));
    sc_append(frag, v130 ? "out_color = color;\n}\n" : "gl_FragColor = color;\n}\n");
    qv_assert(target_format);
    sc->params.target_format = target_format;
    sc->params.vertex_shader = reinterpret_cast<char *>(vert->start);
    sc->params.frag_shader = reinterpret_cast<char *>(frag->start);
}

void add_compute_shader(struct gl_shader_cache *sc)
{
    bstr *comp = &sc->tmp[4];
    sc_append(comp, reinterpret_cast<char *>(sc->tmp[0].start));
    add_uniforms(sc, comp);
    sc_append(comp, reinterpret_cast<char *>(sc->prelude_text.start));
    sc_append(comp, reinterpret_cast<char *>(sc->header_text.start));
    sc_append(comp, "void main() {\nvec4 color = vec4(0.0, 0.0, 0.0, 1.0);\n");
    sc_append(comp, reinterpret_cast<char *>(sc->text.start));
    sc_append(comp, "}\n");
    sc->params.compute_shader = reinterpret_cast<char *>(comp->start);
}

void make_key(struct gl_shader_cache *sc)
{
    bstr *key = &sc->tmp[5];
    const struct ra_renderpass_params *p = &sc->params;
    auto s = [](const char *t) { return t ? t : ""; };
    sc_appendf(key, "type %d\n", p->type);
    sc_appendf(key, "%s\n%s\n%s\n", s(p->frag_shader), s(p->vertex_shader), s(p->compute_shader));
    if (p->enable_blend)
        sc_appendf(key, "blend %d %d %d %d\n", p->blend_src_rgb, p->blend_dst_rgb, p->blend_src_alpha,
                   p->blend_dst_alpha);
    if (p->target_format)
        sc_appendf(key, "format %s\n", p->target_format->name);
}

// The disk path of the key's program binary, or null without a cache directory.
char *disk_path(void *ta_parent, struct gl_shader_cache *sc, bstr key, char **dir)
{
    if (!sc->cache_dir || !sc->cache_dir[0])
        return nullptr;
    *dir = qv_get_user_path(ta_parent, sc->global, sc->cache_dir);
    return qv_path_join(ta_parent, *dir, sc_disk_name(ta_parent, key));
}

void create_pass(struct gl_shader_cache *sc, struct sc_entry *entry)
{
    void *tmp = ta_new_context(nullptr);
    struct ra_renderpass_params params = sc->params;
    char *dir = nullptr;
    char *path = disk_path(tmp, sc, entry->total, &dir);
    bstr loaded = {};
    struct stat st;
    if (path && stat(path, &st) == 0) {
        QV_DBG(sc->log, "Trying to load shader from disk...\n");
        loaded = sc_disk_load(tmp, path);
        params.cached_program = loaded;
    }
    if (sc->ubo_size) {
        struct ra_renderpass_input ubo = {.name = "UBO", .type = RA_VARTYPE_BUF_RO, .dim_v = 1, .dim_m = 1,
                                          .binding = sc->ubo_binding};
        entry->ubo_index = params.num_inputs;
        auto *inputs = static_cast<struct ra_renderpass_input *>(
            ta_xzalloc_size(tmp, sizeof(ubo) * (params.num_inputs + 1)));
        if (params.num_inputs)
            memcpy(inputs, params.inputs, sizeof(ubo) * params.num_inputs);
        inputs[params.num_inputs++] = ubo;
        params.inputs = inputs;
    }
    if (sc->pushc_size) {
        params.push_constants_size = (sc->pushc_size + 3) / 4 * 4;
        entry->pushc = static_cast<uint8_t *>(ta_xzalloc_size(entry, params.push_constants_size));
    }
    if (sc->ubo_size) {
        struct ra_buf_params ubo = {.type = RA_BUF_TYPE_UNIFORM, .size = sc->ubo_size, .host_mutable = true};
        entry->ubo = ra_buf_create(sc->ra, &ubo);
        if (!entry->ubo) {
            QV_ERR(sc->log, "Failed creating uniform buffer!\n");
            sc->error_state = true;
            ta_free(tmp);
            return;
        }
    }
    entry->pass = sc->ra->fns->renderpass_create(sc->ra, &params);
    if (!entry->pass)
        sc->error_state = true;
    bstr program = entry->pass ? entry->pass->params.cached_program : bstr{};
    if (path && program.len && !bstr_equals(program, loaded)) {
        QV_DBG(sc->log, "Writing shader cache file: %s\n", path);
        sc_disk_store(dir, path, program);
    }
    ta_free(tmp);
}

struct sc_entry *new_entry(struct gl_shader_cache *sc, const struct ra_renderpass_input *vao, int vao_len,
                           size_t vertex_stride)
{
    if (sc->num_entries == 256)
        sc_flush_cache(sc);
    auto *entry = ta_xnew(nullptr, struct sc_entry);
    entry->total = bstrdup(entry, sc->tmp[5]);
    entry->timer = timer_pool_create(sc->ra);
    sc->params.vertex_stride = static_cast<int>(vertex_stride);
    for (int n = 0; n < vao_len; n++) {
        struct ra_renderpass_input attrib = vao[n];
        attrib.name = ta_xasprintf(entry, "vertex_%s", vao[n].name);
        QV_TARRAY_APPEND(entry, sc->params.vertex_attribs, sc->params.num_vertex_attribs, attrib);
    }
    for (int n = 0; n < sc->num_uniforms; n++) {
        struct sc_cached_uniform cached = {};
        if (sc->uniforms[n].type == SC_UNIFORM_TYPE_GLOBAL) {
            cached.index = sc->params.num_inputs;
            QV_TARRAY_APPEND(entry, sc->params.inputs, sc->params.num_inputs, sc->uniforms[n].input);
        }
        QV_TARRAY_APPEND(entry, entry->cached_uniforms, entry->num_cached_uniforms, cached);
    }
    create_pass(sc, entry);
    QV_TARRAY_APPEND(sc, sc->entries, sc->num_entries, entry);
    return entry;
}

// Sends the values that changed since the entry's last run.
void update_values(struct gl_shader_cache *sc, struct sc_entry *e)
{
    qv_assert(e->num_cached_uniforms == sc->num_uniforms);
    sc->num_values = 0;
    for (int n = 0; n < sc->num_uniforms; n++) {
        struct sc_uniform *u = &sc->uniforms[n];
        struct sc_cached_uniform *un = &e->cached_uniforms[n];
        struct ra_layout layout = ra_renderpass_input_layout(&u->input);
        if (layout.size && un->set && memcmp(&un->v, &u->v, layout.size) == 0)
            continue;
        un->v = u->v;
        un->set = true;
        QV_TRACE(sc->log, "Updating %s uniform '%s'\n", uniform_type_names[u->type], u->input.name);
        const char *src = reinterpret_cast<const char *>(&un->v);
        switch (u->type) {
        case SC_UNIFORM_TYPE_PUSHC:
            for (int c = 0; c < u->input.dim_m; c++)
                memcpy(e->pushc + u->offset + c * u->layout.stride, src + c * layout.stride, layout.stride);
            break;
        case SC_UNIFORM_TYPE_UBO:
            for (int c = 0; c < u->input.dim_m; c++)
                sc->ra->fns->buf_update(sc->ra, e->ubo, u->offset + c * u->layout.stride, src + c * layout.stride,
                                        layout.stride);
            break;
        case SC_UNIFORM_TYPE_GLOBAL: {
            struct ra_renderpass_input_val val = {un->index, &un->v};
            QV_TARRAY_APPEND(sc, sc->values, sc->num_values, val);
            break;
        }
        }
    }
    if (e->ubo) {
        struct ra_renderpass_input_val val = {e->ubo_index, &e->ubo};
        QV_TARRAY_APPEND(sc, sc->values, sc->num_values, val);
    }
    sc->current_shader = e;
}

void gl_sc_generate(struct gl_shader_cache *sc, enum ra_renderpass_type type, const struct ra_format *target_format,
                    const struct ra_renderpass_input *vao, int vao_len, size_t vertex_stride)
{
    qv_assert(!sc->needs_reset);
    sc->needs_reset = true;
    sc->params.type = type;
    if (sc->ubo_size)
        sc->ubo_binding = sc->next_binding[sc->ra->fns->desc_namespace(sc->ra, RA_VARTYPE_BUF_RO)]++;
    for (bstr &t : sc->tmp)
        sc_clear(&t);
    add_prelude(sc, &sc->tmp[0], type);
    if (type == RA_RENDERPASS_TYPE_RASTER)
        add_raster_shaders(sc, target_format, vao, vao_len);
    else
        add_compute_shader(sc);
    make_key(sc);
    for (int n = 0; n < sc->num_entries; n++) {
        struct sc_entry *e = sc->entries[n];
        if (bstr_equals(e->total, sc->tmp[5])) {
            if (!e->pass) {
                sc->current_shader = nullptr;
                return;
            }
            update_values(sc, e);
            return;
        }
    }
    struct sc_entry *e = new_entry(sc, vao, vao_len, vertex_stride);
    if (!e->pass) {
        sc->current_shader = nullptr;
        return;
    }
    update_values(sc, e);
}

struct qv_pass_perf run_current(struct gl_shader_cache *sc, struct ra_renderpass_run_params *run)
{
    struct sc_entry *e = sc->current_shader;
    struct qv_pass_perf perf = {};
    if (e) {
        run->pass = e->pass;
        run->values = sc->values;
        run->num_values = sc->num_values;
        run->push_constants = e->pushc;
        timer_pool_start(e->timer);
        sc->ra->fns->renderpass_run(sc->ra, run);
        timer_pool_stop(e->timer);
        perf = timer_pool_measure(e->timer);
    }
    gl_sc_reset(sc);
    return perf;
}

}  // namespace

struct qv_pass_perf gl_sc_dispatch_draw(struct gl_shader_cache *sc, struct ra_tex *target, bool discard,
                                        const struct ra_renderpass_input *vao, int vao_len, size_t vertex_stride,
                                        void *ptr, size_t num)
{
    sc->params.invalidate_target = discard;
    gl_sc_generate(sc, RA_RENDERPASS_TYPE_RASTER, target->params.format, vao, vao_len, vertex_stride);
    struct qv_rect full = {0, 0, target->params.w, target->params.h};
    struct ra_renderpass_run_params run = {.target = target, .viewport = full, .scissors = full,
                                           .vertex_data = ptr, .vertex_count = static_cast<int>(num)};
    return run_current(sc, &run);
}

struct qv_pass_perf gl_sc_dispatch_compute(struct gl_shader_cache *sc, int w, int h, int d)
{
    gl_sc_generate(sc, RA_RENDERPASS_TYPE_COMPUTE, nullptr, nullptr, 0, 0);
    struct ra_renderpass_run_params run = {.compute_groups = {w, h, d}};
    return run_current(sc, &run);
}
