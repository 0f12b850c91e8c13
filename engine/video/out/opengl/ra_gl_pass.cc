// Shader passes of the OpenGL GPU abstraction: programs from binaries or
// sources, uniform binding, draws and compute dispatches.
#include <string.h>

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/out/opengl/ra_gl_private.h"

namespace {

int log_level(bool ok, GLint log_length)
{
    if (!ok)
        return QV_MSGL_ERR;
    return log_length > 1 ? QV_MSGL_V : QV_MSGL_DEBUG;
}

void compile_attach_shader(struct ra *ra, GLuint program, GLenum type, const char *source, bool *ok)
{
    GL *gl = ra_gl_of(ra);
    GLuint shader = gl->CreateShader(type);
    gl->ShaderSource(shader, 1, &source, nullptr);
    gl->CompileShader(shader);
    GLint status = 0, log_length = 0;
    gl->GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    gl->GetShaderiv(shader, GL_INFO_LOG_LENGTH, &log_length);
    int level = log_level(status, log_length);
    if (qv_msg_test(ra->log, level)) {
        const char *kind = type == GL_COMPUTE_SHADER ? "compute" : type == GL_VERTEX_SHADER ? "vertex" : "fragment";
        qv_msg(ra->log, level, "%s shader source:\n", kind);
        qv_log_source(ra->log, level, source);
        if (log_length > 1) {
            char *logstr = static_cast<char *>(ta_xzalloc_size(nullptr, log_length + 1));
            gl->GetShaderInfoLog(shader, log_length, nullptr, logstr);
            qv_msg(ra->log, level, "%s shader compile log (status=%d):\n%s\n", kind, status, logstr);
            ta_free(logstr);
        }
    }
    if (gl->GetTranslatedShaderSourceANGLE && qv_msg_test(ra->log, QV_MSGL_DEBUG)) {
        GLint len = 0;
        gl->GetShaderiv(shader, GL_TRANSLATED_SHADER_SOURCE_LENGTH_ANGLE, &len);
        if (len > 0) {
            char *text = static_cast<char *>(ta_xzalloc_size(nullptr, len + 1));
            gl->GetTranslatedShaderSourceANGLE(shader, len, nullptr, text);
            QV_DBG(ra->log, "Translated shader:\n");
            qv_log_source(ra->log, QV_MSGL_DEBUG, text);
            ta_free(text);
        }
    }
    gl->AttachShader(program, shader);
    gl->DeleteShader(shader);
    *ok &= status != 0;
}

bool link_program(struct ra *ra, GLuint program)
{
    GL *gl = ra_gl_of(ra);
    gl->LinkProgram(program);
    GLint status = 0, log_length = 0;
    gl->GetProgramiv(program, GL_LINK_STATUS, &status);
    gl->GetProgramiv(program, GL_INFO_LOG_LENGTH, &log_length);
    int level = log_level(status, log_length);
    if (qv_msg_test(ra->log, level)) {
        char *logstr = static_cast<char *>(ta_xzalloc_size(nullptr, log_length + 1));
        gl->GetProgramInfoLog(program, log_length, nullptr, logstr);
        qv_msg(ra->log, level, "shader link log (status=%d): %s\n", status, logstr);
        ta_free(logstr);
    }
    return status != 0;
}

// A program from a binary of an earlier run (format, then the bytes); 0 when
// there is none or the driver refuses it.
GLuint load_cached_program(struct ra *ra, const struct ra_renderpass_params *params)
{
    GL *gl = ra_gl_of(ra);
    bstr cached = params->cached_program;
    if (!gl->ProgramBinary || cached.len <= 4)
        return 0;
    GLenum format;
    memcpy(&format, cached.start, 4);
    gl_check_error(gl, ra->log, "before loading program");
    GLuint program = gl->CreateProgram();
    gl->ProgramBinary(program, format, cached.start + 4, static_cast<GLsizei>(cached.len - 4));
    gl->GetError();  // a refused binary is not an error of the caller's
    GLint status = 0;
    gl->GetProgramiv(program, GL_LINK_STATUS, &status);
    if (status) {
        QV_DBG(ra->log, "Loading binary program succeeded.\n");
        return program;
    }
    gl->DeleteProgram(program);
    return 0;
}

GLuint compile_program(struct ra *ra, const struct ra_renderpass_params *p)
{
    GL *gl = ra_gl_of(ra);
    GLuint program = gl->CreateProgram();
    bool ok = true;
    if (p->type == RA_RENDERPASS_TYPE_COMPUTE) {
        compile_attach_shader(ra, program, GL_COMPUTE_SHADER, p->compute_shader, &ok);
    } else {
        compile_attach_shader(ra, program, GL_VERTEX_SHADER, p->vertex_shader, &ok);
        compile_attach_shader(ra, program, GL_FRAGMENT_SHADER, p->frag_shader, &ok);
        for (int n = 0; n < p->num_vertex_attribs; n++)
            gl->BindAttribLocation(program, n, p->vertex_attribs[n].name);
    }
    ok &= link_program(ra, program);
    if (!ok) {
        gl->DeleteProgram(program);
        return 0;
    }
    return program;
}

// Keeps the program's binary (format first) for the next run.
void save_binary(struct ra *ra, GLuint program, struct ra_renderpass *pass)
{
    GL *gl = ra_gl_of(ra);
    if (!gl->GetProgramBinary)
        return;
    GLint size = 0;
    gl->GetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &size);
    auto *buffer = static_cast<uint8_t *>(ta_xzalloc_size(pass, size + 4));
    GLsizei length = 0;
    GLenum format = 0;
    gl->GetProgramBinary(program, size, &length, &format, buffer + 4);
    memcpy(buffer, &format, 4);
    if (length > 0) {
        pass->params.cached_program = bstr{buffer, static_cast<size_t>(length) + 4};
    } else {
        ta_free(buffer);
    }
}

GLenum blend_factor(enum ra_blend b)
{
    switch (b) {
    case RA_BLEND_ZERO: return GL_ZERO;
    case RA_BLEND_ONE: return GL_ONE;
    case RA_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case RA_BLEND_ONE_MINUS_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    }
    return GL_ZERO;
}

void update_uniform(struct ra *ra, struct ra_renderpass *pass, const struct ra_renderpass_input_val *val)
{
    GL *gl = ra_gl_of(ra);
    auto *pass_gl = static_cast<struct ra_renderpass_gl *>(pass->priv);
    qv_assert(val->index >= 0 && val->index < pass->params.num_inputs);
    struct ra_renderpass_input *input = &pass->params.inputs[val->index];
    GLint loc = pass_gl->uniform_loc[val->index];
    switch (input->type) {
    case RA_VARTYPE_INT: {
        qv_assert(input->dim_v * input->dim_m == 1);
        if (loc >= 0)
            gl->Uniform1i(loc, *static_cast<int *>(val->data));
        break;
    }
    case RA_VARTYPE_FLOAT: {
        auto *f = static_cast<float *>(val->data);
        if (loc < 0)
            break;
        if (input->dim_m == 1 && input->dim_v == 1)
            gl->Uniform1f(loc, f[0]);
        else if (input->dim_m == 1 && input->dim_v == 2)
            gl->Uniform2f(loc, f[0], f[1]);
        else if (input->dim_m == 1 && input->dim_v == 3)
            gl->Uniform3f(loc, f[0], f[1], f[2]);
        else if (input->dim_m == 2 && input->dim_v == 2)
            gl->UniformMatrix2fv(loc, 1, GL_FALSE, f);
        else if (input->dim_m == 3 && input->dim_v == 3)
            gl->UniformMatrix3fv(loc, 1, GL_FALSE, f);
        else
            qv_assert(!"uniform of an unsupported shape");
        break;
    }
    case RA_VARTYPE_TEX: {
        auto *tex = *static_cast<struct ra_tex **>(val->data);
        auto *tex_gl = static_cast<struct ra_tex_gl *>(tex->priv);
        qv_assert(tex->params.render_src);
        gl->ActiveTexture(GL_TEXTURE0 + input->binding);
        gl->BindTexture(tex_gl->target, tex_gl->texture);
        break;
    }
    case RA_VARTYPE_IMG_W: {
        auto *tex = *static_cast<struct ra_tex **>(val->data);
        auto *tex_gl = static_cast<struct ra_tex_gl *>(tex->priv);
        qv_assert(tex->params.storage_dst);
        gl->BindImageTexture(input->binding, tex_gl->texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, tex_gl->internal_format);
        break;
    }
    case RA_VARTYPE_BUF_RO:
    case RA_VARTYPE_BUF_RW: {
        auto *buf = *static_cast<struct ra_buf **>(val->data);
        auto *buf_gl = static_cast<struct ra_buf_gl *>(buf->priv);
        gl->BindBufferBase(buf_gl->target, input->binding, buf_gl->buffer);
        if (input->type == RA_VARTYPE_BUF_RW)
            gl->MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        break;
    }
    default: qv_assert(!"input of an unknown type");
    }
}

void disable_binding(struct ra *ra, struct ra_renderpass *pass, const struct ra_renderpass_input_val *val)
{
    GL *gl = ra_gl_of(ra);
    struct ra_renderpass_input *input = &pass->params.inputs[val->index];
    switch (input->type) {
    case RA_VARTYPE_IMG_W:
    case RA_VARTYPE_TEX: {
        auto *tex = *static_cast<struct ra_tex **>(val->data);
        auto *tex_gl = static_cast<struct ra_tex_gl *>(tex->priv);
        qv_assert(tex->params.render_src);
        if (input->type == RA_VARTYPE_TEX) {
            gl->ActiveTexture(GL_TEXTURE0 + input->binding);
            gl->BindTexture(tex_gl->target, 0);
        } else {
            gl->BindImageTexture(input->binding, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, tex_gl->internal_format);
        }
        break;
    }
    case RA_VARTYPE_BUF_RW:
        gl->BindBufferBase(GL_SHADER_STORAGE_BUFFER, input->binding, 0);
        break;
    default: break;
    }
}

void draw(struct ra *ra, const struct ra_renderpass_run_params *p)
{
    GL *gl = ra_gl_of(ra);
    struct ra_renderpass *pass = p->pass;
    auto *pass_gl = static_cast<struct ra_renderpass_gl *>(pass->priv);
    struct ra_tex *target = p->target;
    auto *target_gl = static_cast<struct ra_tex_gl *>(target->priv);
    qv_assert(target->params.render_dst);
    qv_assert(target->params.format == pass->params.target_format);
    gl->BindFramebuffer(GL_FRAMEBUFFER, target_gl->fbo);
    if (pass->params.invalidate_target && gl->InvalidateFramebuffer) {
        GLenum fb = target_gl->fbo ? GL_COLOR_ATTACHMENT0 : GL_COLOR;
        gl->InvalidateFramebuffer(GL_FRAMEBUFFER, 1, &fb);
    }
    gl->Viewport(p->viewport.x0, p->viewport.y0, p->viewport.x1 - p->viewport.x0, p->viewport.y1 - p->viewport.y0);
    gl->Scissor(p->scissors.x0, p->scissors.y0, p->scissors.x1 - p->scissors.x0, p->scissors.y1 - p->scissors.y0);
    gl->Enable(GL_SCISSOR_TEST);
    if (pass->params.enable_blend) {
        gl->BlendFuncSeparate(blend_factor(pass->params.blend_src_rgb), blend_factor(pass->params.blend_dst_rgb),
                              blend_factor(pass->params.blend_src_alpha), blend_factor(pass->params.blend_dst_alpha));
        gl->Enable(GL_BLEND);
    }
    gl_vao_draw_data(&pass_gl->vao, GL_TRIANGLES, p->vertex_data, p->vertex_count);
    gl->Disable(GL_SCISSOR_TEST);
    gl->Disable(GL_BLEND);
    gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

struct ra_renderpass *gl_renderpass_create(struct ra *ra, const struct ra_renderpass_params *params)
{
    GL *gl = ra_gl_of(ra);
    auto *pass = ta_xnew(nullptr, struct ra_renderpass);
    pass->params = *ra_renderpass_params_copy(pass, params);
    pass->params.cached_program = bstr{};
    auto *pass_gl = ta_xnew(pass, struct ra_renderpass_gl);
    pass->priv = pass_gl;
    GLuint program = load_cached_program(ra, params);
    if (!program) {
        program = compile_program(ra, params);
        if (!program) {
            ta_free(pass);
            return nullptr;
        }
        save_binary(ra, program, pass);
    }
    pass_gl->program = program;
    gl->UseProgram(program);
    pass_gl->num_uniform_loc = params->num_inputs;
    pass_gl->uniform_loc = static_cast<GLint *>(ta_xzalloc_size(pass_gl, sizeof(GLint) * (params->num_inputs + 1)));
    for (int n = 0; n < params->num_inputs; n++) {
        const struct ra_renderpass_input *input = &params->inputs[n];
        GLint loc = gl->GetUniformLocation(program, input->name);
        pass_gl->uniform_loc[n] = loc;
        if (input->type == RA_VARTYPE_TEX || input->type == RA_VARTYPE_IMG_W)
            gl->Uniform1i(loc, input->binding);
    }
    gl->UseProgram(0);
    gl_vao_init(&pass_gl->vao, gl, pass->params.vertex_stride, pass->params.vertex_attribs,
                pass->params.num_vertex_attribs);
    return pass;
}

void gl_renderpass_destroy(struct ra *ra, struct ra_renderpass *pass)
{
    if (!pass)
        return;
    auto *pass_gl = static_cast<struct ra_renderpass_gl *>(pass->priv);
    ra_gl_of(ra)->DeleteProgram(pass_gl->program);
    gl_vao_uninit(&pass_gl->vao);
    ta_free(pass);
}

void gl_renderpass_run(struct ra *ra, const struct ra_renderpass_run_params *p)
{
    GL *gl = ra_gl_of(ra);
    struct ra_renderpass *pass = p->pass;
    auto *pass_gl = static_cast<struct ra_renderpass_gl *>(pass->priv);
    gl->UseProgram(pass_gl->program);
    for (int n = 0; n < p->num_values; n++)
        update_uniform(ra, pass, &p->values[n]);
    gl->ActiveTexture(GL_TEXTURE0);
    switch (pass->params.type) {
    case RA_RENDERPASS_TYPE_RASTER: draw(ra, p); break;
    case RA_RENDERPASS_TYPE_COMPUTE:
        gl->DispatchCompute(p->compute_groups[0], p->compute_groups[1], p->compute_groups[2]);
        gl->MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        break;
    default: qv_assert(!"pass of an unknown type");
    }
    for (int n = 0; n < p->num_values; n++)
        disable_binding(ra, pass, &p->values[n]);
    gl->ActiveTexture(GL_TEXTURE0);
    gl->UseProgram(0);
}
