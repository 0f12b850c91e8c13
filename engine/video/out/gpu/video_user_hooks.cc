// User shader passes as hooks: the parser's callbacks that install passes
// and lookup textures, and the hook and condition functions that run a
// pass with its size expressions.
#include <string.h>

#include "ta/ta.h"
#include "video/out/gpu/video_private.h"

// What a user hook keeps: its own copy of the parsed pass, every byte
// string owned by this record.
struct user_hook_priv {
    struct user_shader_pass pass;
};

static struct bstr dup_bstr(void *parent, struct bstr s)
{
    return s.start ? bstrdup(parent, s) : bstr{};
}

static const char *dup_name(void *parent, struct bstr s)
{
    return s.start ? bstrto0(parent, s) : nullptr;
}

static void dup_szexp(void *parent, struct szexp expr[MAX_SZEXP_SIZE])
{
    for (int n = 0; n < MAX_SZEXP_SIZE; n++) {
        if (expr[n].tag == SZEXP_VAR_W || expr[n].tag == SZEXP_VAR_H)
            expr[n].val.varname = dup_bstr(parent, expr[n].val.varname);
    }
}

bool add_user_hook(void *priv, const struct user_shader_pass *pass)
{
    auto *p = static_cast<struct gl_video *>(priv);
    auto *up = ta_xnew(nullptr, struct user_hook_priv);
    up->pass = *pass;
    struct user_shader_pass *own = &up->pass;
    own->desc = dup_bstr(up, pass->desc);
    own->save_tex = dup_bstr(up, pass->save_tex);
    own->pass_body = dup_bstr(up, pass->pass_body);
    dup_szexp(up, own->width);
    dup_szexp(up, own->height);
    dup_szexp(up, own->cond);
    struct tex_hook hook = {.save_tex = dup_name(up, pass->save_tex.len ? pass->save_tex : bstr{}),
                            .components = pass->components, .align_offset = pass->align_offset, .priv = up,
                            .hook = user_hook, .cond = user_hook_cond};
    for (int n = 0; n < SHADER_MAX_HOOKS; n++)
        hook.hook_tex[n] = dup_name(up, pass->hook_tex[n]);
    for (int n = 0; n < SHADER_MAX_BINDS; n++)
        hook.bind_tex[n] = dup_name(up, pass->bind_tex[n]);
    QV_TARRAY_APPEND(p, p->tex_hooks, p->num_tex_hooks, hook);
    return true;
}

bool add_user_tex(void *priv, struct user_shader_tex tex)
{
    auto *p = static_cast<struct gl_video *>(priv);
    const struct ra_tex_params *params = &tex.params;
    bool supported = (params->dimensions != 1 || (p->ra->caps & RA_CAP_TEX_1D)) &&
                     (params->dimensions != 3 || (p->ra->caps & RA_CAP_TEX_3D));
    int limit = p->ra->max_texture_wh > 0 ? p->ra->max_texture_wh : 16384;
    supported = supported && params->w <= limit && params->h <= limit && params->d <= limit;
    tex.tex = supported ? ra_tex_create(p->ra, params) : nullptr;
    ta_free(tex.params.initial_data);
    tex.params.initial_data = nullptr;
    if (!tex.tex) {
        QV_ERR(p->log, "Failed to create user texture %.*s.\n", BSTR_P(tex.name));
        return false;
    }
    tex.name = bstrdup(p, tex.name);
    QV_TARRAY_APPEND(p, p->user_textures, p->num_user_textures, tex);
    return true;
}

struct szexp_ctx {
    struct gl_video *p;
    const struct pass_image *img;
};

static bool szexp_lookup(void *priv, struct bstr var, float size[2])
{
    auto *ctx = static_cast<struct szexp_ctx *>(priv);
    struct gl_video *p = ctx->p;
    if (bstr_equals0(var, "OUTPUT")) {
        size[0] = p->dst_rect.x1 - p->dst_rect.x0;
        size[1] = p->dst_rect.y1 - p->dst_rect.y0;
        return true;
    }
    if (bstr_equals0(var, "HOOKED")) {
        size[0] = ctx->img->w;
        size[1] = ctx->img->h;
        return true;
    }
    if (bstr_equals0(var, "NATIVE_CROPPED")) {
        size[0] = (p->src_rect.x1 - p->src_rect.x0) * p->texture_offset.m[0][0];
        size[1] = (p->src_rect.y1 - p->src_rect.y0) * p->texture_offset.m[1][1];
        return true;
    }
    for (int n = 0; n < p->num_saved_imgs; n++) {
        if (bstr_equals0(var, p->saved_imgs[n].name)) {
            size[0] = p->saved_imgs[n].img.w;
            size[1] = p->saved_imgs[n].img.h;
            return true;
        }
    }
    return false;
}

bool user_hook_cond(struct gl_video *p, struct pass_image img, void *priv)
{
    auto *up = static_cast<struct user_hook_priv *>(priv);
    struct szexp_ctx ctx = {p, &img};
    float res = 0;
    return eval_szexpr(p->log, &ctx, szexp_lookup, up->pass.cond, &res) && res != 0;
}

void user_hook(struct gl_video *p, struct pass_image img, struct gl_transform *trans, void *priv)
{
    auto *up = static_cast<struct user_hook_priv *>(priv);
    const struct user_shader_pass *pass = &up->pass;
    gl_sc_hadd_bstr(p->sc, pass->pass_body);
    gl_sc_uniform_dynamic(p->sc);
    gl_sc_uniform_f(p->sc, "random", (double)av_lfg_get(&p->lfg) / 4294967295.0);
    gl_sc_uniform_dynamic(p->sc);
    gl_sc_uniform_i(p->sc, "frame", p->frames_uploaded);
    const struct gl_transform *to = &p->texture_offset;
    float input_size[2] = {(p->src_rect.x1 - p->src_rect.x0) * to->m[0][0],
                           (p->src_rect.y1 - p->src_rect.y0) * to->m[1][1]};
    float target_size[2] = {(float)(p->dst_rect.x1 - p->dst_rect.x0), (float)(p->dst_rect.y1 - p->dst_rect.y0)};
    float tex_offset[2] = {p->src_rect.x0 * to->m[0][0] + to->t[0], p->src_rect.y0 * to->m[1][1] + to->t[1]};
    gl_sc_uniform_vec2(p->sc, "input_size", input_size);
    gl_sc_uniform_vec2(p->sc, "target_size", target_size);
    gl_sc_uniform_vec2(p->sc, "tex_offset", tex_offset);
    pass_describe(p, "user shader: %.*s (%s)", BSTR_P(pass->desc), plane_type_name(img.type));
    if (pass->compute.active) {
        p->pass_compute = pass->compute;
        gl_sc_add(p->sc, "hook();\n");
    } else {
        gl_sc_add(p->sc, "color = hook();\n");
    }
    struct szexp_ctx ctx = {p, &img};
    float w = 1, h = 1;
    eval_szexpr(p->log, &ctx, szexp_lookup, pass->width, &w);
    eval_szexpr(p->log, &ctx, szexp_lookup, pass->height, &h);
    *trans = gl_transform{{{w / img.w, 0}, {0, h / img.h}}, {0, 0}};
    gl_transform_trans(pass->offset, trans);
}
