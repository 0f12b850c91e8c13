// Small OpenGL routines: row-wise uploads and read-back, the vertex input
// of raster passes, error checks and the debug-message logger.
#pragma once
#include <stddef.h>

#include "video/out/gpu/ra.h"
#include "video/out/opengl/common.h"

void gl_upload_tex(GL *gl, GLenum target, GLenum format, GLenum type, const void *data, ptrdiff_t stride, int x, int y,
                   int w, int h);
bool gl_read_fbo_contents(GL *gl, int fbo, int dir, GLenum format, GLenum type, int w, int h, uint8_t *dst,
                          ptrdiff_t stride);

struct gl_vao {
    GL *gl = {};
    GLuint vao = {};
    GLuint buffer = {};
    int stride = {};
    const struct ra_renderpass_input *entries = {};
    int num_entries = {};
};

void gl_vao_init(struct gl_vao *vao, GL *gl, int stride, const struct ra_renderpass_input *entries, int num_entries);
void gl_vao_uninit(struct gl_vao *vao);
void gl_vao_draw_data(struct gl_vao *vao, GLenum prim, void *ptr, size_t num);

void gl_check_error(GL *gl, struct qv_log *log, const char *info);
void gl_set_debug_logger(GL *gl, struct qv_log *log);
