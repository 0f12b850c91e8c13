// The output stage (gamma, target colour, transparency, writing into the
// target) and the OSD pass.
#include <math.h>

#include "video/image.h"
#include "video/out/gpu/video_private.h"

// Dumb mode: the planes are sampled directly at the output.
static void pass_read_dumb(struct gl_video *p)
{
    struct pass_image img[4];
    struct gl_transform off[4];
    pass_get_images(p, &p->image, img, off);
    struct gl_transform transform = {{{(float)(p->src_rect.x1 - p->src_rect.x0) / p->texture_w, 0},
                                      {0, (float)(p->src_rect.y1 - p->src_rect.y0) / p->texture_h}},
                                     {(float)p->src_rect.x0, (float)p->src_rect.y0}};
    gl_transform_trans(p->texture_offset, &transform);
    int offset = 0;
    bool rot = p->image_params.rotate % 180 == 90;
    for (int n = 0; n < p->plane_count; n++) {
        int cw = img[n].type == PLANE_CHROMA ? p->ra_format.chroma_w : 1;
        int ch = img[n].type == PLANE_CHROMA ? p->ra_format.chroma_h : 1;
        if (rot) {
            int t = cw;
            cw = ch;
            ch = t;
        }
        struct gl_transform t = transform;
        t.m[0][0] *= p->texture_w / (float)(cw * ((p->texture_w + cw - 1) / cw));
        t.m[1][1] *= p->texture_h / (float)(ch * ((p->texture_h + ch - 1) / ch));
        t.t[0] /= cw;
        t.t[1] /= ch;
        t.t[0] += off[n].t[0];
        t.t[1] += off[n].t[1];
        gl_transform_trans(img[n].transform, &t);
        img[n].transform = t;
        copy_image(p, &offset, img[n]);
    }
    pass_convert_yuv(p);
}

static void pass_transparency(struct gl_video *p, const struct ra_fbo *fbo)
{
    if (!p->has_alpha)
        return;
    struct gl_shader_cache *sc = p->sc;
    if (p->opts.background == BACKGROUND_TILES) {
        gl_sc_add(sc, "// transparency checkerboard\n");
        gl_sc_addf(sc, "vec2 tile_coord = vec2(gl_FragCoord.x, %d.0 + %f * gl_FragCoord.y);\n",
                   fbo->flip ? fbo->tex->params.h : 0, fbo->flip ? -1.0 : 1.0);
        gl_sc_addf(sc, "bvec2 tile = lessThan(fract(tile_coord * 1.0 / %d.0), vec2(0.5));\n",
                   p->opts.background_tile_size * 2);
        const struct m_color *c = p->opts.background_tile_color;
        gl_sc_addf(sc, "vec3 background = tile.x == tile.y ? vec3(%f, %f, %f) : vec3(%f, %f, %f);\n",
                   c[0].r / 255.0, c[0].g / 255.0, c[0].b / 255.0, c[1].r / 255.0, c[1].g / 255.0,
                   c[1].b / 255.0);
        gl_sc_add(sc, "color.rgb += background.rgb * (1.0 - color.a);\n");
        gl_sc_add(sc, "color.a = 1.0;\n");
    } else if (p->opts.background == BACKGROUND_COLOR) {
        const struct m_color *c = &p->opts.background_color;
        gl_sc_addf(sc, "vec4 background = vec4(%f, %f, %f, %f);\n", c->r / 255.0, c->g / 255.0, c->b / 255.0,
                   c->a / 255.0);
        gl_sc_add(sc, "color += background * (1.0 - color.a);\n");
        gl_sc_add(sc, "color.rgb *= vec3(color.a);\n");
    }
}

void pass_draw_to_screen(struct gl_video *p, const struct ra_fbo *fbo, int flags)
{
    if (p->dumb_mode)
        pass_read_dumb(p);
    if (p->user_gamma != 1) {
        gl_sc_uniform_f(p->sc, "user_gamma", p->user_gamma);
        gl_sc_add(p->sc, "color.rgb = clamp(color.rgb, 0.0, 1.0);\n");
        gl_sc_add(p->sc, "color.rgb = pow(color.rgb, vec3(user_gamma));\n");
    }
    pass_colormanage(p, p->image_params.color, p->image_params.light, &fbo->color_space, flags, false);
    // A pending compute pass (polar scaling) cannot draw into the target:
    // it goes through the screen texture.
    if (p->pass_compute.active) {
        finish_pass_tex(p, &p->screen_tex, p->dst_rect.x1 - p->dst_rect.x0, p->dst_rect.y1 - p->dst_rect.y0);
        pass_read_tex(p, p->screen_tex, p->components);
    }
    pass_transparency(p, fbo);
    pass_opt_hook_point(p, "OUTPUT", nullptr);
    if (flags & RENDER_SCREEN_COLOR)
        pass_dither(p, fbo);
    pass_describe(p, "output to screen");
    finish_pass_fbo(p, fbo, false, &p->dst_rect);
}

void pass_draw_osd(struct gl_video *p, int osd_flags, int frame_flags, double pts, struct osd_res rect,
                   const struct ra_fbo *fbo, bool cms)
{
    if (frame_flags & RENDER_FRAME_VF_SUBS)
        osd_flags |= OSD_DRAW_SUB_FILTER;
    if ((osd_flags & OSD_DRAW_SUB_ONLY) && (osd_flags & OSD_DRAW_OSD_ONLY))
        return;
    qvgl_osd_generate(p->osd, rect, pts, p->image_params.stereo3d, osd_flags);
    timer_pool_start(p->osd_timer);
    for (int n = 0; n < MAX_OSD_PARTS; n++) {
        if (!qvgl_osd_draw_prepare(p->osd, n, p->sc))
            continue;
        if (cms) {
            struct qv_color_space csp_srgb = {};
            csp_srgb.primaries = QV_CSP_PRIM_BT_709;
            csp_srgb.transfer = QV_CSP_TRC_SRGB;
            pass_colormanage(p, csp_srgb, QV_CSP_LIGHT_DISPLAY, &fbo->color_space, frame_flags, true);
        }
        qvgl_osd_draw_finish(p->osd, n, p->sc, fbo);
    }
    timer_pool_stop(p->osd_timer);
    pass_describe(p, "drawing osd");
    struct qv_pass_perf perf = timer_pool_measure(p->osd_timer);
    pass_record(p, &perf);
}
