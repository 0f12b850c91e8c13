// The shader cache: shader passes described as GLSL text and named
// uniforms, compiled once per distinct text, run with only changed values.
#pragma once
#include "misc/bstr.h"
#include "video/out/gpu/ra.h"
#include "video/out/gpu/utils.h"

struct qov_global;
struct gl_shader_cache;

struct gl_shader_cache *gl_sc_create(struct ra *ra, struct qov_global *global, struct qv_log *log);
void gl_sc_destroy(struct gl_shader_cache *sc);
bool gl_sc_error_state(struct gl_shader_cache *sc);
void gl_sc_reset_error(struct gl_shader_cache *sc);
void gl_sc_set_cache_dir(struct gl_shader_cache *sc, const char *dir);
void gl_sc_enable_extension(struct gl_shader_cache *sc, const char *name);

void gl_sc_add(struct gl_shader_cache *sc, const char *text);
void gl_sc_addf(struct gl_shader_cache *sc, const char *textf, ...) __attribute__((format(printf, 2, 3)));
void gl_sc_hadd(struct gl_shader_cache *sc, const char *text);
void gl_sc_haddf(struct gl_shader_cache *sc, const char *textf, ...) __attribute__((format(printf, 2, 3)));
void gl_sc_hadd_bstr(struct gl_shader_cache *sc, struct bstr text);
void gl_sc_paddf(struct gl_shader_cache *sc, const char *textf, ...) __attribute__((format(printf, 2, 3)));

void gl_sc_uniform_dynamic(struct gl_shader_cache *sc);
void gl_sc_uniform_texture(struct gl_shader_cache *sc, const char *name, struct ra_tex *tex);
void gl_sc_uniform_image2D_wo(struct gl_shader_cache *sc, const char *name, struct ra_tex *tex);
void gl_sc_ssbo(struct gl_shader_cache *sc, const char *name, struct ra_buf *buf, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void gl_sc_uniform_f(struct gl_shader_cache *sc, const char *name, float f);
void gl_sc_uniform_i(struct gl_shader_cache *sc, const char *name, int f);
void gl_sc_uniform_vec2(struct gl_shader_cache *sc, const char *name, float f[2]);
void gl_sc_uniform_vec3(struct gl_shader_cache *sc, const char *name, float f[3]);
void gl_sc_uniform_mat2(struct gl_shader_cache *sc, const char *name, bool transpose, float *v);
void gl_sc_uniform_mat3(struct gl_shader_cache *sc, const char *name, bool transpose, float *v);

void gl_sc_blend(struct gl_shader_cache *sc, enum ra_blend blend_src_rgb, enum ra_blend blend_dst_rgb,
                 enum ra_blend blend_src_alpha, enum ra_blend blend_dst_alpha);
const char *gl_sc_bvec(struct gl_shader_cache *sc, int dims);

struct qv_pass_perf gl_sc_dispatch_draw(struct gl_shader_cache *sc, struct ra_tex *target, bool discard,
                                        const struct ra_renderpass_input *vao, int vao_len, size_t vertex_stride,
                                        void *ptr, size_t num);
struct qv_pass_perf gl_sc_dispatch_compute(struct gl_shader_cache *sc, int w, int h, int d);
void gl_sc_reset(struct gl_shader_cache *sc);
