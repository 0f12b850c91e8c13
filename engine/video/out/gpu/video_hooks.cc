// Texture hooks: passes that hook into the pipeline's named images, read
// them and other saved images through generated macros, and replace or add
// an image, possibly of another size.
#include <math.h>
#include <string.h>

#include "options/path.h"
#include "stream/stream.h"
#include "ta/ta.h"
#include "video/out/gpu/video_private.h"

static const struct gl_transform identity_trans = {{{1.0, 0.0}, {0.0, 1.0}}, {0.0, 0.0}};

static bool is_identity(const struct gl_transform *t)
{
    return t->m[0][0] == 1 && t->m[0][1] == 0 && t->m[1][0] == 0 && t->m[1][1] == 1 && t->t[0] == 0 &&
           t->t[1] == 0;
}

static bool name_in(const char *const *list, int count, const char *name)
{
    for (int n = 0; n < count; n++) {
        if (list[n] && strcmp(list[n], name) == 0)
            return true;
    }
    return false;
}

void saved_img_store(struct gl_video *p, const char *name, struct pass_image img)
{
    for (int n = 0; n < p->num_saved_imgs; n++) {
        if (strcmp(p->saved_imgs[n].name, name) == 0) {
            p->saved_imgs[n].img = img;
            return;
        }
    }
    QV_TARRAY_APPEND(p, p->saved_imgs, p->num_saved_imgs, saved_img{.name = name, .img = img});
}

static struct ra_tex **next_hook_tex(struct gl_video *p)
{
    if (p->idx_hook_textures == p->num_hook_textures)
        QV_TARRAY_APPEND(p, p->hook_textures, p->num_hook_textures, nullptr);
    return &p->hook_textures[p->idx_hook_textures++];
}

void hooks_frame_reset(struct gl_video *p)
{
    p->num_saved_imgs = 0;
    p->idx_hook_textures = 0;
}

static const char *tex_swizzle(const struct pass_image *img)
{
    if (!img->tex)
        return "rgba";
    const struct ra_format *fmt = img->tex->params.format;
    return fmt->luminance_alpha ? "raaa" : fmt->ordered ? "rgba" : "bgra";
}

// The macros through which a pass reads image `id` under `name`.
static void hook_prelude(struct gl_video *p, const char *name, int id, const struct pass_image *img)
{
    struct gl_shader_cache *sc = p->sc;
    gl_sc_haddf(sc, "#define %s_raw texture%d\n", name, id);
    gl_sc_haddf(sc, "#define %s_pos texcoord%d\n", name, id);
    gl_sc_haddf(sc, "#define %s_size texture_size%d\n", name, id);
    gl_sc_haddf(sc, "#define %s_rot texture_rot%d\n", name, id);
    gl_sc_haddf(sc, "#define %s_off texture_off%d\n", name, id);
    gl_sc_haddf(sc, "#define %s_pt pixel_size%d\n", name, id);
    gl_sc_haddf(sc, "#define %s_map texmap%d\n", name, id);
    gl_sc_haddf(sc, "#define %s_mul %f\n", name, img->multiplier);
    const char *base = tex_swizzle(img);
    char swizzle[5] = {0};
    for (int i = 0; i < 4; i++)
        swizzle[i] = base[(img->padding + i) % 4];
    gl_sc_haddf(sc, "#define %s_tex(pos) (%s_mul * vec4(texture(%s_raw, pos)).%s)\n", name, name, name, swizzle);
    if (p->ra->caps & RA_CAP_GATHER) {
        gl_sc_haddf(sc, "#define %s_gather(pos, c) (%s_mul * vec4(textureGather(%s_raw, pos, c)))\n", name, name,
                    name);
    }
    if (is_identity(&img->transform)) {
        gl_sc_haddf(sc, "#define %s_texOff(off) %s_tex(%s_pos + %s_pt * vec2(off))\n", name, name, name, name);
    } else {
        gl_sc_haddf(sc, "#define %s_texOff(off) %s_tex(%s_pos + %s_rot * vec2(off)/%s_size)\n", name, name, name,
                    name, name);
    }
}

static struct ra_tex *user_texture(struct gl_video *p, const char *name)
{
    for (int n = 0; n < p->num_user_textures; n++) {
        if (bstr_equals0(p->user_textures[n].name, name))
            return p->user_textures[n].tex;
    }
    return nullptr;
}

// Binds the hook's images; false (with its own images dropped) when one
// is missing.
static bool bind_hook_textures(struct gl_video *p, const struct tex_hook *hook, const char *name,
                               const struct pass_image *img)
{
    int first = p->num_pass_imgs;
    for (int t = 0; t < SHADER_MAX_BINDS; t++) {
        const char *bind = hook->bind_tex[t];
        if (!bind)
            continue;
        if (strcmp(bind, "HOOKED") == 0) {
            int id = add_pass_image(p, *img);
            hook_prelude(p, "HOOKED", id, img);
            hook_prelude(p, name, id, img);
            continue;
        }
        struct ra_tex *utex = user_texture(p, bind);
        if (utex) {
            gl_sc_uniform_texture(p->sc, bind, utex);
            continue;
        }
        const struct saved_img *saved = nullptr;
        for (int n = 0; n < p->num_saved_imgs && !saved; n++) {
            if (strcmp(p->saved_imgs[n].name, bind) == 0)
                saved = &p->saved_imgs[n];
        }
        if (!saved) {
            QV_TRACE(p->log, "Skipping hook on %s due to no texture named %s.\n", name, bind);
            p->num_pass_imgs = first;
            return false;
        }
        int id = add_pass_image(p, saved->img);
        hook_prelude(p, bind, id, &saved->img);
    }
    return true;
}

// The size of the hook's output for an input of w x h, or false when the
// transform gives no usable texture size.
static bool hook_output_size(const struct gl_video *p, const struct gl_transform *t, int w, int h, int out[2])
{
    double sw = fabs((double)t->m[0][0] * w + (double)t->m[0][1] * h);
    double sh = fabs((double)t->m[1][0] * w + (double)t->m[1][1] * h);
    double limit = p->ra->max_texture_wh > 0 ? p->ra->max_texture_wh : 16384;
    sw = round(sw);
    sh = round(sh);
    if (!(sw >= 1 && sw <= limit && sh >= 1 && sh <= limit))
        return false;
    out[0] = (int)sw;
    out[1] = (int)sh;
    return true;
}

// Runs one hook on *img; false when the hook run must stop.
static bool run_hook(struct gl_video *p, const struct tex_hook *hook, const char *name, struct pass_image *img,
                     struct gl_transform *trans)
{
    const char *store_name = hook->save_tex ? hook->save_tex : name;
    bool is_overwrite = strcmp(store_name, name) == 0;
    if (is_overwrite && hook->align_offset) {
        if (!trans) {
            QV_ERR(p->log, "Hook tried to align unresizable texture %s!\n", name);
            return false;
        }
        struct gl_transform align = {{{1.0, 0.0}, {0.0, 1.0}}, {trans->t[0], trans->t[1]}};
        gl_transform_trans(align, &img->transform);
    }
    if (!bind_hook_textures(p, hook, name, img))
        return true;
    struct gl_transform hook_off = identity_trans;
    hook->hook(p, *img, &hook_off, hook->priv);
    int comps = hook->components ? hook->components : img->components;
    fill_unused_components(p, comps);
    int size[2];
    if (!hook_output_size(p, &hook_off, img->w, img->h, size)) {
        QV_ERR(p->log, "Hook tried an out-of-range size for texture %s!\n", name);
        p->num_pass_imgs = 0;
        gl_sc_reset(p->sc);
        p->pass_compute = compute_setup{};
        return false;
    }
    struct ra_tex **tex = next_hook_tex(p);
    finish_pass_tex(p, tex, size[0], size[1]);
    struct pass_image saved = image_wrap(*tex, img->type, comps);
    if (is_overwrite) {
        if (trans) {
            gl_transform_trans(hook_off, trans);
            if (hook->align_offset)
                trans->t[0] = trans->t[1] = 0;
            *img = saved;
        } else if (!is_identity(&hook_off)) {
            QV_ERR(p->log, "Hook tried changing size of unscalable texture %s!\n", name);
            return false;
        } else {
            *img = saved;
        }
    }
    saved_img_store(p, store_name, saved);
    return true;
}

struct pass_image pass_hook(struct gl_video *p, const char *name, struct pass_image img,
                            struct gl_transform *trans)
{
    if (!name)
        return img;
    saved_img_store(p, name, img);
    QV_TRACE(p->log, "Running hooks for %s\n", name);
    for (int n = 0; n < p->num_tex_hooks; n++) {
        const struct tex_hook *hook = &p->tex_hooks[n];
        if (!name_in(hook->hook_tex, SHADER_MAX_HOOKS, name))
            continue;
        if (hook->cond && !hook->cond(p, img, hook->priv)) {
            QV_TRACE(p->log, "Skipping hook on %s due to condition.\n", name);
            continue;
        }
        if (!run_hook(p, hook, name, &img, trans))
            break;
    }
    return img;
}

void pass_opt_hook_point(struct gl_video *p, const char *name, struct gl_transform *trans)
{
    if (!name)
        return;
    bool used = false;
    for (int n = 0; n < p->num_tex_hooks && !used; n++) {
        const struct tex_hook *hook = &p->tex_hooks[n];
        used = name_in(hook->hook_tex, SHADER_MAX_HOOKS, name) || name_in(hook->bind_tex, SHADER_MAX_BINDS, name);
    }
    if (!used)
        return;
    struct ra_tex **tex = next_hook_tex(p);
    finish_pass_tex(p, tex, p->texture_w, p->texture_h);
    struct pass_image img = image_wrap(*tex, PLANE_RGB, p->components);
    img = pass_hook(p, name, img, trans);
    int offset = 0;
    copy_image(p, &offset, img);
    p->texture_w = img.w;
    p->texture_h = img.h;
    p->components = img.components;
    pass_describe(p, "(remainder pass)");
}

void reset_hooks(struct gl_video *p)
{
    for (int n = 0; n < p->num_tex_hooks; n++)
        ta_free(p->tex_hooks[n].priv);
    p->num_tex_hooks = 0;
    for (int n = 0; n < p->num_user_textures; n++)
        ra_tex_free(p->ra, &p->user_textures[n].tex);
    ta_free(p->user_textures);
    p->user_textures = nullptr;
    p->num_user_textures = 0;
}

void uninit_hook_textures(struct gl_video *p)
{
    for (int n = 0; n < p->num_hook_textures; n++)
        ra_tex_free(p->ra, &p->hook_textures[n]);
    p->num_hook_textures = 0;
    p->idx_hook_textures = 0;
    p->num_saved_imgs = 0;
}

// A shader file's text, read once per path for the renderer's life.
static struct bstr load_cached_file(struct gl_video *p, const char *path)
{
    if (!path || !path[0])
        return bstr{};
    for (int n = 0; n < p->num_files; n++) {
        if (strcmp(p->files[n].path, path) == 0)
            return p->files[n].body;
    }
    char *fname = qv_get_user_path(nullptr, p->global, path);
    struct bstr body = stream_read_file(fname, p, p->global, 1000000000);
    ta_free(fname);
    if (body.len > 0) {
        QV_TARRAY_APPEND(p, p->files, p->num_files, cached_file{.path = ta_xstrdup(p, path), .body = body});
    }
    return body;
}

void gl_video_setup_hooks(struct gl_video *p)
{
    reset_hooks(p);
    if (p->opts.deband) {
        QV_TARRAY_APPEND(p, p->tex_hooks, p->num_tex_hooks,
                         tex_hook{.hook_tex = {"LUMA", "CHROMA", "RGB", "XYZ"}, .bind_tex = {"HOOKED"},
                                  .hook = deband_hook});
    }
    if (p->opts.unsharp != 0) {
        QV_TARRAY_APPEND(p, p->tex_hooks, p->num_tex_hooks,
                         tex_hook{.hook_tex = {"MAIN"}, .bind_tex = {"HOOKED"}, .hook = unsharp_hook});
    }
    for (int n = 0; p->opts.user_shaders && p->opts.user_shaders[n]; n++) {
        struct bstr body = load_cached_file(p, p->opts.user_shaders[n]);
        parse_user_shader(p->log, p->ra, body, p, add_user_hook, add_user_tex);
    }
}
