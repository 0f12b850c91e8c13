// The shader cache's state, shared by its source files.
#pragma once
#include <stdarg.h>

#include "video/out/gpu/shader_cache.h"

enum sc_uniform_type { SC_UNIFORM_TYPE_GLOBAL, SC_UNIFORM_TYPE_UBO, SC_UNIFORM_TYPE_PUSHC };

union uniform_val {
    float f[9];
    int i[4];
    struct ra_tex *tex;
    struct ra_buf *buf;
};

struct sc_uniform {
    enum sc_uniform_type type = {};
    struct ra_renderpass_input input = {};
    const char *glsl_type = {};
    union uniform_val v = {};
    char *buffer_format = {};
    struct ra_layout layout = {};
    size_t offset = {};
};

struct sc_cached_uniform {
    union uniform_val v;
    int index;
    bool set;
};

struct sc_entry {
    struct ra_renderpass *pass;
    struct sc_cached_uniform *cached_uniforms;
    int num_cached_uniforms;
    bstr total;
    struct timer_pool *timer;
    struct ra_buf *ubo;
    int ubo_index;
    uint8_t *pushc;
};

struct gl_shader_cache {
    struct ra *ra;
    struct qv_log *log;
    char **exts;
    int num_exts;
    bstr prelude_text, header_text, text;
    int next_binding[8];
    bool next_uniform_dynamic;
    struct ra_renderpass_params params;
    struct sc_entry **entries;
    int num_entries;
    struct sc_entry *current_shader;
    struct sc_uniform *uniforms;
    int num_uniforms;
    int ubo_binding;
    size_t ubo_size, pushc_size;
    struct ra_renderpass_input_val *values;
    int num_values;
    bool needs_reset;
    bool error_state;
    bstr tmp[6];  // prelude, vertex shader, vertex main, fragment inputs, fragment or compute shader, key
    char *cache_dir;
    struct qov_global *global;
};

// Text helpers on the cache's byte strings (always NUL-terminated).
void sc_append(bstr *s, const char *text);
void sc_append_va(bstr *s, const char *fmt, va_list ap);
void sc_appendf(bstr *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void sc_clear(bstr *s);
// Frees every entry.
void sc_flush_cache(struct gl_shader_cache *sc);
