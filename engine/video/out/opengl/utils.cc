#include "video/out/opengl/utils.h"

#include <initializer_list>

#include "misc/qv_assert.h"
#include "video/out/opengl/formats.h"

namespace {

int unpack_alignment(ptrdiff_t stride)
{
    for (int a : {8, 4, 2})
        if (stride % a == 0)
            return a;
    return 1;
}

const char *gl_error_to_string(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM: return "INVALID_ENUM";
    case GL_INVALID_VALUE: return "INVALID_VALUE";
    case GL_INVALID_OPERATION: return "INVALID_OPERATION";
    case GL_OUT_OF_MEMORY: return "OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "INVALID_FRAMEBUFFER_OPERATION";
    }
    return "unknown";
}

void enable_attribs(struct gl_vao *vao)
{
    GL *gl = vao->gl;
    for (int n = 0; n < vao->num_entries; n++) {
        const struct ra_renderpass_input *e = &vao->entries[n];
        GLenum type = 0;
        bool normalized = false;
        switch (e->type) {
        case RA_VARTYPE_INT: type = GL_INT; break;
        case RA_VARTYPE_FLOAT: type = GL_FLOAT; break;
        case RA_VARTYPE_BYTE_UNORM:
            type = GL_UNSIGNED_BYTE;
            normalized = true;
            break;
        default: qv_assert(!"vertex attribute of an unknown type");
        }
        qv_assert(e->dim_m == 1);
        gl->EnableVertexAttribArray(n);
        gl->VertexAttribPointer(n, e->dim_v, type, normalized, vao->stride, reinterpret_cast<void *>(e->offset));
    }
}

void disable_attribs(struct gl_vao *vao)
{
    for (int n = 0; n < vao->num_entries; n++)
        vao->gl->DisableVertexAttribArray(n);
}

void APIENTRY gl_debug_cb(GLenum, GLenum, GLuint, GLenum severity, GLsizei, const GLchar *message, const void *user)
{
    auto *log = static_cast<struct qv_log *>(const_cast<void *>(user));
    int level = QV_MSGL_ERR;
    switch (severity) {
    case GL_DEBUG_SEVERITY_NOTIFICATION: level = QV_MSGL_V; break;
    case GL_DEBUG_SEVERITY_LOW: level = QV_MSGL_INFO; break;
    case GL_DEBUG_SEVERITY_MEDIUM: level = QV_MSGL_WARN; break;
    }
    qv_msg(log, level, "GL: %s\n", message);
}

}  // namespace

void gl_upload_tex(GL *gl, GLenum target, GLenum format, GLenum type, const void *data, ptrdiff_t stride, int x, int y,
                   int w, int h)
{
    int bpp = gl_bytes_per_pixel(format, type);
    const uint8_t *rows = static_cast<const uint8_t *>(data);
    if (w <= 0 || h <= 0 || !bpp)
        return;
    qv_assert(stride > 0);
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment(stride));
    bool row_length = gl->qvgl_caps & QVGL_CAP_ROW_LENGTH;
    if (row_length)
        gl->PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / bpp));
    if (row_length || stride == static_cast<ptrdiff_t>(w) * bpp) {
        gl->TexSubImage2D(target, 0, x, y, w, h, format, type, data);
    } else {
        for (int n = 0; n < h; n++)
            gl->TexSubImage2D(target, 0, x, y + n, w, 1, format, type, rows + n * stride);
    }
    if (row_length)
        gl->PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

bool gl_read_fbo_contents(GL *gl, int fbo, int dir, GLenum format, GLenum type, int w, int h, uint8_t *dst,
                          ptrdiff_t stride)
{
    qv_assert(dir == 1);
    if (fbo == 0 && gl->es)
        return false;  // the front buffer cannot be read on ES
    gl->BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
    if (gl->ReadBuffer)
        gl->ReadBuffer(fbo ? GL_COLOR_ATTACHMENT0 : GL_FRONT);
    for (int y = 0; y < h; y++)
        gl->ReadPixels(0, y, w, 1, format, type, dst + y * stride);
    gl->PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

void gl_vao_init(struct gl_vao *vao, GL *gl, int stride, const struct ra_renderpass_input *entries, int num_entries)
{
    qv_assert(!vao->vao && !vao->buffer);
    *vao = gl_vao{.gl = gl, .stride = stride, .entries = entries, .num_entries = num_entries};
    gl->GenBuffers(1, &vao->buffer);
    if (gl->BindVertexArray) {
        gl->BindBuffer(GL_ARRAY_BUFFER, vao->buffer);
        gl->GenVertexArrays(1, &vao->vao);
        gl->BindVertexArray(vao->vao);
        enable_attribs(vao);
        gl->BindVertexArray(0);
        gl->BindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

void gl_vao_uninit(struct gl_vao *vao)
{
    GL *gl = vao->gl;
    if (!gl)
        return;
    if (gl->DeleteVertexArrays)
        gl->DeleteVertexArrays(1, &vao->vao);
    gl->DeleteBuffers(1, &vao->buffer);
    *vao = gl_vao{};
}

void gl_vao_draw_data(struct gl_vao *vao, GLenum prim, void *ptr, size_t num)
{
    GL *gl = vao->gl;
    if (ptr) {
        gl->BindBuffer(GL_ARRAY_BUFFER, vao->buffer);
        gl->BufferData(GL_ARRAY_BUFFER, num * vao->stride, ptr, GL_STREAM_DRAW);
        gl->BindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (vao->vao) {
        gl->BindVertexArray(vao->vao);
    } else {
        gl->BindBuffer(GL_ARRAY_BUFFER, vao->buffer);
        enable_attribs(vao);
        gl->BindBuffer(GL_ARRAY_BUFFER, 0);
    }
    gl->DrawArrays(prim, 0, static_cast<GLsizei>(num));
    if (vao->vao)
        gl->BindVertexArray(0);
    else
        disable_attribs(vao);
}

void gl_check_error(GL *gl, struct qv_log *log, const char *info)
{
    for (GLenum error; (error = gl->GetError()) != GL_NO_ERROR;)
        QV_ERR(log, "%s: OpenGL error %s.\n", info, gl_error_to_string(error));
}

void gl_set_debug_logger(GL *gl, struct qv_log *log)
{
    if (gl->DebugMessageCallback)
        gl->DebugMessageCallback(log ? gl_debug_cb : nullptr, log);
}
