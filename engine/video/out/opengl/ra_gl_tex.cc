// Textures, framebuffers and buffers of the OpenGL GPU abstraction.
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/out/opengl/ra_gl_private.h"

namespace {

GLenum target_of(const struct ra_tex_params *params)
{
    switch (params->dimensions) {
    case 1: return GL_TEXTURE_1D;
    case 3: return GL_TEXTURE_3D;
    }
    if (params->non_normalized)
        return GL_TEXTURE_RECTANGLE;
    return params->external_oes ? GL_TEXTURE_EXTERNAL_OES : GL_TEXTURE_2D;
}

void set_sampling(GL *gl, GLenum target, const struct ra_tex_params *params)
{
    GLint filter = params->src_linear ? GL_LINEAR : GL_NEAREST;
    GLint wrap = params->src_repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    gl->TexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    gl->TexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    gl->TexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    if (params->dimensions > 1)
        gl->TexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    if (params->dimensions > 2)
        gl->TexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
}

void define_level(GL *gl, struct ra_tex_gl *tex_gl, const struct ra_tex_params *params)
{
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    switch (params->dimensions) {
    case 1:
        gl->TexImage1D(tex_gl->target, 0, tex_gl->internal_format, params->w, 0, tex_gl->format, tex_gl->type,
                       params->initial_data);
        break;
    case 2:
        gl->TexImage2D(tex_gl->target, 0, tex_gl->internal_format, params->w, params->h, 0, tex_gl->format,
                       tex_gl->type, params->initial_data);
        break;
    case 3:
        gl->TexImage3D(tex_gl->target, 0, tex_gl->internal_format, params->w, params->h, params->d, 0,
                       tex_gl->format, tex_gl->type, params->initial_data);
        break;
    }
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// The framebuffer of a render target; false when it is not complete.
bool attach_framebuffer(struct ra *ra, GL *gl, struct ra_tex_gl *tex_gl)
{
    gl->GenFramebuffers(1, &tex_gl->fbo);
    gl->BindFramebuffer(GL_FRAMEBUFFER, tex_gl->fbo);
    gl->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_gl->texture, 0);
    GLenum status = gl->CheckFramebufferStatus(GL_FRAMEBUFFER);
    gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        QV_ERR(ra->log, "Error: framebuffer completeness check failed (error=%d).\n", static_cast<int>(status));
        return false;
    }
    gl_check_error(gl, ra->log, "after creating framebuffer");
    return true;
}

}  // namespace

struct ra_tex *gl_tex_create_blank(struct ra *ra, const struct ra_tex_params *params)
{
    auto *tex = ta_xnew(nullptr, struct ra_tex);
    tex->params = *params;
    tex->params.initial_data = nullptr;
    auto *tex_gl = ta_xnew(tex, struct ra_tex_gl);
    tex->priv = tex_gl;
    ra_gl_get_format(params->format, &tex_gl->internal_format, &tex_gl->format, &tex_gl->type);
    tex_gl->target = target_of(params);
    if (params->dimensions != 2)
        qv_assert(!params->non_normalized && !params->external_oes);
    qv_assert(!(params->non_normalized && params->external_oes));
    if (params->downloadable && !(params->dimensions == 2 && params->format->renderable)) {
        gl_tex_destroy(ra, tex);
        return nullptr;
    }
    return tex;
}

struct ra_tex *gl_tex_create(struct ra *ra, const struct ra_tex_params *params)
{
    GL *gl = ra_gl_of(ra);
    qv_assert(!params->format->dummy_format);
    struct ra_tex *tex = gl_tex_create_blank(ra, params);
    if (!tex)
        return nullptr;
    auto *tex_gl = static_cast<struct ra_tex_gl *>(tex->priv);
    tex_gl->own_objects = true;
    gl->GenTextures(1, &tex_gl->texture);
    gl->BindTexture(tex_gl->target, tex_gl->texture);
    set_sampling(gl, tex_gl->target, params);
    define_level(gl, tex_gl, params);
    gl->BindTexture(tex_gl->target, 0);
    gl_check_error(gl, ra->log, "after creating texture");
    if (params->render_dst || params->blit_src || params->blit_dst || params->downloadable) {
        bool ok = params->format->renderable;
        if (!ok)
            QV_ERR(ra->log, "Trying to create renderable texture with unsupported format.\n");
        if (ok) {
            qv_assert(gl->qvgl_caps & QVGL_CAP_FB);
            ok = attach_framebuffer(ra, gl, tex_gl);
        }
        if (!ok) {
            gl_tex_destroy(ra, tex);
            return nullptr;
        }
    }
    return tex;
}

void gl_tex_destroy(struct ra *ra, struct ra_tex *tex)
{
    GL *gl = ra_gl_of(ra);
    auto *tex_gl = static_cast<struct ra_tex_gl *>(tex->priv);
    ra_buf_pool_uninit(ra, &tex_gl->pbo);
    if (tex_gl->own_objects) {
        if (tex_gl->fbo)
            gl->DeleteFramebuffers(1, &tex_gl->fbo);
        gl->DeleteTextures(1, &tex_gl->texture);
    }
    ta_free(tex);
}

struct ra_tex *ra_create_wrapped_tex(struct ra *ra, const struct ra_tex_params *params, GLuint gl_texture)
{
    struct ra_tex *tex = gl_tex_create_blank(ra, params);
    if (!tex)
        return nullptr;
    static_cast<struct ra_tex_gl *>(tex->priv)->texture = gl_texture;
    return tex;
}

// Stands for a framebuffer the caller owns.
static const struct gl_format fbo_dummy_gl_format = {"unknown", 0, GL_RGBA, 0, F_CR};
static const struct ra_format fbo_dummy_format = {
    .name = "unknown_fbo",
    .priv = const_cast<struct gl_format *>(&fbo_dummy_gl_format),
    .renderable = true,
    .dummy_format = true,
};

struct ra_tex *ra_create_wrapped_fb(struct ra *ra, GLuint gl_fbo, int w, int h)
{
    auto *tex = ta_xnew(ra, struct ra_tex);
    tex->params = ra_tex_params{.dimensions = 2, .w = w, .h = h, .d = 1, .format = &fbo_dummy_format,
                                .render_dst = true, .blit_src = true, .blit_dst = true};
    auto *tex_gl = ta_xnew(tex, struct ra_tex_gl);
    *tex_gl = ra_tex_gl{.target = GL_TEXTURE_2D, .fbo = gl_fbo, .format = GL_RGBA};
    tex->priv = tex_gl;
    return tex;
}

bool gl_tex_upload(struct ra *ra, const struct ra_tex_upload_params *params)
{
    GL *gl = ra_gl_of(ra);
    struct ra_tex *tex = params->tex;
    struct ra_buf *buf = params->buf;
    auto *tex_gl = static_cast<struct ra_tex_gl *>(tex->priv);
    auto *buf_gl = buf ? static_cast<struct ra_buf_gl *>(buf->priv) : nullptr;
    qv_assert(tex->params.host_mutable);
    qv_assert(!params->buf || !params->src);
    if (ra->use_pbo && !params->buf)
        return ra_tex_upload_pbo(ra, &tex_gl->pbo, params);
    const void *src = params->src;
    if (buf) {
        gl->BindBuffer(GL_PIXEL_UNPACK_BUFFER, buf_gl->buffer);
        src = reinterpret_cast<void *>(params->buf_offset);
    }
    gl->BindTexture(tex_gl->target, tex_gl->texture);
    if (params->invalidate && gl->InvalidateTexImage)
        gl->InvalidateTexImage(tex_gl->texture, 0);
    switch (tex->params.dimensions) {
    case 1:
        gl->TexImage1D(tex_gl->target, 0, tex_gl->internal_format, tex->params.w, 0, tex_gl->format, tex_gl->type,
                       src);
        break;
    case 2: {
        struct qv_rect rc = {0, 0, tex->params.w, tex->params.h};
        if (params->rc)
            rc = *params->rc;
        gl_upload_tex(gl, tex_gl->target, tex_gl->format, tex_gl->type, src, params->stride, rc.x0, rc.y0,
                      rc.x1 - rc.x0, rc.y1 - rc.y0);
        break;
    }
    case 3:
        gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl->TexImage3D(GL_TEXTURE_3D, 0, tex_gl->internal_format, tex->params.w, tex->params.h, tex->params.d, 0,
                       tex_gl->format, tex_gl->type, src);
        gl->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        break;
    }
    gl->BindTexture(tex_gl->target, 0);
    if (buf) {
        gl->BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        if (buf->params.host_mapped) {
            gl->DeleteSync(buf_gl->fence);
            buf_gl->fence = gl->FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        }
    }
    return true;
}

bool gl_tex_download(struct ra *ra, struct ra_tex_download_params *params)
{
    GL *gl = ra_gl_of(ra);
    struct ra_tex *tex = params->tex;
    auto *tex_gl = static_cast<struct ra_tex_gl *>(tex->priv);
    if (!tex_gl->fbo)
        return false;
    return gl_read_fbo_contents(gl, tex_gl->fbo, 1, tex_gl->format, tex_gl->type, tex->params.w, tex->params.h,
                                static_cast<uint8_t *>(params->dst), params->stride);
}

struct ra_buf *gl_buf_create(struct ra *ra, const struct ra_buf_params *params)
{
    GL *gl = ra_gl_of(ra);
    if (params->host_mapped && !gl->BufferStorage)
        return nullptr;
    auto *buf = ta_xnew(nullptr, struct ra_buf);
    buf->params = *params;
    buf->params.initial_data = nullptr;
    auto *buf_gl = ta_xnew(buf, struct ra_buf_gl);
    buf->priv = buf_gl;
    GLenum usage = 0;
    switch (params->type) {
    case RA_BUF_TYPE_TEX_UPLOAD: buf_gl->target = GL_PIXEL_UNPACK_BUFFER; usage = GL_STREAM_DRAW; break;
    case RA_BUF_TYPE_SHADER_STORAGE: buf_gl->target = GL_SHADER_STORAGE_BUFFER; usage = GL_STREAM_COPY; break;
    case RA_BUF_TYPE_UNIFORM: buf_gl->target = GL_UNIFORM_BUFFER; usage = GL_STATIC_DRAW; break;
    default: qv_assert(!"buffer of an unknown type");
    }
    gl->GenBuffers(1, &buf_gl->buffer);
    gl->BindBuffer(buf_gl->target, buf_gl->buffer);
    if (params->host_mapped) {
        GLbitfield flags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        GLbitfield storage = flags | (params->type == RA_BUF_TYPE_TEX_UPLOAD ? GL_CLIENT_STORAGE_BIT : 0);
        gl->BufferStorage(buf_gl->target, params->size, params->initial_data, storage);
        buf->data = gl->MapBufferRange(buf_gl->target, 0, params->size, flags);
        if (!buf->data) {
            gl_check_error(gl, ra->log, "mapping buffer");
            gl->BindBuffer(buf_gl->target, 0);
            gl_buf_destroy(ra, buf);
            return nullptr;
        }
    } else {
        gl->BufferData(buf_gl->target, params->size, params->initial_data, usage);
    }
    gl->BindBuffer(buf_gl->target, 0);
    return buf;
}

void gl_buf_destroy(struct ra *ra, struct ra_buf *buf)
{
    if (!buf)
        return;
    GL *gl = ra_gl_of(ra);
    auto *buf_gl = static_cast<struct ra_buf_gl *>(buf->priv);
    if (buf_gl->fence)
        gl->DeleteSync(buf_gl->fence);
    if (buf->data) {
        gl->BindBuffer(buf_gl->target, buf_gl->buffer);
        gl->UnmapBuffer(buf_gl->target);
        gl->BindBuffer(buf_gl->target, 0);
    }
    gl->DeleteBuffers(1, &buf_gl->buffer);
    ta_free(buf);
}

void gl_buf_update(struct ra *ra, struct ra_buf *buf, ptrdiff_t offset, const void *data, size_t size)
{
    GL *gl = ra_gl_of(ra);
    auto *buf_gl = static_cast<struct ra_buf_gl *>(buf->priv);
    qv_assert(buf->params.host_mutable);
    gl->BindBuffer(buf_gl->target, buf_gl->buffer);
    gl->BufferSubData(buf_gl->target, offset, size, data);
    gl->BindBuffer(buf_gl->target, 0);
}

bool gl_buf_poll(struct ra *ra, struct ra_buf *buf)
{
    auto *buf_gl = static_cast<struct ra_buf_gl *>(buf->priv);
    if (!buf->params.host_mapped || !buf_gl->fence)
        return true;  // the driver renames unmapped buffers
    GL *gl = ra_gl_of(ra);
    if (gl->ClientWaitSync(buf_gl->fence, 0, 0) == GL_ALREADY_SIGNALED) {
        gl->DeleteSync(buf_gl->fence);
        buf_gl->fence = nullptr;
        return true;
    }
    return false;
}
