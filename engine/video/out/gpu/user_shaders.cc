// The user shader file parser: a file is a series of blocks, each a run of
// "//!" directive lines and a body up to the next "//!". Pass blocks become
// hook passes, "//!TEXTURE" blocks lookup textures. Everything is read
// through byte-string views with their lengths, never past the text.
#define _GNU_SOURCE 1
#include <errno.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "video/out/gpu/user_shaders.h"

static const struct gl_transform identity_transform = {{{1.0, 0.0}, {0.0, 1.0}}, {0.0, 0.0}};

// Offset of the first "//!" at or after the start, or the length.
static size_t find_marker(struct bstr s)
{
    if (!s.len)
        return 0;
    const void *at = memmem(s.start, s.len, "//!", 3);
    return at ? (size_t)((const unsigned char *)at - s.start) : s.len;
}

// The next line (with its newline) and the rest after it.
static struct bstr next_line(struct bstr s, struct bstr *rest)
{
    const void *nl = s.len ? memchr(s.start, '\n', s.len) : nullptr;
    size_t n = nl ? (size_t)((const unsigned char *)nl - s.start) + 1 : s.len;
    *rest = bstr{s.start + n, s.len - n};
    return bstr{s.start, n};
}

// Reads up to `max` blank-separated decimal integers as "%d" would, each
// within the range of int; returns how many were read.
static int scan_ints(struct bstr s, int *out, int max)
{
    char *text = bstrto0(nullptr, s);
    const char *p = text;
    int n = 0;
    while (n < max) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            p++;
        char *end;
        errno = 0;
        long long v = strtoll(p, &end, 10);
        if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
            break;
        out[n++] = (int)v;
        p = end;
    }
    ta_free(text);
    return n;
}

// Splits off the directive lines at the start of *body; calls `fn` for each
// directive (the text after "//!") until it fails. The body that follows
// runs up to the next marker.
template <typename F>
static bool parse_block(struct bstr *text, struct bstr *body, F fn)
{
    while (true) {
        struct bstr rest;
        struct bstr line = bstr_strip(next_line(*text, &rest));
        if (!bstr_eatstart0(&line, "//!"))
            break;
        *text = rest;
        if (!fn(line))
            return false;
    }
    size_t end = find_marker(*text);
    *body = bstr{text->start, end};
    *text = bstr{text->start + end, text->len - end};
    return true;
}

static bool add_name(struct qv_log *log, struct bstr *list, int max, struct bstr name, const char *what)
{
    for (int n = 0; n < max; n++) {
        if (!list[n].start) {
            list[n] = name;
            return true;
        }
    }
    QV_ERR(log, "Passes may only %s up to %d textures!\n", what, max);
    return false;
}

static bool parse_compute(struct bstr line, struct compute_setup *out)
{
    int v[4];
    int n = scan_ints(line, v, 4);
    if (n != 4 && n != 2)
        return false;
    *out = compute_setup{.active = true, .block_w = v[0], .block_h = v[1], .threads_w = n == 4 ? v[2] : 0,
                         .threads_h = n == 4 ? v[3] : 0, .directly_writes = true};
    return true;
}

static bool parse_offset(struct bstr line, struct user_shader_pass *out)
{
    if (bstr_equals0(bstr_strip(line), "ALIGN")) {
        out->align_offset = true;
        return true;
    }
    float ox, oy;
    if (bstr_sscanf(line, "%f %f", &ox, &oy) != 2)
        return false;
    out->offset.t[0] = ox;
    out->offset.t[1] = oy;
    return true;
}

// The value of a directive that parses an argument (index into
// parsed_directives).
static bool parse_pass_value(int which, struct bstr line, struct user_shader_pass *out)
{
    switch (which) {
    case 0: return parse_offset(line, out);
    case 1: return parse_rpn_szexpr(line, out->width);
    case 2: return parse_rpn_szexpr(line, out->height);
    case 3: return parse_rpn_szexpr(line, out->cond);
    case 4:
        // A pass writes at most the four components of a texel.
        return scan_ints(line, &out->components, 1) == 1 && out->components >= 0 && out->components <= 4;
    default: return parse_compute(line, &out->compute);
    }
}

static const char *const parsed_directives[] = {"OFFSET", "WIDTH", "HEIGHT", "WHEN", "COMPONENTS", "COMPUTE"};

// One directive of a pass block; false after logging its error.
static bool parse_pass_directive(struct qv_log *log, struct bstr line, struct user_shader_pass *out)
{
    struct bstr full = line;
    if (bstr_eatstart0(&line, "HOOK"))
        return add_name(log, out->hook_tex, SHADER_MAX_HOOKS, bstr_strip(line), "hook");
    if (bstr_eatstart0(&line, "BIND"))
        return add_name(log, out->bind_tex, SHADER_MAX_BINDS, bstr_strip(line), "bind");
    if (bstr_eatstart0(&line, "SAVE")) {
        out->save_tex = bstr_strip(line);
        return true;
    }
    if (bstr_eatstart0(&line, "DESC")) {
        out->desc = bstr_strip(line);
        return true;
    }
    for (int n = 0; n < (int)QV_ARRAY_SIZE(parsed_directives); n++) {
        if (!bstr_eatstart0(&line, parsed_directives[n]))
            continue;
        bool ok = parse_pass_value(n, line, out);
        if (!ok)
            QV_ERR(log, "Error while parsing %s!\n", parsed_directives[n]);
        return ok;
    }
    QV_ERR(log, "Unrecognized command '%.*s'!\n", BSTR_P(full));
    return false;
}

static bool parse_hook(struct qv_log *log, struct bstr *text, struct user_shader_pass *out)
{
    *out = user_shader_pass{};
    out->desc = bstr0("(unknown)");
    out->offset = identity_transform;
    out->width[0] = szexp{.tag = SZEXP_VAR_W, .val = {.varname = bstr0("HOOKED")}};
    out->height[0] = szexp{.tag = SZEXP_VAR_H, .val = {.varname = bstr0("HOOKED")}};
    out->cond[0] = szexp{.tag = SZEXP_CONST, .val = {.cval = 1.0f}};
    bool ok = parse_block(text, &out->pass_body,
                          [&](struct bstr line) { return parse_pass_directive(log, line, out); });
    if (!ok)
        return false;
    if (!out->hook_tex[0].start)
        QV_WARN(log, "Pass has no hooked textures (will be ignored)!\n");
    return true;
}

static bool parse_tex_size(struct bstr line, struct ra_tex_params *params)
{
    int v[3] = {1, 1, 1};
    int n = scan_ints(line, v, 3);
    if (n < 1)
        return false;
    for (int i = 0; i < n; i++) {
        if (v[i] < 1)
            return false;
    }
    params->dimensions = n;
    params->w = v[0];
    params->h = v[1];
    params->d = v[2];
    return true;
}

static const struct ra_format *find_format(struct ra *ra, struct bstr name)
{
    for (int n = 0; ra && n < ra->num_formats; n++) {
        const struct ra_format *fmt = ra->formats[n];
        if (fmt->pixel_size && !fmt->dummy_format && bstr_equals0(name, fmt->name))
            return fmt;
    }
    return nullptr;
}

// A directive of two choices: *out is whether the argument is `on`.
static bool parse_switch(struct qv_log *log, const char *what, struct bstr arg, const char *on, const char *off,
                         bool *out)
{
    bool is_on = bstr_equals0(arg, on);
    if (!is_on && !bstr_equals0(arg, off)) {
        QV_ERR(log, "Unrecognized %s: '%.*s'!\n", what, BSTR_P(arg));
        return false;
    }
    *out = is_on;
    return true;
}

// One directive of a texture block; false after logging its error.
static bool parse_tex_directive(struct qv_log *log, struct ra *ra, struct bstr line, struct user_shader_tex *out)
{
    struct bstr full = line;
    struct ra_tex_params *params = &out->params;
    if (bstr_eatstart0(&line, "TEXTURE")) {
        out->name = bstr_strip(line);
        return true;
    }
    if (bstr_eatstart0(&line, "SIZE")) {
        bool ok = parse_tex_size(line, params);
        if (!ok)
            QV_ERR(log, "Error while parsing SIZE!\n");
        return ok;
    }
    if (bstr_eatstart0(&line, "FORMAT ")) {
        struct bstr name = bstr_strip(line);
        params->format = find_format(ra, name);
        if (!params->format)
            QV_ERR(log, "Unrecognized/unavailable FORMAT name: '%.*s'!\n", BSTR_P(name));
        return params->format != nullptr;
    }
    if (bstr_eatstart0(&line, "FILTER"))
        return parse_switch(log, "FILTER", bstr_strip(line), "LINEAR", "NEAREST", &params->src_linear);
    if (bstr_eatstart0(&line, "BORDER"))
        return parse_switch(log, "BORDER", bstr_strip(line), "REPEAT", "CLAMP", &params->src_repeat);
    QV_ERR(log, "Unrecognized command '%.*s'!\n", BSTR_P(full));
    return false;
}

// The body's bytes as the texture's initial data, checked against its size.
static bool decode_tex_body(struct qv_log *log, struct bstr body, struct user_shader_tex *out)
{
    struct bstr hex = bstr_strip(body), data = {};
    if ((hex.len && memchr(hex.start, '\n', hex.len)) || !bstr_decode_hex(nullptr, hex, &data)) {
        QV_ERR(log, "Error while parsing TEXTURE body: must be a valid hexadecimal sequence, on a single line!\n");
        return false;
    }
    const struct ra_tex_params *p = &out->params;
    int64_t expected = (int64_t)p->w * p->h * p->d * p->format->pixel_size;
    if ((int64_t)data.len != expected) {
        QV_ERR(log, "Shader TEXTURE size mismatch: got %zd bytes, expected %" PRId64 "!\n", (ssize_t)data.len,
               expected);
        ta_free(data.start);
        return false;
    }
    out->params.initial_data = data.start;
    return true;
}

static bool parse_tex(struct qv_log *log, struct ra *ra, struct bstr *text, struct user_shader_tex *out)
{
    *out = user_shader_tex{};
    out->name = bstr0("USER_TEX");
    out->params = ra_tex_params{.dimensions = 2, .w = 1, .h = 1, .d = 1, .render_src = true, .src_linear = true};
    struct bstr body;
    if (!parse_block(text, &body, [&](struct bstr line) { return parse_tex_directive(log, ra, line, out); }))
        return false;
    if (!out->params.format) {
        QV_ERR(log, "No FORMAT specified.\n");
        return false;
    }
    if (out->params.src_linear && !out->params.format->linear_filter) {
        QV_ERR(log, "The specified texture format cannot be filtered!\n");
        return false;
    }
    return decode_tex_body(log, body, out);
}

void parse_user_shader(struct qv_log *log, struct ra *ra, struct bstr shader, void *priv,
                       bool (*dohook)(void *p, const struct user_shader_pass *hook),
                       bool (*dotex)(void *p, struct user_shader_tex tex))
{
    if (!dohook || !dotex || !shader.len)
        return;
    size_t start = find_marker(shader);
    if (start == shader.len) {
        QV_WARN(log, "Shader appears to contain no headers!\n");
        return;
    }
    shader = bstr{shader.start + start, shader.len - start};
    while (shader.len > 0) {
        if (bstr_startswith0(shader, "//!TEXTURE")) {
            struct user_shader_tex t;
            if (!parse_tex(log, ra, &shader, &t) || !dotex(priv, t))
                return;
            continue;
        }
        struct user_shader_pass h;
        if (!parse_hook(log, &shader, &h) || !dohook(priv, &h))
            return;
    }
}
