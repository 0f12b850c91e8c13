// Size expressions of user shader passes: postfix (reverse Polish) token
// lists over constants, the sizes of named images and a few operators,
// evaluated once per frame on a small stack.
#include <math.h>

#include "common/msg.h"
#include "video/out/gpu/user_shaders.h"

static bool parse_operator(unsigned char c, struct szexp *exp)
{
    static const struct {
        unsigned char c;
        enum szexp_op op;
    } ops[] = {
        {'+', SZEXP_OP_ADD}, {'-', SZEXP_OP_SUB}, {'*', SZEXP_OP_MUL}, {'/', SZEXP_OP_DIV},
        {'%', SZEXP_OP_MOD}, {'>', SZEXP_OP_GT},  {'<', SZEXP_OP_LT},  {'=', SZEXP_OP_EQ},
    };
    for (const auto &o : ops) {
        if (o.c == c) {
            exp->tag = SZEXP_OP2;
            exp->val.op = o.op;
            return true;
        }
    }
    if (c == '!') {
        exp->tag = SZEXP_OP1;
        exp->val.op = SZEXP_OP_NOT;
        return true;
    }
    return false;
}

static bool parse_token(struct bstr word, struct szexp *exp)
{
    if (bstr_eatend0(&word, ".w") || bstr_eatend0(&word, ".width")) {
        exp->tag = SZEXP_VAR_W;
        exp->val.varname = word;
        return true;
    }
    if (bstr_eatend0(&word, ".h") || bstr_eatend0(&word, ".height")) {
        exp->tag = SZEXP_VAR_H;
        exp->val.varname = word;
        return true;
    }
    if (parse_operator(word.start[0], exp))
        return true;
    if (word.start[0] >= '0' && word.start[0] <= '9') {
        exp->tag = SZEXP_CONST;
        return bstr_sscanf(word, "%f", &exp->val.cval) == 1;
    }
    return false;
}

bool parse_rpn_szexpr(struct bstr line, struct szexp out[MAX_SZEXP_SIZE])
{
    int pos = 0;
    while (line.len > 0) {
        struct bstr word = bstr_strip(bstr_splitchar(line, &line, ' '));
        if (word.len == 0)
            continue;
        if (pos >= MAX_SZEXP_SIZE)
            return false;
        if (!parse_token(word, &out[pos++]))
            return false;
    }
    return true;
}

static float apply_op2(enum szexp_op op, float a, float b)
{
    switch (op) {
    case SZEXP_OP_ADD: return a + b;
    case SZEXP_OP_SUB: return a - b;
    case SZEXP_OP_MUL: return a * b;
    case SZEXP_OP_DIV: return a / b;
    case SZEXP_OP_MOD: return fmodf(a, b);
    case SZEXP_OP_GT: return a > b ? 1.0f : 0.0f;
    case SZEXP_OP_LT: return a < b ? 1.0f : 0.0f;
    case SZEXP_OP_EQ: return a == b ? 1.0f : 0.0f;
    default: return NAN;
    }
}

bool eval_szexpr(struct qv_log *log, void *priv, szexp_lookup_fn lookup, const struct szexp expr[MAX_SZEXP_SIZE],
                 float *result)
{
    float stack[MAX_SZEXP_SIZE];
    int idx = 0;
    for (int i = 0; i < MAX_SZEXP_SIZE && expr[i].tag != SZEXP_END; i++) {
        const struct szexp *e = &expr[i];
        switch (e->tag) {
        case SZEXP_CONST: stack[idx++] = e->val.cval; break;
        case SZEXP_VAR_W:
        case SZEXP_VAR_H: {
            float size[2];
            if (!lookup(priv, e->val.varname, size)) {
                QV_WARN(log, "Variable %.*s not found in RPN expression!\n", BSTR_P(e->val.varname));
                return false;
            }
            stack[idx++] = e->tag == SZEXP_VAR_W ? size[0] : size[1];
            break;
        }
        case SZEXP_OP2: {
            if (idx < 2) {
                QV_WARN(log, "Stack underflow in RPN expression!\n");
                return false;
            }
            float b = stack[--idx], a = stack[--idx];
            float res = apply_op2(e->val.op, a, b);
            if (!isfinite(res)) {
                QV_WARN(log, "Illegal operation in RPN expression!\n");
                return false;
            }
            stack[idx++] = res;
            break;
        }
        case SZEXP_OP1:
            if (idx < 1) {
                QV_WARN(log, "Stack underflow in RPN expression!\n");
                return false;
            }
            stack[idx - 1] = stack[idx - 1] == 0 ? 1.0f : 0.0f;
            break;
        default: return false;
        }
    }
    if (idx != 1) {
        QV_WARN(log, "Malformed stack after RPN expression!\n");
        return false;
    }
    *result = stack[0];
    return true;
}
