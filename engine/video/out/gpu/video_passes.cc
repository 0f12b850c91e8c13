// Render passes: the images a pass reads, finishing a pass as a quad or a
// compute dispatch, the GLSL that copies images into the working colour,
// interpolation surfaces and the release of render-time textures.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/out/gpu/video_private.h"

static const char *const plane_names[] = {"unknown", "rgb", "luma", "chroma", "alpha", "xyz"};

const char *plane_type_name(enum plane_type t)
{
    return t >= PLANE_NONE && t <= PLANE_XYZ ? plane_names[t] : "unknown";
}

static const struct gl_transform identity_trans = {{{1.0, 0.0}, {0.0, 1.0}}, {0.0, 0.0}};

struct pass_image image_wrap(struct ra_tex *tex, enum plane_type type, int components)
{
    qv_assert(type != PLANE_NONE);
    return pass_image{.type = type, .components = components, .multiplier = 1.0, .tex = tex,
                      .w = tex ? tex->params.w : 1, .h = tex ? tex->params.h : 1, .transform = identity_trans,
                      .padding = 0};
}

int add_pass_image(struct gl_video *p, struct pass_image img)
{
    int n = p->num_pass_imgs;
    QV_TARRAY_APPEND(p, p->pass_imgs, p->num_pass_imgs, img);
    return n;
}

static void pass_prepare_src_tex(struct gl_video *p)
{
    struct gl_shader_cache *sc = p->sc;
    for (int n = 0; n < p->num_pass_imgs; n++) {
        struct pass_image *s = &p->pass_imgs[n];
        if (!s->tex)
            continue;
        char texture_name[32], texture_size[32], texture_rot[32], texture_off[32], pixel_size[32];
        snprintf(texture_name, sizeof(texture_name), "texture%d", n);
        snprintf(texture_size, sizeof(texture_size), "texture_size%d", n);
        snprintf(texture_rot, sizeof(texture_rot), "texture_rot%d", n);
        snprintf(texture_off, sizeof(texture_off), "texture_off%d", n);
        snprintf(pixel_size, sizeof(pixel_size), "pixel_size%d", n);
        gl_sc_uniform_texture(sc, texture_name, s->tex);
        float f[2] = {1, 1};
        if (!s->tex->params.non_normalized) {
            f[0] = s->tex->params.w;
            f[1] = s->tex->params.h;
        }
        gl_sc_uniform_vec2(sc, texture_size, f);
        gl_sc_uniform_mat2(sc, texture_rot, true, (float *)s->transform.m);
        gl_sc_uniform_vec2(sc, texture_off, (float *)s->transform.t);
        float ps[2] = {1.0f / f[0], 1.0f / f[1]};
        gl_sc_uniform_vec2(sc, pixel_size, ps);
    }
}

// Timing of a finished pass, in the current frame's statistics.
static void record_pass(struct gl_video *p, struct qv_pass_perf perf)
{
    pass_record(p, &perf);
}

void debug_marker(struct gl_video *p, const char *msg)
{
    if (p->ra->fns->debug_marker)
        p->ra->fns->debug_marker(p->ra, msg);
}

void finish_pass_fbo(struct gl_video *p, const struct ra_fbo *fbo, bool discard, const struct qv_rect *dst)
{
    pass_prepare_src_tex(p);
    while (p->vao_len < 1 + p->num_pass_imgs) {
        int idx = p->vao_len - 1;
        struct ra_renderpass_input in = {.name = ta_xasprintf(p, "texcoord%d", idx), .type = RA_VARTYPE_FLOAT,
                                         .dim_v = 2, .dim_m = 1, .offset = (size_t)(p->vao_len * 8)};
        QV_TARRAY_APPEND(p, p->vao, p->vao_len, in);
    }
    int num_vertex_attribs = 1 + p->num_pass_imgs;
    size_t vertex_stride = num_vertex_attribs * sizeof(float) * 2;
    int need = 6 * num_vertex_attribs * 2;
    if (p->tmp_vertex_len < need) {
        ta_xresize_array(p, p->tmp_vertex, need);
        p->tmp_vertex_len = need;
    }
    struct gl_transform t;
    gl_transform_ortho_fbo(&t, fbo);
    float x[2] = {(float)dst->x0, (float)dst->x1};
    float y[2] = {(float)dst->y0, (float)dst->y1};
    gl_transform_vec(t, &x[0], &y[0]);
    gl_transform_vec(t, &x[1], &y[1]);
    for (int n = 0; n < 4; n++) {
        float *vs = p->tmp_vertex + n * num_vertex_attribs * 2;
        vs[0] = x[n / 2];
        vs[1] = y[n % 2];
        for (int i = 0; i < p->num_pass_imgs; i++) {
            struct pass_image *s = &p->pass_imgs[i];
            if (!s->tex)
                continue;
            float tx = (n / 2) * s->w;
            float ty = (n % 2) * s->h;
            gl_transform_vec(s->transform, &tx, &ty);
            bool rect = s->tex->params.non_normalized;
            vs[2 + i * 2 + 0] = rect ? tx : tx / s->tex->params.w;
            vs[2 + i * 2 + 1] = rect ? ty : ty / s->tex->params.h;
        }
    }
    float *v = p->tmp_vertex;
    int stride = num_vertex_attribs * 2;
    memmove(&v[4 * stride], &v[2 * stride], stride * sizeof(float));
    memmove(&v[5 * stride], &v[1 * stride], stride * sizeof(float));
    record_pass(p, gl_sc_dispatch_draw(p->sc, fbo->tex, discard, p->vao, num_vertex_attribs, vertex_stride,
                                       p->tmp_vertex, 6));
    debug_marker(p, "after rendering");
    p->num_pass_imgs = 0;
}

static void dispatch_compute(struct gl_video *p, int w, int h, struct compute_setup info)
{
    gl_sc_paddf(p->sc, "layout (local_size_x = %d, local_size_y = %d) in;\n",
                info.threads_w > 0 ? info.threads_w : info.block_w,
                info.threads_h > 0 ? info.threads_h : info.block_h);
    pass_prepare_src_tex(p);
    float out_scale[2] = {1.0f / w, 1.0f / h};
    gl_sc_uniform_vec2(p->sc, "out_scale", out_scale);
    gl_sc_paddf(p->sc, "#define outcoord(id) (out_scale * (vec2(id) + vec2(0.5)))\n");
    for (int n = 0; n < p->num_pass_imgs; n++) {
        if (!p->pass_imgs[n].tex)
            continue;
        gl_sc_paddf(p->sc, "#define texmap%d(id) (texture_rot%d * outcoord(id) + pixel_size%d * texture_off%d)\n",
                    n, n, n, n);
        gl_sc_paddf(p->sc, "#define texcoord%d texmap%d(gl_GlobalInvocationID)\n", n, n);
    }
    int num_x = info.block_w > 0 ? (int)(((int64_t)w + info.block_w - 1) / info.block_w) : 1;
    int num_y = info.block_h > 0 ? (int)(((int64_t)h + info.block_h - 1) / info.block_h) : 1;
    if (!(p->ra->caps & RA_CAP_NUM_GROUPS))
        gl_sc_paddf(p->sc, "#define gl_NumWorkGroups uvec3(%d, %d, 1)\n", num_x, num_y);
    record_pass(p, gl_sc_dispatch_compute(p->sc, num_x, num_y, 1));
    p->num_pass_imgs = 0;
}

void request_compute_pass(struct gl_video *p, int block_w, int block_h, bool keep_existing)
{
    if (keep_existing && p->pass_compute.active)
        return;
    p->pass_compute = compute_setup{.active = true, .block_w = block_w, .block_h = block_h};
}

void finish_pass_tex(struct gl_video *p, struct ra_tex **dst_tex, int w, int h)
{
    if (!ra_tex_resize(p->ra, p->log, dst_tex, w, h, p->fbo_format)) {
        p->num_pass_imgs = 0;
        gl_sc_reset(p->sc);
        return;
    }
    if (!p->pass_compute.active && (p->ra->caps & RA_CAP_PARALLEL_COMPUTE) && (*dst_tex)->params.storage_dst)
        request_compute_pass(p, 16, 16, true);
    if (p->pass_compute.active) {
        gl_sc_uniform_image2D_wo(p->sc, "out_image", *dst_tex);
        if (!p->pass_compute.directly_writes)
            gl_sc_add(p->sc, "imageStore(out_image, ivec2(gl_GlobalInvocationID), color);\n");
        dispatch_compute(p, w, h, p->pass_compute);
        p->pass_compute = compute_setup{};
        debug_marker(p, "after dispatching compute shader");
    } else {
        struct ra_fbo fbo = {.tex = *dst_tex};
        struct qv_rect rc = {0, 0, w, h};
        finish_pass_fbo(p, &fbo, true, &rc);
    }
}

static const char *get_tex_swizzle(struct pass_image *img)
{
    if (!img->tex)
        return "rgba";
    return img->tex->params.format->luminance_alpha ? "raaa" : img->tex->params.format->ordered ? "rgba" : "bgra";
}

void copy_image(struct gl_video *p, int *offset, struct pass_image img)
{
    int count = img.components;
    qv_assert(*offset + count < 5);
    qv_assert(img.padding + count < 5);
    int id = add_pass_image(p, img);
    char src[5] = {0};
    char dst[5] = {0};
    const char *tex_fmt = get_tex_swizzle(&img);
    const char *dst_fmt = "rgba";
    for (int i = 0; i < count; i++) {
        src[i] = tex_fmt[img.padding + i];
        dst[i] = dst_fmt[*offset + i];
    }
    if (img.tex && img.tex->params.format->ctype == RA_CTYPE_UINT) {
        uint64_t tex_max = 1ull << p->ra_format.component_bits;
        img.multiplier *= 1.0 / (tex_max - 1);
    }
    gl_sc_addf(p->sc, "color.%s = %f * vec4(texture(texture%d, texcoord%d)).%s;\n", dst, img.multiplier, id, id,
               src);
    *offset += count;
}

void fill_unused_components(struct gl_video *p, int components)
{
    for (int c = components; c < 4; c++)
        gl_sc_addf(p->sc, "color.%c = %f;\n", "rgba"[c], c == 3 ? 1.0 : 0.0);
}

bool update_surface(struct gl_video *p, struct qv_image *mpi, uint64_t id, struct surface *surf, int flags)
{
    pass_info_reset(p, false);
    if (!pass_render_frame(p, mpi, id, flags))
        return false;
    // Frames are blended in linear light.
    if (!p->use_linear) {
        p->use_linear = true;
        pass_linearize(p->sc, p->image_params.color.transfer);
    }
    finish_pass_tex(p, &surf->tex, p->dst_rect.x1 - p->dst_rect.x0, p->dst_rect.y1 - p->dst_rect.y0);
    surf->id = id;
    surf->pts = mpi->pts;
    return true;
}

void uninit_rendering(struct gl_video *p)
{
    for (int n = 0; n < SCALER_COUNT; n++) {
        uninit_scaler(p->ra, &p->scaler[n]);
        p->scaler[n].config = scaler_opts{};
    }
    ra_tex_free(p->ra, &p->dither_texture);
    for (int n = 0; n < 4; n++) {
        ra_tex_free(p->ra, &p->merge_tex[n]);
        ra_tex_free(p->ra, &p->scale_tex[n]);
        ra_tex_free(p->ra, &p->integer_tex[n]);
        ra_tex_free(p->ra, &p->chroma_tex[n]);
    }
    ra_tex_free(p->ra, &p->indirect_tex);
    ra_tex_free(p->ra, &p->blend_subs_tex);
    ra_tex_free(p->ra, &p->screen_tex);
    ra_tex_free(p->ra, &p->output_tex);
    for (int n = 0; n < 2; n++)
        ra_tex_free(p->ra, &p->error_diffusion_tex[n]);
    for (int n = 0; n < SURFACES_MAX; n++)
        ra_tex_free(p->ra, &p->surfaces[n].tex);
    uninit_hook_textures(p);
    reset_interpolation_queue(p);
    reset_hooks(p);
    gl_sc_reset_error(p->sc);
}
