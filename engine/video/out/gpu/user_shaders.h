// User shader files: blocks of render passes that hook into the renderer's
// named images and lookup textures given as hexadecimal data, with the
// postfix size expressions of the passes.
#pragma once
#include "misc/bstr.h"
#include "video/out/gpu/ra.h"
#include "video/out/gpu/utils.h"

#define SHADER_MAX_HOOKS 16
#define SHADER_MAX_BINDS 16
#define MAX_SZEXP_SIZE 32

// A compute dispatch a pass asks for: block size and threads per group.
struct compute_setup {
    bool active = {};
    int block_w = {};
    int block_h = {};
    int threads_w = {};
    int threads_h = {};
    bool directly_writes = {};
};

enum szexp_op {
    SZEXP_OP_ADD,
    SZEXP_OP_SUB,
    SZEXP_OP_MUL,
    SZEXP_OP_DIV,
    SZEXP_OP_MOD,
    SZEXP_OP_NOT,
    SZEXP_OP_GT,
    SZEXP_OP_LT,
    SZEXP_OP_EQ,
};

enum szexp_tag {
    SZEXP_END = 0,
    SZEXP_CONST,
    SZEXP_VAR_W,
    SZEXP_VAR_H,
    SZEXP_OP2,
    SZEXP_OP1,
};

struct szexp {
    enum szexp_tag tag = {};
    union {
        float cval;
        struct bstr varname;
        enum szexp_op op;
    } val = {};
};

struct user_shader_pass {
    struct bstr desc = {};
    struct bstr hook_tex[SHADER_MAX_HOOKS] = {};
    struct bstr bind_tex[SHADER_MAX_BINDS] = {};
    struct bstr save_tex = {};
    struct bstr pass_body = {};
    struct gl_transform offset = {};
    bool align_offset = {};
    struct szexp width[MAX_SZEXP_SIZE] = {};
    struct szexp height[MAX_SZEXP_SIZE] = {};
    struct szexp cond[MAX_SZEXP_SIZE] = {};
    int components = {};
    struct compute_setup compute = {};
};

struct user_shader_tex {
    struct bstr name = {};
    struct ra_tex_params params = {};
    struct ra_tex *tex = {};  // set by the renderer once created
};

// Parses a postfix expression into at most MAX_SZEXP_SIZE items from index 0
// on; the items after the last written one are left as they were.
bool parse_rpn_szexpr(struct bstr line, struct szexp out[MAX_SZEXP_SIZE]);

// The variable lookup of an evaluation: false when the name is unknown.
typedef bool (*szexp_lookup_fn)(void *priv, struct bstr var, float size[2]);

// Evaluates an expression; on failure warns and leaves *result untouched.
bool eval_szexpr(struct qv_log *log, void *priv, szexp_lookup_fn lookup, const struct szexp expr[MAX_SZEXP_SIZE],
                 float *result);

// Parses a whole file, handing each finished block to its callback; a false
// callback result or a parse error ends the parsing. The texture's initial
// data (allocated without a parent) belongs to the texture callback.
void parse_user_shader(struct qv_log *log, struct ra *ra, struct bstr shader, void *priv,
                       bool (*dohook)(void *p, const struct user_shader_pass *hook),
                       bool (*dotex)(void *p, struct user_shader_tex tex));
