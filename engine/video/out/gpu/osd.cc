// The GPU OSD drawer.
#include "video/out/gpu/osd.h"

#include <limits.h>
#include <string.h>

#include "common/msg.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/out/gpu/shader_cache.h"
#include "video/out/gpu/utils.h"

namespace {

// Stereo layouts that repeat the OSD in more than one view.
enum { STEREO_SBS2L = 1, STEREO_AB2R = 2, STEREO_AB2L = 3, STEREO_SBS2R = 11 };

struct blend_factors {
    enum ra_blend src_rgb, dst_rgb, src_alpha, dst_alpha;
};

const blend_factors blend_table[SUBBITMAP_COUNT] = {
    [SUBBITMAP_EMPTY] = {RA_BLEND_ZERO, RA_BLEND_ZERO, RA_BLEND_ZERO, RA_BLEND_ZERO},
    [SUBBITMAP_LIBASS] = {RA_BLEND_SRC_ALPHA, RA_BLEND_ONE_MINUS_SRC_ALPHA, RA_BLEND_ONE,
                          RA_BLEND_ONE_MINUS_SRC_ALPHA},
    [SUBBITMAP_BGRA] = {RA_BLEND_ONE, RA_BLEND_ONE_MINUS_SRC_ALPHA, RA_BLEND_ONE, RA_BLEND_ONE_MINUS_SRC_ALPHA},
};

const struct ra_renderpass_input vertex_vao[] = {
    {.name = "position", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1, .offset = offsetof(vertex, position)},
    {.name = "texcoord", .type = RA_VARTYPE_FLOAT, .dim_v = 2, .dim_m = 1, .offset = offsetof(vertex, texcoord)},
    {.name = "ass_color", .type = RA_VARTYPE_BYTE_UNORM, .dim_v = 4, .dim_m = 1,
     .offset = offsetof(vertex, ass_color)},
};

void get_views(int stereo_mode, int *c, int *r)
{
    *c = *r = 1;
    if (stereo_mode == STEREO_SBS2L || stereo_mode == STEREO_SBS2R)
        *c = 2;
    if (stereo_mode == STEREO_AB2R || stereo_mode == STEREO_AB2L)
        *r = 2;
}

osd_res view_res(osd_res res, int stereo_mode)
{
    int c, r;
    get_views(stereo_mode, &c, &r);
    res.w /= c;
    res.h /= r;
    return res;
}

// The smallest power of two not below v; 1 below 2, INT_MAX above 2^29.
int next_pow2(int v)
{
    if (v > (1 << 29))
        return INT_MAX;
    return v < 2 ? 1 : (int)qv_round_next_power_of_2((uint32_t)v);
}

bool upload_osd(qvgl_osd *ctx, qvgl_osd_part *osd, sub_bitmaps *imgs)
{
    qv_assert(imgs->packed);
    int req_w = next_pow2(imgs->packed_w);
    int req_h = next_pow2(imgs->packed_h);
    const ra_format *fmt = ctx->fmt_table[imgs->format];
    if (!osd->texture || req_w > osd->w || req_h > osd->h || osd->format != imgs->format) {
        ra_tex_free(ctx->ra, &osd->texture);
        osd->format = imgs->format;
        osd->w = req_w < 32 ? 32 : req_w;
        osd->h = req_h < 32 ? 32 : req_h;
        QV_VERBOSE(ctx->log, "Reallocating OSD texture to %dx%d.\n", osd->w, osd->h);
        if (osd->w > ctx->ra->max_texture_wh || osd->h > ctx->ra->max_texture_wh) {
            QV_ERR(ctx->log, "OSD bitmaps do not fit on a surface with the maximum supported size %dx%d.\n",
                   ctx->ra->max_texture_wh, ctx->ra->max_texture_wh);
            return false;
        }
        struct ra_tex_params params = {.dimensions = 2, .w = osd->w, .h = osd->h, .d = 1, .format = fmt,
                                       .render_src = true, .host_mutable = true, .src_linear = true};
        osd->texture = ra_tex_create(ctx->ra, &params);
        if (!osd->texture)
            return false;
    }
    struct qv_rect rc = {0, 0, imgs->packed_w, imgs->packed_h};
    struct ra_tex_upload_params params = {.tex = osd->texture, .invalidate = true, .src = imgs->packed->planes[0],
                                          .rc = &rc, .stride = imgs->packed->stride[0]};
    return ctx->ra->fns->tex_upload(ctx->ra, &params);
}

void gen_osd_cb(void *pctx, sub_bitmaps *imgs)
{
    auto *ctx = (qvgl_osd *)pctx;
    if (imgs->num_parts == 0 || imgs->format <= SUBBITMAP_EMPTY || imgs->format >= SUBBITMAP_COUNT ||
        !ctx->formats[imgs->format])
        return;
    qvgl_osd_part *osd = ctx->parts[imgs->render_index];
    bool ok = true;
    if (imgs->change_id != osd->change_id) {
        if (!upload_osd(ctx, osd, imgs))
            ok = false;
        osd->change_id = imgs->change_id;
        ctx->change_flag = true;
    }
    osd->num_subparts = ok ? imgs->num_parts : 0;
    ta_xresize_array(osd, osd->subparts, osd->num_subparts > 0 ? osd->num_subparts : 1);
    if (osd->num_subparts)
        memcpy(osd->subparts, imgs->parts, sizeof(osd->subparts[0]) * osd->num_subparts);
}

void write_quad(vertex *va, gl_transform t, float x0, float y0, float x1, float y1, float tx0, float ty0,
                float tx1, float ty1, float tex_w, float tex_h, const uint8_t color[4])
{
    gl_transform_vec(t, &x0, &y0);
    gl_transform_vec(t, &x1, &y1);
    const float pos[6][4] = {{x0, y0, tx0, ty0}, {x0, y1, tx0, ty1}, {x1, y0, tx1, ty0},
                             {x1, y1, tx1, ty1}, {x1, y0, tx1, ty0}, {x0, y1, tx0, ty1}};
    for (int n = 0; n < 6; n++) {
        va[n] = vertex{{pos[n][0], pos[n][1]}, {pos[n][2] / tex_w, pos[n][3] / tex_h}, {}};
        memcpy(va[n].ass_color, color, 4);
    }
}

void generate_verts(qvgl_osd_part *part, gl_transform t)
{
    int num = part->num_vertices + part->num_subparts * 6;
    ta_xresize_array(part, part->vertices, num > 0 ? num : 1);
    for (int n = 0; n < part->num_subparts; n++) {
        const sub_bitmap *b = &part->subparts[n];
        vertex *va = &part->vertices[part->num_vertices + n * 6];
        // The low byte of the colour is transparency; it becomes alpha.
        uint8_t color[4] = {(uint8_t)(b->color >> 24), (uint8_t)((b->color >> 16) & 0xff),
                            (uint8_t)((b->color >> 8) & 0xff), (uint8_t)(255 - (b->color & 0xff))};
        write_quad(va, t, b->x, b->y, b->x + b->dw, b->y + b->dh, b->src_x, b->src_y, b->src_x + b->w,
                   b->src_y + b->h, part->w, part->h, color);
    }
    part->num_vertices = num;
}

} // namespace

struct qvgl_osd *qvgl_osd_init(struct ra *ra, struct qv_log *log, struct osd_state *osd)
{
    auto *ctx = ta_xnew(nullptr, qvgl_osd);
    *ctx = qvgl_osd{.log = log, .osd = osd, .ra = ra, .change_flag = true, .scratch = ta_xzalloc_size(ctx, 1)};
    for (int n = 0; n < MAX_OSD_PARTS; n++)
        ctx->parts[n] = ta_xnew(ctx, qvgl_osd_part);
    ctx->fmt_table[SUBBITMAP_LIBASS] = ra_find_unorm_format(ra, 1, 1);
    ctx->fmt_table[SUBBITMAP_BGRA] = ra_find_unorm_format(ra, 1, 4);
    for (int n = 0; n < SUBBITMAP_COUNT; n++)
        ctx->formats[n] = !!ctx->fmt_table[n];
    return ctx;
}

void qvgl_osd_destroy(struct qvgl_osd *ctx)
{
    if (!ctx)
        return;
    for (int n = 0; n < MAX_OSD_PARTS; n++)
        ra_tex_free(ctx->ra, &ctx->parts[n]->texture);
    ta_free(ctx);
}

bool qvgl_osd_draw_prepare(struct qvgl_osd *ctx, int index, struct gl_shader_cache *sc)
{
    qv_assert(index >= 0 && index < MAX_OSD_PARTS);
    qvgl_osd_part *part = ctx->parts[index];
    if (part->format == SUBBITMAP_EMPTY || !part->num_subparts || !part->texture)
        return false;
    gl_sc_uniform_texture(sc, "osdtex", part->texture);
    switch (part->format) {
    case SUBBITMAP_BGRA: gl_sc_add(sc, "color = texture(osdtex, texcoord).bgra;\n"); break;
    case SUBBITMAP_LIBASS:
        gl_sc_add(sc, "color = vec4(ass_color.rgb, ass_color.a * texture(osdtex, texcoord).r);\n");
        break;
    default: qv_assert(false);
    }
    return true;
}

void qvgl_osd_draw_finish(struct qvgl_osd *ctx, int index, struct gl_shader_cache *sc, const struct ra_fbo *fbo)
{
    qvgl_osd_part *part = ctx->parts[index];
    part->num_vertices = 0;
    int vp_w, vp_h;
    get_views(ctx->stereo_mode, &vp_w, &vp_h);
    for (int x = 0; x < vp_w; x++) {
        for (int y = 0; y < vp_h; y++) {
            gl_transform t;
            gl_transform_ortho_fbo(&t, fbo);
            float a_x = ctx->osd_res.w * x;
            float a_y = ctx->osd_res.h * y;
            t.t[0] += a_x * t.m[0][0] + a_y * t.m[1][0];
            t.t[1] += a_x * t.m[0][1] + a_y * t.m[1][1];
            generate_verts(part, t);
        }
    }
    const blend_factors *b = &blend_table[part->format];
    gl_sc_blend(sc, b->src_rgb, b->dst_rgb, b->src_alpha, b->dst_alpha);
    gl_sc_dispatch_draw(sc, fbo->tex, false, vertex_vao, 3, sizeof(vertex), part->vertices, part->num_vertices);
}

void qvgl_osd_generate(struct qvgl_osd *ctx, struct osd_res res, double pts, int stereo_mode, int draw_flags)
{
    for (int n = 0; n < MAX_OSD_PARTS; n++)
        ctx->parts[n]->num_subparts = 0;
    ctx->osd_res = view_res(res, stereo_mode);
    osd_draw(ctx->osd, ctx->osd_res, pts, draw_flags, ctx->formats, gen_osd_cb, ctx);
    ctx->stereo_mode = stereo_mode;
    // Parts that disappeared got no callback; their count tells.
    for (int n = 0; n < MAX_OSD_PARTS; n++) {
        qvgl_osd_part *part = ctx->parts[n];
        if (part->num_subparts != part->prev_num_subparts)
            ctx->change_flag = true;
        part->prev_num_subparts = part->num_subparts;
    }
}

void qvgl_osd_resize(struct qvgl_osd *ctx, struct osd_res res, int stereo_mode)
{
    osd_resize(ctx->osd, view_res(res, stereo_mode));
}

bool qvgl_osd_check_change(struct qvgl_osd *ctx, struct osd_res *res, double pts)
{
    ctx->change_flag = false;
    qvgl_osd_generate(ctx, *res, pts, 0, 0);
    return ctx->change_flag;
}
