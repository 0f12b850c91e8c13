// The per-frame pipeline: upload, reading and aligning the planes, the
// conversion to RGB, subtitles blended into the video and the main scaler.
#include <math.h>
#include <string.h>

#include "misc/qv_assert.h"
#include "video/image.h"
#include "video/out/gpu/video_private.h"

static const struct gl_transform identity = {{{1, 0}, {0, 1}}, {0, 0}};

static struct dr_buffer *find_dr_buffer(struct gl_video *p, const uint8_t *ptr)
{
    for (int n = 0; n < p->num_dr_buffers; n++) {
        struct dr_buffer *buf = &p->dr_buffers[n];
        const uint8_t *data = (const uint8_t *)buf->buf->data;
        if (ptr >= data && ptr < data + buf->buf->params.size)
            return buf;
    }
    return nullptr;
}

static bool upload_plane(struct gl_video *p, struct qv_image *mpi, int n)
{
    struct plane_texture *plane = &p->image.planes[n];
    if (!plane->tex)
        return false;
    struct qv_rect rc = {0, 0, plane->w, plane->h};
    struct ra_tex_upload_params params = {.tex = plane->tex, .invalidate = true, .src = mpi->planes[n],
                                          .rc = &rc, .stride = mpi->stride[n]};
    plane->flipped = params.stride < 0;
    if (plane->flipped) {
        int h = qv_image_plane_h(mpi, n);
        params.src = (uint8_t *)params.src + (h - 1) * (ptrdiff_t)params.stride;
        params.stride = -params.stride;
    }
    struct dr_buffer *mapped = find_dr_buffer(p, mpi->planes[n]);
    if (mapped) {
        params.buf = mapped->buf;
        params.buf_offset = (uintptr_t)params.src - (uintptr_t)mapped->buf->data;
        params.src = nullptr;
    }
    if (p->using_dr_path != !!mapped) {
        p->using_dr_path = !!mapped;
        QV_VERBOSE(p->log, "DR enabled: %s\n", p->using_dr_path ? "yes" : "no");
    }
    if (!p->ra->fns->tex_upload(p->ra, &params))
        return false;
    if (mapped && !mapped->mpi)
        mapped->mpi = qv_image_new_ref(mpi);
    return true;
}

static bool upload_software(struct gl_video *p, struct qv_image *mpi)
{
    qv_assert(mpi->num_planes == p->plane_count);
    timer_pool_start(p->upload_timer);
    if (mpi->params.vflip)
        qv_image_vflip(mpi);
    for (int n = 0; n < p->plane_count; n++) {
        if (!upload_plane(p, mpi, n)) {
            timer_pool_stop(p->upload_timer);
            return false;
        }
    }
    timer_pool_stop(p->upload_timer);
    const char *mode = p->using_dr_path ? "DR" : p->ra->use_pbo || !(p->ra->caps & RA_CAP_DIRECT_UPLOAD) ? "PBO"
                                                                                                      : "naive";
    pass_describe(p, "upload frame (%s)", mode);
    struct qv_pass_perf perf = timer_pool_measure(p->upload_timer);
    pass_record(p, &perf);
    return true;
}

static bool pass_upload_image(struct gl_video *p, struct qv_image *mpi, uint64_t id)
{
    struct video_image *vimg = &p->image;
    if (vimg->id == id)
        return true;
    unref_current_image(p);
    vimg->mpi = qv_image_new_ref(mpi);
    bool ok = vimg->mpi != nullptr;
    if (ok) {
        vimg->id = id;
        p->osd_pts = mpi->pts;
        p->frames_uploaded++;
        ok = p->hwdec_active ? hwdec_map_current(p) : upload_software(p, vimg->mpi);
    }
    if (!ok) {
        unref_current_image(p);
        p->broken_frame = true;
    }
    return ok;
}

static bool pass_images_equal(const struct pass_image *a, const struct pass_image *b, const struct gl_transform *oa,
                              const struct gl_transform *ob)
{
    return a->type == b->type && a->components == b->components && a->multiplier == b->multiplier &&
           a->tex->params.format == b->tex->params.format && a->tex->params.w == b->tex->params.w &&
           a->tex->params.h == b->tex->params.h && a->w == b->w && a->h == b->h &&
           memcmp(&a->transform, &b->transform, sizeof(a->transform)) == 0 &&
           memcmp(oa, ob, sizeof(*oa)) == 0;
}

// Planes of the same kind and layout are read by one pass into one texture.
static void merge_planes(struct gl_video *p, struct pass_image img[4], struct gl_transform off[4])
{
    for (int g = 3; g >= 0; g--) {
        if (img[g].type == PLANE_NONE)
            continue;
        int target = g, offset = 0;
        for (int j = 0; j < g; j++) {
            if (img[j].type == PLANE_NONE || !pass_images_equal(&img[j], &img[g], &off[j], &off[g]))
                continue;
            gl_sc_addf(p->sc, "// merging plane %d ...\n", j);
            copy_image(p, &offset, img[j]);
            img[j] = pass_image{};
            target = target < j ? target : j;
        }
        if (target == g)
            continue;
        gl_sc_addf(p->sc, "// merging plane %d ... into %d\n", g, target);
        copy_image(p, &offset, img[g]);
        pass_describe(p, "merging planes");
        finish_pass_tex(p, &p->merge_tex[g], img[g].w, img[g].h);
        img[target] = image_wrap(p->merge_tex[g], img[g].type, offset);
        off[target] = off[g];
        img[g] = pass_image{};
    }
}

// Replaces plane n by a copy of it rendered into *tex.
static void copy_plane_pass(struct gl_video *p, struct pass_image *img, struct ra_tex **tex, const char *what)
{
    int offset = 0;
    copy_image(p, &offset, *img);
    pass_describe(p, "%s", what);
    finish_pass_tex(p, tex, img->w, img->h);
    *img = image_wrap(*tex, img->type, img->components);
}

struct qv_rect_f {
    float x0, y0, x1, y1;
};

// The picture rectangle in display orientation as an offset transform
// places it: the offsets keep the subsampling factors of the source's axes,
// which a quarter turn exchanges.
static struct qv_rect_f offset_rect(struct gl_video *p, struct gl_transform t)
{
    float mw = t.m[0][0], mh = t.m[1][1];
    if (p->image_params.rotate % 180 == 90) {
        float tmp = mw;
        mw = mh;
        mh = tmp;
    }
    return qv_rect_f{t.t[0], t.t[1], t.t[0] + p->texture_w * mw, t.t[1] + p->texture_h * mh};
}

// The scaler of a plane type: chroma has its own (which may inherit scale's).
static int plane_scaler_index(enum plane_type type)
{
    return type == PLANE_CHROMA ? SCALER_CSCALE : SCALER_SCALE;
}

static bool scaler_is_bilinear(struct gl_video *p, enum plane_type type)
{
    int k = p->opts.scaler[SCALER_SCALE].kernel.function;
    if (type == PLANE_CHROMA && p->opts.scaler[SCALER_CSCALE].kernel.function != FILTER_INHERIT)
        k = p->opts.scaler[SCALER_CSCALE].kernel.function;
    return k == FILTER_BILINEAR;
}

// Corrects a plane's transform so that it covers the reference rectangle.
static void align_plane(struct gl_video *p, int n, struct pass_image *img, struct gl_transform off,
                        struct qv_rect_f ref)
{
    struct qv_rect_f rect = offset_rect(p, off);
    if (fabsf(rect.x0 - ref.x0) < 1e-6 && fabsf(rect.x1 - ref.x1) < 1e-6 && fabsf(rect.y0 - ref.y0) < 1e-6 &&
        fabsf(rect.y1 - ref.y1) < 1e-6)
        return;
    struct gl_transform fix = {{{(ref.x1 - ref.x0) / (rect.x1 - rect.x0), 0.0},
                                {0.0, (ref.y1 - ref.y0) / (rect.y1 - rect.y0)}},
                               {ref.x0, ref.y0}};
    struct gl_transform scale = {{{(float)img->w / p->texture_w, 0.0}, {0.0, (float)img->h / p->texture_h}},
                                 {-rect.x0, -rect.y0}};
    gl_transform_trans(scale, &fix);
    fix.m[0][0] = 1.0 / fix.m[0][0];
    fix.m[1][1] = 1.0 / fix.m[1][1];
    fix.t[0] = fix.m[0][0] * -fix.t[0];
    fix.t[1] = fix.m[1][1] * -fix.t[1];
    // The correction is in display coordinates: it applies before the
    // plane's own orientation.
    struct gl_transform oriented = fix;
    gl_transform_trans(img->transform, &oriented);
    img->transform = oriented;
    if (img->type == PLANE_ALPHA)
        return;
    if (!scaler_is_bilinear(p, img->type)) {
        gl_sc_addf(p->sc, "// upscaling plane %d\n", n);
        int index = plane_scaler_index(img->type);
        pass_sample(p, *img, &p->scaler[index], &p->opts.scaler[index], 1.0, p->texture_w, p->texture_h);
        finish_pass_tex(p, &p->scale_tex[n], p->texture_w, p->texture_h);
        *img = image_wrap(p->scale_tex[n], img->type, img->components);
    }
    if (img->type == PLANE_CHROMA)
        *img = pass_hook(p, "CHROMA_SCALED", *img, nullptr);
}

// The hook point of a source plane, by its type.
static const char *plane_hook_name(enum plane_type type)
{
    static const char *const names[] = {nullptr, "RGB", "LUMA", "CHROMA", "ALPHA", "XYZ"};
    return type >= PLANE_NONE && type <= PLANE_XYZ ? names[type] : nullptr;
}

static void pass_read_video(struct gl_video *p)
{
    struct pass_image img[4];
    struct gl_transform off[4];
    pass_get_images(p, &p->image, img, off);
    merge_planes(p, img, off);
    for (int n = 0; n < 4; n++) {
        if (img[n].tex && img[n].tex->params.format->ctype == RA_CTYPE_UINT) {
            gl_sc_addf(p->sc, "// use_integer fix for plane %d\n", n);
            copy_plane_pass(p, &img[n], &p->integer_tex[n], "use_integer fix");
        }
    }
    int ref = 0;
    for (int n = 3; n >= 0; n--) {
        if (img[n].type == PLANE_RGB || img[n].type == PLANE_LUMA || img[n].type == PLANE_XYZ)
            ref = n;
    }
    // Each plane runs its hooks; the reference plane, as they leave it,
    // sets the picture's size and offset.
    for (int n = 0; n < 4; n++) {
        if (img[n].type == PLANE_NONE)
            continue;
        img[n] = pass_hook(p, plane_hook_name(img[n].type), img[n], &off[n]);
        if (n == ref) {
            p->texture_w = img[ref].w;
            p->texture_h = img[ref].h;
            p->texture_offset = off[ref];
        }
    }
    for (int n = 0; n < 4; n++) {
        if (img[n].type == PLANE_CHROMA && img[n].tex->params.format->num_components == 2 &&
            p->image_params.rotate % 180 == 90 && p->ra_format.chroma_w != 1) {
            gl_sc_addf(p->sc, "// chroma fix for rotated plane %d\n", n);
            copy_plane_pass(p, &img[n], &p->chroma_tex[n], "chroma fix for rotated plane");
        }
    }
    struct qv_rect_f refrc = offset_rect(p, p->texture_offset);
    for (int n = 0; n < 4; n++) {
        if (img[n].type != PLANE_NONE)
            align_plane(p, n, &img[n], off[n], refrc);
    }
    pass_describe(p, "combining planes");
    int coord = 0;
    for (int n = 0; n < 4; n++) {
        if (img[n].type == PLANE_NONE)
            continue;
        // Plane hooks may have widened a plane past what one picture holds.
        if (coord + img[n].components > 4) {
            QV_ERR(p->log, "Plane %d with %d components does not fit the picture, left out.\n", n,
                   img[n].components);
            p->broken_frame = true;
            continue;
        }
        copy_image(p, &coord, img[n]);
    }
    p->components = coord;
}

static bool rotated_90(const struct gl_video *p)
{
    return p->image_params.rotate % 180 == 90;
}

static void blend_subs(struct gl_video *p, struct osd_res rect, double vpts)
{
    finish_pass_tex(p, &p->blend_subs_tex, p->texture_w, p->texture_h);
    struct ra_fbo fbo = {.tex = p->blend_subs_tex};
    pass_draw_osd(p, OSD_DRAW_SUB_ONLY, 0, vpts, rect, &fbo, false);
    pass_read_tex(p, p->blend_subs_tex, p->components);
}

static void pass_scale_main(struct gl_video *p)
{
    int src_w = p->src_rect.x1 - p->src_rect.x0, src_h = p->src_rect.y1 - p->src_rect.y0;
    int dst_w = p->dst_rect.x1 - p->dst_rect.x0, dst_h = p->dst_rect.y1 - p->dst_rect.y0;
    // The source rectangle is in display orientation already, so its sides
    // compare with the destination's as they are.
    double xy[2] = {(double)dst_w / src_w / p->texture_offset.m[0][0],
                    (double)dst_h / src_h / p->texture_offset.m[1][1]};
    const double eps = 1.0 / (1 << 23);
    bool downscaling = xy[0] < 1.0 - eps || xy[1] < 1.0 - eps;
    bool upscaling = !downscaling && (xy[0] > 1.0 + eps || xy[1] > 1.0 + eps);
    struct scaler *scaler = &p->scaler[SCALER_SCALE];
    struct scaler_opts conf = p->opts.scaler[SCALER_SCALE];
    if (p->opts.scaler_resizes_only && !downscaling && !upscaling) {
        conf.kernel.function = FILTER_BILINEAR;
        p->texture_offset.t[0] = roundf(p->texture_offset.t[0]);
        p->texture_offset.t[1] = roundf(p->texture_offset.t[1]);
    }
    if (downscaling && p->opts.scaler[SCALER_DSCALE].kernel.function != FILTER_INHERIT) {
        scaler = &p->scaler[SCALER_DSCALE];
        conf = p->opts.scaler[SCALER_DSCALE];
    }
    double f = xy[0] > xy[1] ? xy[0] : xy[1];
    double scale_factor = p->opts.correct_downscaling && f < 1.0 ? 1.0 / f : 1.0;
    gl_sc_add(p->sc, "// scaler pre-conversion\n");
    bool use_linear = downscaling ? p->opts.linear_downscaling && !qv_color_space_is_hdr(&p->image_params.color)
                                  : upscaling && (p->opts.linear_upscaling || p->opts.sigmoid_upscaling);
    bool use_sigmoid = use_linear && upscaling && p->opts.sigmoid_upscaling;
    float c = p->opts.sigmoid_center, s = p->opts.sigmoid_slope;
    float offset = 1.0f / (1 + expf(s * c));
    float scale = 1.0f / (1 + expf(s * (c - 1))) - offset;
    if (use_linear) {
        p->use_linear = true;
        pass_linearize(p->sc, p->image_params.color.transfer);
        pass_opt_hook_point(p, "LINEAR", nullptr);
    }
    if (use_sigmoid) {
        gl_sc_add(p->sc, "color.rgb = clamp(color.rgb, 0.0, 1.0);\n");
        gl_sc_addf(p->sc, "color.rgb = %f - log(1.0/(color.rgb * %f + %f) - 1.0) * 1.0/%f;\n", c, scale, offset,
                   s);
        pass_opt_hook_point(p, "SIGMOID", nullptr);
    }
    pass_opt_hook_point(p, "PREKERNEL", nullptr);
    struct gl_transform transform = {{{(float)src_w / p->texture_w, 0}, {0, (float)src_h / p->texture_h}},
                                     {(float)p->src_rect.x0, (float)p->src_rect.y0}};
    gl_transform_trans(p->texture_offset, &transform);
    gl_sc_add(p->sc, "// main scaling\n");
    finish_pass_tex(p, &p->indirect_tex, p->texture_w, p->texture_h);
    struct pass_image src = image_wrap(p->indirect_tex, PLANE_RGB, p->components);
    gl_transform_trans(transform, &src.transform);
    pass_sample(p, src, scaler, &conf, scale_factor, dst_w, dst_h);
    p->texture_w = dst_w;
    p->texture_h = dst_h;
    pass_opt_hook_point(p, "POSTKERNEL", nullptr);
    gl_sc_add(p->sc, "// scaler post-conversion\n");
    if (use_sigmoid) {
        gl_sc_add(p->sc, "color.rgb = clamp(color.rgb, 0.0, 1.0);\n");
        gl_sc_addf(p->sc, "color.rgb = (1.0/(1.0 + exp(%f * (%f - color.rgb))) - %f) * 1.0/%f;\n", s, c, offset,
                   scale);
    }
}

static void blend_subs_output(struct gl_video *p, double vpts)
{
    double sw = rotated_90(p) ? p->src_rect.y1 - p->src_rect.y0 : p->src_rect.x1 - p->src_rect.x0;
    double sh = rotated_90(p) ? p->src_rect.x1 - p->src_rect.x0 : p->src_rect.y1 - p->src_rect.y0;
    int dst_w = p->dst_rect.x1 - p->dst_rect.x0, dst_h = p->dst_rect.y1 - p->dst_rect.y0;
    double sx = dst_w / sw, sy = dst_h / sh;
    struct osd_res rect = {.w = dst_w, .h = dst_h, .mt = (int)(-p->src_rect.y0 * sy),
                           .mb = (int)((p->src_rect.y1 - p->image_params.h) * sy),
                           .ml = (int)(-p->src_rect.x0 * sx),
                           .mr = (int)((p->src_rect.x1 - p->image_params.w) * sx), .display_par = 1.0};
    if (p->use_linear) {
        pass_delinearize(p->sc, p->image_params.color.transfer);
        p->use_linear = false;
    }
    blend_subs(p, rect, vpts);
    pass_describe(p, "blend subs");
}

bool pass_render_frame(struct gl_video *p, struct qv_image *mpi, uint64_t id, int flags)
{
    p->texture_w = p->image_params.w;
    p->texture_h = p->image_params.h;
    p->texture_offset = identity;
    p->components = 0;
    p->use_linear = false;
    hooks_frame_reset(p);
    if (!pass_upload_image(p, mpi, id))
        return false;
    if (rotated_90(p)) {
        int t = p->texture_w;
        p->texture_w = p->texture_h;
        p->texture_h = t;
    }
    if (p->dumb_mode)
        return true;
    pass_read_video(p);
    pass_opt_hook_point(p, "NATIVE", &p->texture_offset);
    pass_convert_yuv(p);
    pass_opt_hook_point(p, "MAINPRESUB", &p->texture_offset);
    double vpts = p->image.mpi->pts;
    if (vpts == QV_NOPTS_VALUE)
        vpts = p->osd_pts;
    if (p->osd && (flags & RENDER_FRAME_SUBS) && p->opts.blend_subs == BLEND_SUBS_VIDEO) {
        double scale[2] = {(double)(p->dst_rect.x1 - p->dst_rect.x0) / (p->src_rect.x1 - p->src_rect.x0),
                           (double)(p->dst_rect.y1 - p->dst_rect.y0) / (p->src_rect.y1 - p->src_rect.y0)};
        struct osd_res rect = {.w = p->texture_w, .h = p->texture_h, .display_par = scale[1] / scale[0]};
        blend_subs(p, rect, vpts);
        pass_describe(p, "blend subs video");
    }
    pass_opt_hook_point(p, "MAIN", &p->texture_offset);
    pass_scale_main(p);
    if (p->osd && (flags & RENDER_FRAME_SUBS) && p->opts.blend_subs == BLEND_SUBS_YES)
        blend_subs_output(p, vpts);
    pass_opt_hook_point(p, "SCALED", nullptr);
    return true;
}

void pass_read_tex(struct gl_video *p, struct ra_tex *tex, int components)
{
    int offset = 0;
    copy_image(p, &offset, image_wrap(tex, PLANE_RGB, components));
}
