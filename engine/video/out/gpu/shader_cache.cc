// The shader cache: text sections and uniforms of one pass at a time,
// generated into complete GLSL, keyed, compiled once, run with only the
// uniform values that changed.
#include "video/out/gpu/shader_cache.h"

#include <stdarg.h>
#include <string.h>

#include <utility>

#include "misc/qv_assert.h"
#include "options/path.h"
#include "ta/ta.h"
#include "video/out/gpu/shader_cache_private.h"

void sc_append(bstr *s, const char *text)
{
    if (!text)
        return;
    size_t n = strlen(text), need = s->len + n + 1;
    if (!s->start || ta_get_size(s->start) < need)
        s->start = static_cast<unsigned char *>(ta_xrealloc_size(nullptr, s->start, need * 2));
    memcpy(s->start + s->len, text, n + 1);
    s->len += n;
}

void sc_append_va(bstr *s, const char *fmt, va_list ap)
{
    char *text = ta_xvasprintf(nullptr, fmt, ap);
    sc_append(s, text);
    ta_free(text);
}

void sc_appendf(bstr *s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    sc_append_va(s, fmt, ap);
    va_end(ap);
}

void sc_clear(bstr *s)
{
    if (s->start)
        s->start[0] = '\0';
    s->len = 0;
}

void sc_flush_cache(struct gl_shader_cache *sc)
{
    QV_DBG(sc->log, "flushing shader cache\n");
    for (int n = 0; n < sc->num_entries; n++) {
        struct sc_entry *e = sc->entries[n];
        ra_buf_free(sc->ra, &e->ubo);
        if (e->pass)
            sc->ra->fns->renderpass_destroy(sc->ra, e->pass);
        timer_pool_destroy(e->timer);
        ta_free(e);
    }
    sc->num_entries = 0;
}

namespace {

struct sc_uniform *find_uniform(struct gl_shader_cache *sc, const char *name)
{
    struct sc_uniform blank = {.type = SC_UNIFORM_TYPE_GLOBAL, .input = {.dim_v = 1, .dim_m = 1}};
    for (int n = 0; n < sc->num_uniforms; n++) {
        struct sc_uniform *u = &sc->uniforms[n];
        if (strcmp(u->input.name, name) == 0) {
            const char *kept = u->input.name;
            ta_free(u->buffer_format);
            *u = blank;
            u->input.name = kept;
            return u;
        }
    }
    blank.input.name = ta_xstrdup(nullptr, name);
    QV_TARRAY_APPEND(sc, sc->uniforms, sc->num_uniforms, blank);
    return &sc->uniforms[sc->num_uniforms - 1];
}

int next_binding(struct gl_shader_cache *sc, enum ra_vartype type)
{
    int ns = sc->ra->fns->desc_namespace(sc->ra, type);
    qv_assert(ns >= 0 && ns < 8);
    return sc->next_binding[ns]++;
}

size_t align_up(size_t x, size_t a)
{
    return a ? (x + a - 1) / a * a : x;
}

void update_uniform_params(struct gl_shader_cache *sc, struct sc_uniform *u)
{
    struct ra *ra = sc->ra;
    bool dynamic = sc->next_uniform_dynamic;
    sc->next_uniform_dynamic = false;
    if ((u->input.dim_m == 1 || dynamic) && ra->glsl_vulkan && ra->max_pushc_size) {
        struct ra_layout layout = ra->fns->push_constant_layout(&u->input);
        size_t offset = align_up(sc->pushc_size, layout.align);
        if (offset + layout.size <= ra->max_pushc_size) {
            u->type = SC_UNIFORM_TYPE_PUSHC;
            u->layout = layout;
            u->offset = offset;
            sc->pushc_size = offset + layout.size;
            return;
        }
    }
    if (dynamic && (ra->caps & RA_CAP_GLOBAL_UNIFORM)) {
        u->type = SC_UNIFORM_TYPE_GLOBAL;
        return;
    }
    if (ra->glsl_version >= 440 && (ra->caps & RA_CAP_BUF_RO)) {
        u->type = SC_UNIFORM_TYPE_UBO;
        u->layout = ra->fns->uniform_layout(&u->input);
        u->offset = align_up(sc->ubo_size, u->layout.align);
        sc->ubo_size = u->offset + u->layout.size;
        return;
    }
    qv_assert(ra->caps & RA_CAP_GLOBAL_UNIFORM);
    u->type = SC_UNIFORM_TYPE_GLOBAL;
}

void set_value(struct gl_shader_cache *sc, const char *name, enum ra_vartype type, int dim_v, int dim_m,
               const char *glsl_type, const void *v, size_t size)
{
    struct sc_uniform *u = find_uniform(sc, name);
    u->input.type = type;
    u->input.dim_v = dim_v;
    u->input.dim_m = dim_m;
    u->glsl_type = glsl_type;
    memcpy(&u->v, v, size);
    update_uniform_params(sc, u);
}

}  // namespace

struct gl_shader_cache *gl_sc_create(struct ra *ra, struct qov_global *global, struct qv_log *log)
{
    auto *sc = ta_xnew(nullptr, struct gl_shader_cache);
    sc->ra = ra;
    sc->log = log;
    sc->global = global;
    return sc;
}

void gl_sc_reset(struct gl_shader_cache *sc)
{
    sc_clear(&sc->prelude_text);
    sc_clear(&sc->header_text);
    sc_clear(&sc->text);
    for (int n = 0; n < sc->num_uniforms; n++) {
        ta_free(const_cast<char *>(sc->uniforms[n].input.name));
        ta_free(sc->uniforms[n].buffer_format);
    }
    sc->num_uniforms = 0;
    sc->ubo_binding = 0;
    sc->ubo_size = 0;
    sc->pushc_size = 0;
    memset(sc->next_binding, 0, sizeof(sc->next_binding));
    sc->next_uniform_dynamic = false;
    sc->current_shader = nullptr;
    sc->params = ra_renderpass_params{};
    sc->needs_reset = false;
}

void gl_sc_destroy(struct gl_shader_cache *sc)
{
    if (!sc)
        return;
    gl_sc_reset(sc);
    sc_flush_cache(sc);
    ta_free(sc->prelude_text.start);
    ta_free(sc->header_text.start);
    ta_free(sc->text.start);
    for (bstr &t : sc->tmp)
        ta_free(t.start);
    ta_free(sc);
}

bool gl_sc_error_state(struct gl_shader_cache *sc) { return sc->error_state; }
void gl_sc_reset_error(struct gl_shader_cache *sc) { sc->error_state = false; }

void gl_sc_set_cache_dir(struct gl_shader_cache *sc, const char *dir)
{
    ta_free(sc->cache_dir);
    if (dir && dir[0])
        sc->cache_dir = qv_get_user_path(sc, sc->global, dir);
    else
        sc->cache_dir = qv_find_user_file(sc, sc->global, "cache", "");
}

void gl_sc_enable_extension(struct gl_shader_cache *sc, const char *name)
{
    for (int n = 0; n < sc->num_exts; n++)
        if (strcmp(sc->exts[n], name) == 0)
            return;
    char *copy = ta_xstrdup(sc, name);
    QV_TARRAY_APPEND(sc, sc->exts, sc->num_exts, copy);
}

void gl_sc_add(struct gl_shader_cache *sc, const char *text) { sc_append(&sc->text, text); }
void gl_sc_hadd(struct gl_shader_cache *sc, const char *text) { sc_append(&sc->header_text, text); }

void gl_sc_hadd_bstr(struct gl_shader_cache *sc, struct bstr text)
{
    char *copy = ta_xstrndup(nullptr, reinterpret_cast<const char *>(text.start), text.len);
    sc_append(&sc->header_text, copy);
    ta_free(copy);
}

#define QV_SC_APPENDF(target)                                                                                        \
    {                                                                                                              \
        va_list ap;                                                                                                \
        va_start(ap, textf);                                                                                       \
        sc_append_va(&sc->target, textf, ap);                                                                         \
        va_end(ap);                                                                                                \
    }
void gl_sc_addf(struct gl_shader_cache *sc, const char *textf, ...) QV_SC_APPENDF(text)
void gl_sc_haddf(struct gl_shader_cache *sc, const char *textf, ...) QV_SC_APPENDF(header_text)
void gl_sc_paddf(struct gl_shader_cache *sc, const char *textf, ...) QV_SC_APPENDF(prelude_text)
#undef QV_SC_APPENDF

void gl_sc_uniform_dynamic(struct gl_shader_cache *sc) { sc->next_uniform_dynamic = true; }

void gl_sc_uniform_texture(struct gl_shader_cache *sc, const char *name, struct ra_tex *tex)
{
    const struct ra_tex_params &p = tex->params;
    const char *type = "sampler2D";
    if (p.dimensions == 1)
        type = "sampler1D";
    else if (p.dimensions == 3)
        type = "sampler3D";
    else if (p.non_normalized)
        type = "sampler2DRect";
    else if (p.external_oes)
        type = "samplerExternalOES";
    else if (p.format->ctype == RA_CTYPE_UINT)
        type = sc->ra->glsl_es ? "highp usampler2D" : "usampler2D";
    struct sc_uniform *u = find_uniform(sc, name);
    u->input.type = RA_VARTYPE_TEX;
    u->glsl_type = type;
    u->input.binding = next_binding(sc, RA_VARTYPE_TEX);
    u->v.tex = tex;
}

void gl_sc_uniform_image2D_wo(struct gl_shader_cache *sc, const char *name, struct ra_tex *tex)
{
    gl_sc_enable_extension(sc, "GL_ARB_shader_image_load_store");
    struct sc_uniform *u = find_uniform(sc, name);
    u->input.type = RA_VARTYPE_IMG_W;
    u->glsl_type = sc->ra->glsl_es ? "writeonly highp image2D" : "writeonly image2D";
    u->input.binding = next_binding(sc, RA_VARTYPE_IMG_W);
    u->v.tex = tex;
}

void gl_sc_ssbo(struct gl_shader_cache *sc, const char *name, struct ra_buf *buf, const char *format, ...)
{
    qv_assert(sc->ra->caps & RA_CAP_BUF_RW);
    gl_sc_enable_extension(sc, "GL_ARB_shader_storage_buffer_object");
    struct sc_uniform *u = find_uniform(sc, name);
    u->input.type = RA_VARTYPE_BUF_RW;
    u->glsl_type = "";
    u->input.binding = next_binding(sc, RA_VARTYPE_BUF_RW);
    u->v.buf = buf;
    va_list ap;
    va_start(ap, format);
    // Owned by the uniform, like its name: the pass's reset frees it.
    u->buffer_format = ta_xvasprintf(nullptr, format, ap);
    va_end(ap);
}

void gl_sc_uniform_f(struct gl_shader_cache *sc, const char *name, float f)
{
    set_value(sc, name, RA_VARTYPE_FLOAT, 1, 1, "float", &f, sizeof(f));
}

void gl_sc_uniform_i(struct gl_shader_cache *sc, const char *name, int i)
{
    set_value(sc, name, RA_VARTYPE_INT, 1, 1, "int", &i, sizeof(i));
}

void gl_sc_uniform_vec2(struct gl_shader_cache *sc, const char *name, float f[2])
{
    set_value(sc, name, RA_VARTYPE_FLOAT, 2, 1, "vec2", f, 2 * sizeof(float));
}

void gl_sc_uniform_vec3(struct gl_shader_cache *sc, const char *name, float f[3])
{
    set_value(sc, name, RA_VARTYPE_FLOAT, 3, 1, "vec3", f, 3 * sizeof(float));
}

void gl_sc_uniform_mat2(struct gl_shader_cache *sc, const char *name, bool transpose, float *v)
{
    float m[4] = {v[0], v[1], v[2], v[3]};
    if (transpose)
        std::swap(m[1], m[2]);
    set_value(sc, name, RA_VARTYPE_FLOAT, 2, 2, "mat2", m, sizeof(m));
}

void gl_sc_uniform_mat3(struct gl_shader_cache *sc, const char *name, bool transpose, float *v)
{
    float m[9];
    memcpy(m, v, sizeof(m));
    if (transpose) {
        std::swap(m[1], m[3]);
        std::swap(m[2], m[6]);
        std::swap(m[5], m[7]);
    }
    set_value(sc, name, RA_VARTYPE_FLOAT, 3, 3, "mat3", m, sizeof(m));
}

void gl_sc_blend(struct gl_shader_cache *sc, enum ra_blend blend_src_rgb, enum ra_blend blend_dst_rgb,
                 enum ra_blend blend_src_alpha, enum ra_blend blend_dst_alpha)
{
    sc->params.enable_blend = true;
    sc->params.blend_src_rgb = blend_src_rgb;
    sc->params.blend_dst_rgb = blend_dst_rgb;
    sc->params.blend_src_alpha = blend_src_alpha;
    sc->params.blend_dst_alpha = blend_dst_alpha;
}

const char *gl_sc_bvec(struct gl_shader_cache *sc, int dims)
{
    static const char *const bvecs[] = {"bool", "bvec2", "bvec3", "bvec4"};
    static const char *const vecs[] = {"float", "vec2", "vec3", "vec4"};
    qv_assert(dims >= 1 && dims <= 4);
    return sc->ra->glsl_version >= 130 ? bvecs[dims - 1] : vecs[dims - 1];
}
