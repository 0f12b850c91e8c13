// Creation of the OpenGL GPU abstraction: capabilities, limits and the
// texture formats of the context; clears, blits, timers and error checks.
#include "video/out/opengl/ra_gl_private.h"

#include <string.h>

#include <initializer_list>

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/img_format.h"

namespace {

void gl_destroy(struct ra *ra)
{
    ta_free(ra->priv);
}

int gl_desc_namespace(struct ra *, enum ra_vartype type)
{
    return type;
}

// The real bit depth of each component of a texture of this row.
void probe_real_depth(GL *gl, struct ra_format *fmt, const struct gl_format *row)
{
    bool luminance = row->format == GL_LUMINANCE || row->format == GL_LUMINANCE_ALPHA;
    if (!gl->GetTexLevelParameteriv || (gl->es && luminance))
        return;
    GLuint tex;
    gl->GenTextures(1, &tex);
    gl->BindTexture(GL_TEXTURE_2D, tex);
    gl->TexImage2D(GL_TEXTURE_2D, 0, row->internal_format, 64, 64, 0, row->format, row->type, nullptr);
    static const GLenum rgba[] = {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE,
                                  GL_TEXTURE_ALPHA_SIZE};
    static const GLenum la[] = {GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_ALPHA_SIZE};
    for (int i = 0; i < fmt->num_components; i++) {
        GLint depth = -1;
        GLenum query = luminance ? (i < 2 ? la[i] : 0) : rgba[i];
        if (query)
            gl->GetTexLevelParameteriv(GL_TEXTURE_2D, 0, query, &depth);
        fmt->component_depth[i] = depth > 0 ? depth : 0;
    }
    gl->DeleteTextures(1, &tex);
    gl->BindTexture(GL_TEXTURE_2D, 0);
}

struct ra_imgfmt_desc *special_desc(struct ra *ra, int component_bits, std::initializer_list<uint8_t> components,
                                    const struct ra_format *fmt)
{
    auto *desc = ta_xnew(ra, struct ra_imgfmt_desc);
    desc->num_planes = 1;
    desc->planes[0] = fmt;
    desc->chroma_w = desc->chroma_h = 1;
    desc->component_bits = component_bits;
    desc->component_type = fmt->ctype;
    int i = 0;
    for (uint8_t c : components)
        desc->components[0][i++] = c;
    return desc;
}

void add_special(struct ra *ra, struct ra_format *fmt)
{
    if (strcmp(fmt->name, "rgb565") == 0) {
        fmt->special_imgfmt = IMGFMT_RGB565;
        fmt->special_imgfmt_desc = special_desc(ra, 0, {1, 2, 3}, fmt);
    } else if (strcmp(fmt->name, "rgb10_a2") == 0) {
        fmt->special_imgfmt = IMGFMT_RGB30;
        fmt->special_imgfmt_desc = special_desc(ra, 10, {3, 2, 1}, fmt);
    } else if (strcmp(fmt->name, "appleyp") == 0) {
        fmt->special_imgfmt = IMGFMT_UYVY;
        fmt->special_imgfmt_desc = special_desc(ra, 0, {3, 1, 2}, fmt);
    }
}

void add_format(struct ra *ra, GL *gl, const struct gl_format *row)
{
    auto *fmt = ta_xnew(ra, struct ra_format);
    *fmt = ra_format{
        .name = row->name,
        .priv = const_cast<struct gl_format *>(row),
        .ctype = gl_format_type(row),
        .ordered = row->format != GL_RGB_422_APPLE,
        .num_components = gl_format_components(row->format),
        .pixel_size = gl_bytes_per_pixel(row->format, row->type),
        .luminance_alpha = row->format == GL_LUMINANCE_ALPHA,
        .linear_filter = (row->flags & F_TF) != 0,
        .renderable = (row->flags & F_CR) && (gl->qvgl_caps & QVGL_CAP_FB),
        .storable = true,
    };
    int size = 8 * gl_component_size(row->type), depth = size;
    if (row->flags & F_F16)
        depth = 16;
    for (int i = 0; i < fmt->num_components; i++) {
        fmt->component_size[i] = size;
        fmt->component_depth[i] = depth;
    }
    if (fmt->ctype == RA_CTYPE_UNORM && depth != 8)
        probe_real_depth(gl, fmt, row);
    add_special(ra, fmt);
    fmt->glsl_format = ra_fmt_glsl_format(fmt);
    QV_TARRAY_APPEND(ra, ra->formats, ra->num_formats, fmt);
}

uint64_t caps_of(GL *gl, int glsl_version)
{
    int c = gl->qvgl_caps;
    uint64_t caps = RA_CAP_DIRECT_UPLOAD | RA_CAP_GLOBAL_UNIFORM | RA_CAP_FRAGCOORD;
    if (c & QVGL_CAP_1D_TEX)
        caps |= RA_CAP_TEX_1D;
    if (c & QVGL_CAP_3D_TEX)
        caps |= RA_CAP_TEX_3D;
    if (c & QVGL_CAP_COMPUTE_SHADER)
        caps |= RA_CAP_COMPUTE | RA_CAP_NUM_GROUPS;
    if (c & QVGL_CAP_NESTED_ARRAY)
        caps |= RA_CAP_NESTED_ARRAY;
    if (c & QVGL_CAP_SLOW_DR)
        caps |= RA_CAP_SLOW_DR;
    if (gl->BindBufferBase) {
        if (c & QVGL_CAP_UBO)
            caps |= RA_CAP_BUF_RO;
        if (c & QVGL_CAP_SSBO)
            caps |= RA_CAP_BUF_RW;
    }
    if (glsl_version >= (gl->es ? 310 : 400))
        caps |= RA_CAP_GATHER;
    if (gl->BlitFramebuffer)
        caps |= RA_CAP_BLIT;
    if (gl->es || glsl_version < 420)
        caps &= ~static_cast<uint64_t>(RA_CAP_COMPUTE);
    return caps;
}

void gl_clear(struct ra *ra, struct ra_tex *dst, float color[4], struct qv_rect *rc)
{
    GL *gl = ra_gl_of(ra);
    qv_assert(dst->params.render_dst);
    auto *tex_gl = static_cast<struct ra_tex_gl *>(dst->priv);
    gl->BindFramebuffer(GL_FRAMEBUFFER, tex_gl->fbo);
    gl->Scissor(rc->x0, rc->y0, rc->x1 - rc->x0, rc->y1 - rc->y0);
    gl->Enable(GL_SCISSOR_TEST);
    gl->ClearColor(color[0], color[1], color[2], color[3]);
    gl->Clear(GL_COLOR_BUFFER_BIT);
    gl->Disable(GL_SCISSOR_TEST);
    gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_blit(struct ra *ra, struct ra_tex *dst, struct ra_tex *src, struct qv_rect *dst_rc, struct qv_rect *src_rc)
{
    GL *gl = ra_gl_of(ra);
    qv_assert(src->params.blit_src && dst->params.blit_dst);
    auto *src_gl = static_cast<struct ra_tex_gl *>(src->priv);
    auto *dst_gl = static_cast<struct ra_tex_gl *>(dst->priv);
    gl->BindFramebuffer(GL_READ_FRAMEBUFFER, src_gl->fbo);
    gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_gl->fbo);
    gl->BlitFramebuffer(src_rc->x0, src_rc->y0, src_rc->x1, src_rc->y1, dst_rc->x0, dst_rc->y0, dst_rc->x1,
                        dst_rc->y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl->BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

ra_timer *gl_timer_create(struct ra *ra)
{
    GL *gl = ra_gl_of(ra);
    if (!gl->GenQueries)
        return nullptr;
    auto *timer = ta_xnew(nullptr, struct gl_timer);
    gl->GenQueries(8, timer->query);
    return timer;
}

void gl_timer_destroy(struct ra *ra, ra_timer *ratimer)
{
    if (!ratimer)
        return;
    auto *timer = static_cast<struct gl_timer *>(ratimer);
    ra_gl_of(ra)->DeleteQueries(8, timer->query);
    ta_free(timer);
}

void gl_timer_start(struct ra *ra, ra_timer *ratimer)
{
    auto *p = static_cast<struct ra_gl *>(ra->priv);
    GL *gl = p->gl;
    auto *timer = static_cast<struct gl_timer *>(ratimer);
    if (p->timer_active)
        return;  // time-elapsed queries cannot nest
    timer->result = 0;
    GLuint id = timer->query[timer->idx];
    if (gl->IsQuery(id)) {
        GLuint64 result = 0;
        gl->GetQueryObjectui64v(id, GL_QUERY_RESULT, &result);
        timer->result = result;
    }
    gl->BeginQuery(GL_TIME_ELAPSED, id);
    timer->idx = (timer->idx + 1) % 8;
    timer->active = true;
    p->timer_active = true;
}

uint64_t gl_timer_stop(struct ra *ra, ra_timer *ratimer)
{
    auto *p = static_cast<struct ra_gl *>(ra->priv);
    auto *timer = static_cast<struct gl_timer *>(ratimer);
    if (!timer->active)
        return 0;
    p->gl->EndQuery(GL_TIME_ELAPSED);
    p->timer_active = timer->active = false;
    return timer->result;
}

void gl_debug_marker(struct ra *ra, const char *msg)
{
    auto *p = static_cast<struct ra_gl *>(ra->priv);
    if (p->debug_enable)
        gl_check_error(p->gl, ra->log, msg);
}

}  // namespace

const struct ra_fns ra_fns_gl = {
    .destroy = gl_destroy,
    .tex_create = gl_tex_create,
    .tex_destroy = gl_tex_destroy,
    .tex_upload = gl_tex_upload,
    .tex_download = gl_tex_download,
    .buf_create = gl_buf_create,
    .buf_destroy = gl_buf_destroy,
    .buf_update = gl_buf_update,
    .buf_poll = gl_buf_poll,
    .uniform_layout = std140_layout,
    .push_constant_layout = nullptr,
    .desc_namespace = gl_desc_namespace,
    .clear = gl_clear,
    .blit = gl_blit,
    .renderpass_create = gl_renderpass_create,
    .renderpass_destroy = gl_renderpass_destroy,
    .renderpass_run = gl_renderpass_run,
    .timer_create = gl_timer_create,
    .timer_destroy = gl_timer_destroy,
    .timer_start = gl_timer_start,
    .timer_stop = gl_timer_stop,
    .debug_marker = gl_debug_marker,
};

struct ra *ra_create_gl(GL *gl, struct qv_log *log)
{
    if (gl->version < 210 && gl->es < 200) {
        QV_ERR(log, "At least OpenGL 2.1 or OpenGL ES 2.0 required.\n");
        return nullptr;
    }
    auto *ra = ta_xnew(nullptr, struct ra);
    ra->log = log;
    auto *p = ta_xnew(nullptr, struct ra_gl);
    *p = ra_gl{.gl = gl, .debug_enable = true};
    ra->priv = p;
    if (gl->debug_context)
        gl_set_debug_logger(gl, log);
    ra->fns = &ra_fns_gl;
    ra->glsl_version = gl->glsl_version;
    ra->glsl_es = gl->es > 0;
    ra->caps = caps_of(gl, ra->glsl_version);
    int features = gl_format_feature_flags(gl);
    for (const struct gl_format *row = gl_formats; row->name; row++) {
        if (row->flags & features & 0xFFFF)
            add_format(ra, gl, row);
    }
    GLint value = 0;
    gl->GetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    ra->max_texture_wh = value;
    if (ra->caps & RA_CAP_COMPUTE) {
        gl->GetIntegerv(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE, &value);
        ra->max_shmem = value;
        gl->GetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &value);
        ra->max_compute_group_threads = value;
    }
    gl->Disable(GL_DITHER);
    if (!ra_find_unorm_format(ra, 2, 1))
        QV_VERBOSE(ra->log, "16 bit UNORM textures not available.\n");
    return ra;
}

bool ra_is_gl(struct ra *ra)
{
    return ra->fns == &ra_fns_gl;
}

GL *ra_gl_get(struct ra *ra)
{
    return ra_gl_of(ra);
}

void ra_gl_set_debug(struct ra *ra, bool enable)
{
    auto *p = static_cast<struct ra_gl *>(ra->priv);
    p->debug_enable = enable;
    if (p->gl->debug_context)
        gl_set_debug_logger(p->gl, enable ? ra->log : nullptr);
}

void ra_gl_get_format(const struct ra_format *fmt, GLint *out_internal_format, GLenum *out_format,
                      GLenum *out_type)
{
    const auto *row = static_cast<const struct gl_format *>(fmt->priv);
    *out_internal_format = row->internal_format;
    *out_format = row->format;
    *out_type = row->type;
}

void ra_gl_get_raw_tex(struct ra *, struct ra_tex *tex, GLuint *out_texture, GLenum *out_target)
{
    auto *tex_gl = static_cast<struct ra_tex_gl *>(tex->priv);
    *out_texture = tex_gl->texture;
    *out_target = tex_gl->target;
}
