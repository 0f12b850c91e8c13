// The gpu-next output's OSD and subtitle overlays, pass records and
// screenshots.
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/csputils_pl.h"
#include "video/image.h"
#include "video/out/gpu_next/vo_gpu_next.h"

namespace {

constexpr float kSdrWhite = 203;

// The entry's texture, at least the packed image's size and never smaller
// than it was; false after logging.
bool prepare_texture(struct vo_gpu_next_state *p, struct osd_entry *entry, const struct sub_bitmaps *item)
{
    if (!entry->tex && p->num_sub_tex)
        entry->tex = p->sub_tex[--p->num_sub_tex];
    struct pl_tex_params params = {};
    params.format = p->osd_fmt[item->format];
    params.sampleable = true;
    params.host_writable = true;
    params.w = std::max(item->packed->w, entry->tex ? entry->tex->params.w : 0);
    params.h = std::max(item->packed->h, entry->tex ? entry->tex->params.h : 0);
    if (!pl_tex_recreate(p->gpu, &entry->tex, &params)) {
        QV_ERR(p->log, "Failed recreating OSD texture!\n");
        return false;
    }
    struct pl_tex_transfer_params up = {};
    up.tex = entry->tex;
    up.rc = pl_rect3d{0, 0, 0, item->packed_w, item->packed_h, 1};
    up.row_pitch = (size_t)item->packed->stride[0];
    up.ptr = item->packed->planes[0];
    if (!pl_tex_upload(p->gpu, &up)) {
        QV_ERR(p->log, "Failed uploading OSD texture!\n");
        return false;
    }
    return true;
}

// The parts array lives under the output state `talloc`.
void build_parts(void *talloc, struct osd_entry *entry, const struct sub_bitmaps *item)
{
    entry->num_parts = 0;
    for (int i = 0; i < item->num_parts; i++) {
        const struct sub_bitmap *b = &item->parts[i];
        if (!b->dw || !b->dh)
            continue;
        struct pl_overlay_part part = {};
        part.src = {(float)b->src_x, (float)b->src_y, (float)(b->src_x + b->w), (float)(b->src_y + b->h)};
        part.dst = {(float)b->x, (float)b->y, (float)(b->x + b->dw), (float)(b->y + b->dh)};
        part.color[0] = (b->color >> 24) / 255.0f;
        part.color[1] = ((b->color >> 16) & 0xff) / 255.0f;
        part.color[2] = ((b->color >> 8) & 0xff) / 255.0f;
        part.color[3] = (255 - (b->color & 0xff)) / 255.0f;
        QV_TARRAY_APPEND(talloc, entry->parts, entry->num_parts, part);
    }
}

// The overlay's colour space on the frame receiving it.
void overlay_color(struct vo_gpu_next_state *p, const struct sub_bitmaps *item, struct pl_overlay *ol,
                   const struct pl_frame *frame, struct qv_image *src)
{
    bool libass = item->format == SUBBITMAP_LIBASS;
    ol->mode = libass ? PL_OVERLAY_MONOCHROME : PL_OVERLAY_NORMAL;
    ol->repr.alpha = libass ? PL_ALPHA_INDEPENDENT : PL_ALPHA_PREMULTIPLIED;
    ol->color = pl_color_space{};
    ol->color.primaries = PL_COLOR_PRIM_BT_709;
    ol->color.transfer = PL_COLOR_TRC_SRGB;
    if (!src)
        return;
    struct pl_color_space image = qv_color_space_to_pl(&src->params.color);
    bool frame_hdr = pl_color_transfer_is_hdr(frame->color.transfer);
    if (libass) {
        if (item->video_color_space && !pl_color_space_is_hdr(&image))
            ol->color = image;
        if (frame_hdr) {
            ol->color.hdr = pl_hdr_metadata{};
            ol->color.hdr.max_luma = (float)p->next_opts.sub_hdr_peak;
        }
        return;
    }
    ol->color = image;
    if (!pl_color_space_is_hdr(&image))
        return;
    if (frame_hdr && p->next_opts.image_subs_hdr_peak == -1)
        return; // "video": the image's metadata
    ol->color.hdr = pl_hdr_metadata{};
    ol->color.hdr.max_luma = frame_hdr ? (float)p->next_opts.image_subs_hdr_peak : kSdrWhite;
}

void record_pass(struct pass_record *r, const struct pl_dispatch_info *pass)
{
    snprintf(r->desc, sizeof(r->desc), "%s", pass->shader && pass->shader->description ? pass->shader->description
                                                                                        : "");
    r->num_samples = std::min(pass->num_samples, 256);
    std::copy(pass->samples, pass->samples + r->num_samples, r->samples);
    r->last = pass->last;
    r->peak = pass->peak;
    r->average = pass->average;
}

} // namespace

void update_overlays(struct vo *vo, struct osd_res res, int flags, enum pl_overlay_coords coords,
                     struct gpu_next_osd *state, struct pl_frame *frame, struct qv_image *src)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    double pts = src ? src->pts : 0;
    frame->overlays = state->overlays;
    frame->num_overlays = 0;
    if (!vo->osd)
        return; // an output without OSD state
    struct sub_bitmap_list *subs = osd_render(vo->osd, res, pts, flags, qv_draw_sub_formats);
    for (int n = 0; subs && n < subs->num_items; n++) {
        const struct sub_bitmaps *item = subs->items[n];
        if (!item->num_parts || !item->packed)
            continue;
        struct osd_entry *entry = &state->entries[item->render_index];
        if (!prepare_texture(p, entry, item))
            break;
        build_parts(p, entry, item);
        struct pl_overlay *ol = &state->overlays[frame->num_overlays++];
        *ol = pl_overlay{};
        ol->tex = entry->tex;
        ol->coords = coords;
        ol->parts = entry->parts;
        ol->num_parts = entry->num_parts;
        overlay_color(p, item, ol, frame, src);
    }
    ta_free(subs);
}

void info_callback(void *priv, const struct pl_render_info *info)
{
    struct vo_gpu_next_state *p = gpu_next_state(static_cast<struct vo *>(priv));
    if (info->index >= kPerfPasses)
        return;
    struct frame_perf *frame;
    switch (info->stage) {
    case PL_RENDER_STAGE_FRAME: frame = &p->perf_fresh; break;
    case PL_RENDER_STAGE_BLEND: frame = &p->perf_redraw; break;
    default: qv_assert(!"unreachable"); return;
    }
    frame->count = info->index + 1;
    record_pass(&frame->passes[info->index], info->pass);
}
