// The gpu-next output's drawing: the output colour space, swapchain frames,
// the frame queue's mix rendered into the target, and presentation.
#include <math.h>

#include <algorithm>
#include <vector>

#include "misc/qv_assert.h"
#include "video/csputils_pl.h"
#include "video/image.h"
#include "video/out/gpu_next/target_csp.h"
#include "video/out/gpu_next/vo_gpu_next.h"

namespace {

float mixer_radius(const struct pl_render_params *params)
{
    const struct pl_filter_config *mixer = params->frame_mixer;
    return mixer && mixer->kernel ? mixer->kernel->radius : 0;
}

struct output_csp output_color_space(struct vo_gpu_next_state *p, struct qv_image *current)
{
    struct pl_color_space display = {};
    bool reported = p->context->target_csp && p->context->target_csp(p->context, &display);
    struct pl_color_space image = {};
    if (current) {
        struct qv_image_params par = current->params;
        qv_image_params_guess_csp(&par);
        image = qv_color_space_to_pl(&par.color);
    }
    csp_offer offer = nullptr;
    if (p->context->set_color_space) {
        offer = [](void *ctx, const struct pl_color_space *t) {
            auto *c = static_cast<struct gpu_ctx *>(ctx);
            return c->set_color_space(c, t);
        };
    }
    struct output_csp out = choose_output_csp(gpu_next_opts(p), &p->next_opts, reported ? &display : nullptr,
                                              current ? &image : nullptr, offer, p->context);
    if (out.hinted)
        icc_target_csp(p, &out.target);
    if (!out.context_took)
        pl_swapchain_colorspace_hint(p->sw, out.hinted ? &out.target : nullptr);
    return out;
}

// The colour depth the swapchain's frames are shown with; -1: unknown.
int target_color_depth(struct vo_gpu_next_state *p)
{
    struct ra_swapchain *sw = p->ra_ctx ? p->ra_ctx->swapchain : nullptr;
    if (sw && sw->fns->color_depth)
        return sw->fns->color_depth(sw);
    return p->context->color_depth ? p->context->color_depth(p->context) : -1;
}

// Gamma of SDR sources on an sRGB target.
void adjust_sdr_gamma(struct vo_gpu_next_state *p, struct pl_frame *target, struct qv_image *current)
{
    const struct gl_video_opts *opts = gpu_next_opts(p);
    if (target->color.transfer != PL_COLOR_TRC_SRGB || !current)
        return;
    // "sdr-adjust-gamma": "no" (-1) always, "auto" (0) without "target-trc".
    bool adjust = opts->sdr_adjust_gamma == -1 || (opts->sdr_adjust_gamma == 0 && !opts->target_trc);
    enum pl_color_transfer src = qv_csp_trc_to_pl(current->params.color.transfer);
    if (adjust && (src == PL_COLOR_TRC_BT_1886 || src == PL_COLOR_TRC_SRGB || src == PL_COLOR_TRC_GAMMA22))
        target->color.transfer = src;
    if (target->color.transfer == PL_COLOR_TRC_SRGB && gpu_next_power22_output(opts))
        target->color.transfer = PL_COLOR_TRC_GAMMA22;
}

// `shown`: the colour space the context took, or null.
void publish_target(struct vo *vo, struct vo_gpu_next_state *p, const struct pl_frame *target,
                    const struct pl_swapchain_frame *swframe, const struct pl_color_space *shown, bool source_hdr)
{
    pthread_mutex_lock(&vo->params_mutex);
    p->target_params = qv_image_params{};
    p->target_params.imgfmt_name = swframe->fbo->params.format->name;
    p->target_params.w = p->dst.x1 - p->dst.x0;
    p->target_params.h = p->dst.y1 - p->dst.y0;
    p->target_params.rotate = target->rotation * 90;
    p->target_params.color = qv_color_space_from_pl(shown ? shown : &target->color);
    p->target_params.repr = qv_color_repr_from_pl(&target->repr);
    vo->target_params = &p->target_params;
    if (vo->params)
        vo->has_peak_detect_values = false; // see below
    pthread_mutex_unlock(&vo->params_mutex);
    // Peak detection results stay inside this libplacebo's renderer.
    if (p->pars->params.peak_detect_params && source_hdr)
        gpu_next_log_unavailable(p->log, &p->unavailable, UNAVAIL_PEAK_READBACK, "HDR peak read-back");
}

// The subtitles of "blend-subtitles" in the frame's own overlays, rendered
// again only after the output's subtitles changed (osd_sync).
void blend_subtitles(struct vo *vo, struct vo_frame *frame, struct pl_frame *f, const struct pl_frame *target)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    auto *img = static_cast<struct qv_image *>(f->user_data);
    auto *fp = static_cast<struct gpu_next_frame *>(img->priv);
    int blend = gpu_next_opts(p)->blend_subs;
    if (blend == BLEND_SUBS_NO) {
        f->num_overlays = 0;
        fp->osd_sync = 0;
        return;
    }
    if (frame->redraw)
        p->osd_sync++;
    if (fp->osd_sync >= p->osd_sync)
        return;
    bool video = blend == BLEND_SUBS_VIDEO;
    struct osd_res res = blended_osd_res(f->crop, img, fabsf(target->crop.x1 - target->crop.x0),
                                         fabsf(target->crop.y1 - target->crop.y0), video);
    update_overlays(vo, res, OSD_DRAW_SUB_ONLY, video ? PL_OVERLAY_COORDS_SRC_CROP : PL_OVERLAY_COORDS_DST_CROP,
                    &fp->subs, f, img);
    fp->osd_sync = p->osd_sync;
}

// Renders the queue's frames at the current time; false after logging.
bool render_mix(struct vo *vo, struct vo_frame *frame, const struct pl_frame *target,
                const struct pl_render_params *params, double offset, bool interp)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    struct pl_queue_params qp = {};
    qp.pts = (float)(frame->current->pts + offset);
    double front;
    if (queue_front_pts(p, &front) && front > qp.pts) {
        // The first frame lies after the requested time: show it.
        if (front != frame->current->pts)
            QV_VERBOSE(p->log, "Current PTS(%f) != VPTS(%f)\n", frame->current->pts, front);
        QV_VERBOSE(p->log, "Clamping first frame PTS from %f to %f\n", qp.pts, front);
        qp.pts = (float)front;
    }
    qp.radius = mixer_radius(params);
    qp.vsync_duration = interp ? (float)frame->ideal_frame_vsync_duration : 0;
    qp.interpolation_threshold = gpu_next_opts(p)->interpolation_threshold;
    struct pl_frame_mix mix = {};
    enum pl_queue_status status = pl_queue_update(p->queue, &mix, &qp);
    p->last_pts = qp.pts;
    if (status == PL_QUEUE_ERR) {
        QV_ERR(p->log, "Failed updating frames!\n");
        return false;
    }
    if (status == PL_QUEUE_MORE)
        QV_DBG(p->log, "Render queue underrun.\n");
    qv_assert(status != PL_QUEUE_EOF);
    std::vector<uint64_t> signatures(mix.signatures, mix.signatures + mix.num_frames);
    for (int i = 0; i < mix.num_frames; i++) {
        auto *f = const_cast<struct pl_frame *>(mix.frames[i]);
        auto *img = static_cast<struct qv_image *>(f->user_data);
        f->crop = frame_crop(p->src, f->rotation, (float)img->w, (float)img->h);
        blend_subtitles(vo, frame, f, target);
        if (img->params.vflip)
            std::swap(f->crop.y0, f->crop.y1); // a flipped crop turns the picture over
        signatures[i] ^= p->osd_sync << 48;
    }
    mix.signatures = signatures.data();
    if (!pl_render_image_mix(p->rr, &mix, target, params)) {
        QV_ERR(p->log, "Failed rendering frame!\n");
        return false;
    }
    p->is_interpolated = offset != 0 && mix.num_frames > 1;
    return true;
}

} // namespace

struct pl_rect2df frame_crop(const struct qv_rect &rc, pl_rotation rotation, float w, float h)
{
    struct pl_rect2df res = {(float)rc.x0, (float)rc.y0, (float)rc.x1, (float)rc.y1};
    pl_rect2df_rotate(&res, (pl_rotation)-rotation);
    if (res.x1 < res.x0) {
        res.x0 = w - res.x0;
        res.x1 = w - res.x1;
    }
    if (res.y1 < res.y0) {
        res.y0 = h - res.y0;
        res.y1 = h - res.y1;
    }
    return res;
}

struct osd_res blended_osd_res(const struct pl_rect2df &crop, const struct qv_image *img, float tw, float th,
                               bool video)
{
    float cw = fabsf(crop.x1 - crop.x0), ch = fabsf(crop.y1 - crop.y0);
    // Margins: the video outside the crop, at the overlay's scale.
    float sx = video || !cw ? 1 : tw / cw, sy = video || !ch ? 1 : th / ch;
    struct osd_res res = {};
    res.w = (int)lroundf(video ? cw : tw);
    res.h = (int)lroundf(video ? ch : th);
    res.ml = (int)lroundf(std::min(crop.x0, crop.x1) * sx);
    res.mt = (int)lroundf(std::min(crop.y0, crop.y1) * sy);
    res.mr = (int)lroundf((img->w - std::max(crop.x0, crop.x1)) * sx);
    res.mb = (int)lroundf((img->h - std::max(crop.y0, crop.y1)) * sy);
    res.display_par = 1;
    return res;
}

void apply_target_options(struct vo_gpu_next_state *p, struct pl_frame *target, bool strict, float min_luma)
{
    const struct gl_video_opts *opts = gpu_next_opts(p);
    update_lut(&p->target_lut, p->next_opts.target_lut, p, p->log, p->pllog, p->global);
    target->lut = p->target_lut.lut;
    target->lut_type = PL_LUT_UNKNOWN;
    if (p->output_levels)
        target->repr.levels = qv_csp_levels_to_pl((qv_csp_levels)p->output_levels);
    struct pl_color_space *c = &target->color;
    if (opts->target_prim && (!strict || !c->primaries))
        c->primaries = qv_csp_prim_to_pl((qv_csp_prim)opts->target_prim);
    if (opts->target_trc && (!strict || !c->transfer))
        c->transfer = qv_csp_trc_to_pl((qv_csp_trc)opts->target_trc);
    if (opts->target_peak > 0 && (!strict || !c->hdr.max_luma))
        c->hdr.max_luma = (float)opts->target_peak;
    if (opts->hdr_reference_white > 0 && (!strict || !c->hdr.max_luma) && !pl_color_space_is_hdr(c))
        c->hdr.max_luma = (float)opts->hdr_reference_white;
    if (!strict || !c->hdr.min_luma)
        c->hdr.min_luma = target_min_luma(opts, c, min_luma);
    clip_to_target_gamut(opts, c);
    if (icc_target_csp(p, c))
        target->profile = p->icc_data;
    // "dither-depth": a depth, or "auto" (0): the display's, else 8 bits for
    // SDR targets (HDR ones keep theirs).
    int depth = opts->dither_depth == 0 ? target_color_depth(p) : opts->dither_depth;
    if (depth > 0) {
        struct pl_bit_encoding *bits = &target->repr.bits;
        bits->color_depth += depth - bits->sample_depth;
        bits->sample_depth = depth;
    } else if (opts->dither_depth == 0 && !pl_color_space_is_hdr(c)) {
        target->repr.bits.sample_depth = target->repr.bits.color_depth = 8;
    }
}

bool draw_frame(struct vo *vo, struct vo_frame *frame)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    update_options(vo);
    const struct gl_video_opts *opts = gpu_next_opts(p);
    struct pl_render_params params = p->pars->params;
    bool interp = opts->interpolation && frame->display_synced && !frame->still && frame->num_frames > 1;
    // Media time in seconds, like the images' pts.
    double offset = interp ? frame->ideal_frame_vsync : 0;
    bool will_redraw = frame->display_synced && frame->num_vsyncs > 1;
    params.skip_caching_single_frame = !will_redraw && !frame->still;
    params.preserve_mixing_cache = p->next_opts.interpolation_preserve && !frame->still;
    if (frame->still)
        params.frame_mixer = nullptr;
    double front;
    if (!p->want_reset && frame->current && queue_front_pts(p, &front) &&
        front > frame->current->pts + std::max(offset, 0.0)) {
        QV_VERBOSE(p->log, "Forcing queue refill, PTS(%f + %f | %f) < VPTS(%f)\n", frame->current->pts, offset,
                   frame->ideal_frame_vsync_duration, front);
        p->want_reset = true;
    }
    push_frames(vo, frame);
    struct output_csp csp = output_color_space(p, frame->current);
    struct pl_swapchain_frame swframe;
    if (!pl_swapchain_start_frame(p->sw, &swframe)) {
        if (frame->current) {
            struct pl_queue_params qp = {};
            qp.pts = (float)(frame->current->pts + offset);
            qp.radius = mixer_radius(&params);
            qp.interpolation_threshold = 1e-6f;
            struct pl_frame_mix mix;
            pl_queue_update(p->queue, &mix, &qp);
        }
        return false;
    }
    p->is_interpolated = false;
    struct pl_frame target;
    pl_frame_from_swapchain(&target, &swframe);
    bool strict = csp.hint_used && !csp.context_took && p->next_opts.target_hint_strict;
    apply_target_options(p, &target, strict, csp.min_luma);
    adjust_sdr_gamma(p, &target, frame->current);
    // With "blend-subtitles" the subtitles go into the video frames.
    int osd_flags = opts->blend_subs != BLEND_SUBS_NO && frame->current ? OSD_DRAW_OSD_ONLY : 0;
    update_overlays(vo, p->osd_res, osd_flags, PL_OVERLAY_COORDS_DST_FRAME, &p->osd_state, &target, frame->current);
    target.crop = frame_crop(p->dst, target.rotation, (float)swframe.fbo->params.w, (float)swframe.fbo->params.h);
    bool ok;
    if (frame->current) {
        ok = render_mix(vo, frame, &target, &params, offset, interp);
    } else {
        struct pl_frame_mix empty = {};
        ok = pl_render_image_mix(p->rr, &empty, &target, &params);
        if (!ok)
            QV_ERR(p->log, "Failed rendering frame!\n");
    }
    if (ok) {
        bool hdr = frame->current && qv_pl_transfer_nominal_peak(frame->current->params.color.transfer) > 1;
        publish_target(vo, p, &target, &swframe, csp.context_took ? &csp.target : nullptr, hdr);
    } else {
        const float purple[4] = {0.5f, 0.0f, 1.0f, 1.0f};
        pl_tex_clear(p->gpu, swframe.fbo, purple);
    }
    pl_gpu_flush(p->gpu);
    p->frame_pending = true;
    return true;
}

void flip_page(struct vo *vo)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    if (p->frame_pending && !pl_swapchain_submit_frame(p->sw))
        QV_ERR(p->log, "Failed presenting frame!\n");
    p->frame_pending = false;
    pl_swapchain_swap_buffers(p->sw);
}
