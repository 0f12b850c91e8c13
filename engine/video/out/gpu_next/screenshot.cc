// Screenshots of the gpu-next output: the queue's frame at the last drawn
// time rendered into a host-readable texture and downloaded.
#include <initializer_list>
#include <utility>

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/csputils_pl.h"
#include "video/image.h"
#include "video/out/gpu_next/vo_gpu_next.h"

namespace {

// A renderable, host-readable 4-component unorm format of `depth` bits.
pl_fmt screenshot_format(pl_gpu gpu, int depth)
{
    return pl_find_fmt(gpu, PL_FMT_UNORM, 4, depth, depth,
                       (enum pl_fmt_caps)(PL_FMT_CAP_RENDERABLE | PL_FMT_CAP_HOST_READABLE));
}

pl_tex screenshot_texture(pl_gpu gpu, bool high_bit_depth, int w, int h, int *out_depth)
{
    for (int depth : {16, 8}) {
        if (depth == 16 && !high_bit_depth)
            continue;
        pl_fmt fmt = screenshot_format(gpu, depth);
        if (!fmt)
            continue;
        struct pl_tex_params params = {};
        params.w = w;
        params.h = h;
        params.format = fmt;
        params.renderable = true;
        params.blit_dst = true;
        params.host_readable = true;
        params.storable = (fmt->caps & PL_FMT_CAP_STORABLE) != 0;
        if (pl_tex tex = pl_tex_create(gpu, &params)) {
            *out_depth = depth;
            return tex;
        }
    }
    return nullptr;
}

// The queue's first frame at the last drawn time, or null after logging.
const struct pl_frame *current_image(struct vo_gpu_next_state *p, struct pl_frame_mix *mix)
{
    struct pl_queue_params qp = {};
    qp.pts = (float)p->last_pts;
    qp.interpolation_threshold = 1e-6f;
    enum pl_queue_status status = pl_queue_update(p->queue, mix, &qp);
    qv_assert(status != PL_QUEUE_EOF);
    if (status == PL_QUEUE_ERR) {
        QV_ERR(p->log, "Unknown error occurred while trying to take screenshot!\n");
        return nullptr;
    }
    if (!mix->num_frames) {
        QV_ERR(p->log, "No frames available to take screenshot of, is a file loaded?\n");
        return nullptr;
    }
    return mix->frames[0];
}

} // namespace

struct pl_frame rgba_target(pl_tex tex)
{
    struct pl_frame target = {};
    target.num_planes = 1;
    target.planes[0].texture = tex;
    target.planes[0].components = 4;
    for (int c = 0; c < 4; c++)
        target.planes[0].component_mapping[c] = c;
    target.repr = pl_color_repr_rgb;
    target.color = pl_color_space_srgb;
    return target;
}

namespace {

// The geometry of the screenshot in display orientation: the output's, or
// the image's own at its display size; false: no picture to take.
bool screenshot_geometry(struct vo_gpu_next_state *p, const struct screenshot_request *args,
                         const struct qv_image_params *par, struct qv_rect *src, struct qv_rect *dst,
                         struct osd_res *osd)
{
    if (args->scaled) {
        *src = p->src;
        *dst = p->dst;
        *osd = p->osd_res;
        return true;
    }
    int dw, dh;
    qv_image_params_get_dsize(par, &dw, &dh);
    if (dw < 1 || dh < 1)
        return false;
    *src = qv_image_crop_valid(par) ? par->crop : qv_rect{0, 0, par->w, par->h};
    bool rot90 = par->rotate % 180 == 90;
    if (rot90)
        std::swap(dw, dh);
    qv_rect_rotate(src, rot90 ? par->h : par->w, rot90 ? par->w : par->h, par->rotate);
    *dst = {0, 0, dw, dh};
    *osd = osd_res{.w = dw, .h = dh, .display_par = 1.0};
    return true;
}

// The target's colour: the output's for scaled screenshots, else the
// video's own (native_csp) or sRGB.
void screenshot_color(struct vo_gpu_next_state *p, const struct screenshot_request *args,
                      const struct pl_frame *image, const struct qv_image *img, struct pl_frame *target)
{
    if (args->scaled)
        apply_target_options(p, target, false, 0);
    else if (args->native_csp)
        target->color = image->color;
    if (gpu_next_power22_input(gpu_next_opts(p)) && target->color.transfer == PL_COLOR_TRC_SRGB &&
        qv_csp_trc_to_pl(img->params.color.transfer) == PL_COLOR_TRC_SRGB)
        target->color.transfer = PL_COLOR_TRC_GAMMA22;
}

// The OSD and subtitles of the screenshot: into the image with
// "blend-subtitles", else onto the target.
void screenshot_overlays(struct vo *vo, const struct screenshot_request *args, struct osd_res osd,
                         struct pl_frame *image, struct pl_frame *target)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    auto *img = static_cast<struct qv_image *>(image->user_data);
    int flags = (args->osd ? 0 : OSD_DRAW_SUB_ONLY) | (args->subs ? 0 : OSD_DRAW_OSD_ONLY);
    int blend = gpu_next_opts(p)->blend_subs;
    if (blend == BLEND_SUBS_NO) {
        image->num_overlays = 0;
        update_overlays(vo, osd, flags, PL_OVERLAY_COORDS_DST_FRAME, &p->osd_state, target, img);
        return;
    }
    bool video = blend == BLEND_SUBS_VIDEO;
    struct osd_res res = blended_osd_res(image->crop, img, (float)osd.w, (float)osd.h, video);
    update_overlays(vo, res, flags, video ? PL_OVERLAY_COORDS_SRC_CROP : PL_OVERLAY_COORDS_DST_CROP,
                    &static_cast<struct gpu_next_frame *>(img->priv)->subs, image, img);
    // The frame's subtitles now fit the screenshot: the next draw renders
    // them again for the output.
    static_cast<struct gpu_next_frame *>(img->priv)->osd_sync = 0;
}

// The rendered target downloaded into a new image; null after logging.
struct qv_image *download_screenshot(struct vo_gpu_next_state *p, const struct screenshot_request *args,
                                     pl_tex tex, int depth, const struct pl_frame *target)
{
    bool alpha = gpu_next_want_alpha(gpu_next_opts(p), &p->next_opts);
    int fmt = depth == 16 ? IMGFMT_RGBA64 : alpha ? IMGFMT_RGBA : IMGFMT_RGB0;
    struct qv_image *res = qv_image_alloc(fmt, tex->params.w, tex->params.h);
    struct pl_tex_transfer_params dl = {};
    dl.tex = tex;
    dl.ptr = res->planes[0];
    dl.row_pitch = (size_t)res->stride[0];
    if (!pl_tex_download(p->gpu, &dl)) {
        qv_image_unrefp(&res);
        return nullptr;
    }
    res->params.color = qv_color_space_from_pl(&target->color);
    res->params.repr.levels = qv_csp_levels_from_pl(target->repr.levels);
    if (args->scaled)
        res->params.p_w = res->params.p_h = 1;
    return res;
}

} // namespace

void video_screenshot(struct vo *vo, struct screenshot_request *args)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    update_options(vo);
    struct pl_render_params params = p->pars->params;
    params.info_callback = nullptr;
    params.skip_caching_single_frame = true;
    params.preserve_mixing_cache = false;
    params.frame_mixer = nullptr;
    params.allow_delayed_peak_detect = false;
    struct pl_frame_mix mix = {};
    const struct pl_frame *cur = current_image(p, &mix);
    if (!cur)
        return;
    struct pl_frame image = *cur;
    auto *img = static_cast<struct qv_image *>(image.user_data);
    struct qv_rect src, dst;
    struct osd_res osd;
    if (!screenshot_geometry(p, args, &img->params, &src, &dst, &osd))
        return;
    int depth = 8;
    pl_tex tex = screenshot_texture(p->gpu, args->high_bit_depth, osd.w, osd.h, &depth);
    if (!tex) {
        QV_ERR(p->log, "Failed creating target FBO for screenshot!\n");
        return;
    }
    struct pl_frame target = rgba_target(tex);
    screenshot_color(p, args, &image, img, &target);
    image.crop = frame_crop(src, image.rotation, (float)img->w, (float)img->h);
    target.crop = frame_crop(dst, target.rotation, (float)tex->params.w, (float)tex->params.h);
    screenshot_overlays(vo, args, osd, &image, &target);
    if (img->params.vflip)
        std::swap(image.crop.y0, image.crop.y1); // drawn upside down, as on screen
    if (!pl_render_image(p->rr, &image, &target, &params))
        QV_ERR(p->log, "Failed rendering frame!\n");
    else
        args->res = download_screenshot(p, args, tex, depth, &target);
    pl_tex_destroy(p->gpu, &tex);
}
