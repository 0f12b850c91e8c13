// State of the OpenGL GPU abstraction shared by its source files.
#pragma once
#include "video/out/gpu/utils.h"
#include "video/out/opengl/formats.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/opengl/utils.h"

#ifndef GL_TEXTURE_EXTERNAL_OES
#define GL_TEXTURE_EXTERNAL_OES 0x8D65
#endif

struct ra_gl {
    GL *gl = {};
    bool debug_enable = {};
    bool timer_active = {};
};

struct ra_tex_gl {
    struct ra_buf_pool pbo = {};
    bool own_objects = {};
    GLenum target = {};
    GLuint texture = {};
    GLuint fbo = {};
    GLint internal_format = {};
    GLenum format = {};
    GLenum type = {};
};

struct ra_buf_gl {
    GLenum target = {};
    GLuint buffer = {};
    GLsync fence = {};
};

struct ra_renderpass_gl {
    GLuint program;
    GLint *uniform_loc;
    int num_uniform_loc;
    struct gl_vao vao;
};

struct gl_timer {
    GLuint query[8];
    int idx;
    uint64_t result;
    bool active;
};

extern const struct ra_fns ra_fns_gl;

inline GL *ra_gl_of(struct ra *ra)
{
    return static_cast<struct ra_gl *>(ra->priv)->gl;
}

// Texture and buffer slots (ra_gl_tex.cc), pass slots (ra_gl_pass.cc).
void gl_tex_destroy(struct ra *ra, struct ra_tex *tex);
struct ra_tex *gl_tex_create(struct ra *ra, const struct ra_tex_params *params);
bool gl_tex_upload(struct ra *ra, const struct ra_tex_upload_params *params);
bool gl_tex_download(struct ra *ra, struct ra_tex_download_params *params);
struct ra_tex *gl_tex_create_blank(struct ra *ra, const struct ra_tex_params *params);
struct ra_buf *gl_buf_create(struct ra *ra, const struct ra_buf_params *params);
void gl_buf_destroy(struct ra *ra, struct ra_buf *buf);
void gl_buf_update(struct ra *ra, struct ra_buf *buf, ptrdiff_t offset, const void *data, size_t size);
bool gl_buf_poll(struct ra *ra, struct ra_buf *buf);
struct ra_renderpass *gl_renderpass_create(struct ra *ra, const struct ra_renderpass_params *params);
void gl_renderpass_destroy(struct ra *ra, struct ra_renderpass *pass);
void gl_renderpass_run(struct ra *ra, const struct ra_renderpass_run_params *params);
