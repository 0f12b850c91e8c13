// The gpu-next output's frames: images pushed into libplacebo's frame queue
// and uploaded when libplacebo maps them, the format query and
// direct-rendering buffers.
extern "C" {
#include <libavutil/buffer.h>
}

#include <algorithm>
#include <numeric>

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/csputils_pl.h"
#include "video/image.h"
#include "video/out/gpu_next/film_grain.h"
#include "video/out/gpu_next/planes.h"
#include "video/out/gpu_next/vo_gpu_next.h"

namespace {

// Direct-rendering flag: the decoder wants memory the CPU reads fast.
constexpr int kDrHostCached = 1;

void free_image(void *img)
{
    auto *image = static_cast<struct qv_image *>(img);
    qv_image_unrefp(&image);
}

void return_overlay_textures(struct vo_gpu_next_state *p, struct gpu_next_osd *subs)
{
    for (auto &e : subs->entries) {
        if (e.tex)
            QV_TARRAY_APPEND(p, p->sub_tex, p->num_sub_tex, e.tex);
        e.tex = nullptr;
    }
}

// The direct-rendering buffer holding `ptr`, with its offset; locked.
pl_buf find_dr_buffer(struct vo_gpu_next_state *p, const uint8_t *ptr, size_t *offset)
{
    pl_buf res = nullptr;
    pthread_mutex_lock(&p->dr_lock);
    for (int i = 0; i < p->num_dr_buffers; i++) {
        pl_buf buf = p->dr_buffers[i];
        if (ptr >= buf->data && ptr < buf->data + buf->params.size) {
            *offset = (size_t)(ptr - buf->data);
            res = buf;
        }
    }
    pthread_mutex_unlock(&p->dr_lock);
    return res;
}

// Describes the image's planes, as uint data when unorm finds no format.
int describe_planes(pl_gpu gpu, const struct qv_image *img, struct pl_plane_data data[4],
                    struct pl_bit_encoding *bits)
{
    int n = plane_data_from_imgfmt(data, bits, img->imgfmt, false);
    for (int i = 0; i < n; i++) {
        int map[4];
        if (!pl_plane_find_fmt(gpu, map, &data[i]))
            return plane_data_from_imgfmt(data, bits, img->imgfmt, true);
    }
    return n;
}

// Uploads the planes into the queue slot's textures.
bool upload_planes(struct vo_gpu_next_state *p, pl_gpu gpu, pl_tex *tex, struct qv_image *img,
                   struct pl_frame *frame)
{
    struct pl_plane_data data[4];
    int n = describe_planes(gpu, img, data, &frame->repr.bits);
    if (!n)
        return false;
    for (int i = 0; i < n; i++) {
        struct pl_plane_data *d = &data[i];
        d->width = qv_image_plane_w(img, i);
        d->height = qv_image_plane_h(img, i);
        const uint8_t *pixels = img->planes[i];
        int stride = img->stride[i];
        bool flipped = stride < 0;
        if (flipped) {
            // Bottom-up rows: start at the last row, marked flipped.
            pixels += (ptrdiff_t)stride * (d->height - 1);
            stride = -stride;
        }
        d->row_stride = (size_t)stride;
        size_t offset = 0;
        struct qv_image *extra = nullptr;
        if (pl_buf buf = find_dr_buffer(p, pixels, &offset)) {
            d->buf = buf;
            d->buf_offset = offset;
        } else {
            d->pixels = pixels;
            if (gpu->limits.callbacks) {
                // The memory must stay until the GPU has read it.
                extra = qv_image_new_ref(img);
                d->callback = free_image;
                d->priv = extra;
            }
        }
        if (!pl_upload_plane(gpu, &frame->planes[i], &tex[i], d)) {
            QV_ERR(p->log, "Failed uploading frame!\n");
            qv_image_unrefp(&extra);
            return false;
        }
        frame->planes[i].flipped = flipped;
    }
    frame->num_planes = n;
    return true;
}

// The frame's description from `par` (the image's parameters, or what the
// interop maps it to).
void describe_frame(struct vo_gpu_next_state *p, struct qv_image *img, struct qv_image_params par,
                    struct pl_frame *frame)
{
    qv_image_params_guess_csp(&par);
    frame->color = qv_color_space_to_pl(&par.color);
    frame->repr = qv_color_repr_to_pl(&par.repr);
    frame->rotation = (pl_rotation)(par.rotate / 90);
    frame->user_data = img;
    if (img->icc_profile) {
        frame->profile.data = img->icc_profile->data;
        frame->profile.len = img->icc_profile->size;
        pl_icc_profile_compute_signature(&frame->profile);
    }
    const struct gl_video_opts *opts = gpu_next_opts(p);
    if (opts->hdr_reference_white > 0 && pl_color_transfer_nominal_peak(frame->color.transfer) <= 1)
        frame->color.hdr.max_luma = (float)opts->hdr_reference_white;
    if (gpu_next_power22_input(opts) && frame->color.transfer == PL_COLOR_TRC_SRGB)
        frame->color.transfer = PL_COLOR_TRC_GAMMA22;
}

// The queue no longer holds the frame of `fp`.
void forget_queued(struct gpu_next_frame *fp)
{
    struct vo_gpu_next_state *p = gpu_next_state(fp->vo);
    for (int i = 0; i < p->num_queued_pts; i++) {
        if (p->queued_pts[i] == fp->pts) {
            p->queued_pts[i] = p->queued_pts[--p->num_queued_pts];
            break;
        }
    }
    if (!p->num_queued_pts) {
        ta_free(p->queued_pts);
        p->queued_pts = nullptr;
    }
}

bool map_frame(pl_gpu gpu, pl_tex *tex, const struct pl_source_frame *src, struct pl_frame *frame)
{
    auto *img = static_cast<struct qv_image *>(src->frame_data);
    auto *fp = static_cast<struct gpu_next_frame *>(img->priv);
    struct vo_gpu_next_state *p = gpu_next_state(fp->vo);
    *frame = pl_frame{};
    fp->osd_sync = 0; // a newly mapped frame has no subtitles yet
    fp->hwdec = p->ra_ctx ? ra_hwdec_get(&p->hwdec_ctx, img->imgfmt) : nullptr;
    struct qv_image_params par = img->params;
    if (fp->hwdec) {
        if (!ensure_hwdec_mapper(p, fp->hwdec, img)) {
            forget_queued(fp);
            qv_image_unrefp(&img);
            return false;
        }
        par = p->hwdec_mapper->dst_params;
    }
    describe_frame(p, img, par, frame);
    bool mapped = fp->hwdec ? map_hw_planes(p, gpu, tex, fp->hwdec, img, frame)
                            : upload_planes(p, gpu, tex, img, frame);
    if (!mapped) {
        forget_queued(fp);
        qv_image_unrefp(&img);
        return false;
    }
    // The chroma planes' offsets, now that the planes are there.
    pl_frame_set_chroma_location(frame, qv_chroma_location_to_pl(img->params.chroma_location));
    if (img->film_grain && img->film_grain->size >= sizeof(AVFilmGrainParams))
        film_grain_from_av(&frame->film_grain, reinterpret_cast<const AVFilmGrainParams *>(img->film_grain->data));
    update_lut(&p->image_lut, p->next_opts.image_lut, p, p->log, p->pllog, p->global);
    frame->lut = p->image_lut.lut;
    p->image_lut.type = p->next_opts.image_lut_type;
    frame->lut_type = (enum pl_lut_type)p->image_lut.type;
    return true;
}

void unmap_frame(pl_gpu, struct pl_frame *, const struct pl_source_frame *src)
{
    auto *img = static_cast<struct qv_image *>(src->frame_data);
    auto *fp = static_cast<struct gpu_next_frame *>(img->priv);
    return_overlay_textures(gpu_next_state(fp->vo), &fp->subs);
    forget_queued(fp);
    qv_image_unrefp(&img);
}

void discard_frame(const struct pl_source_frame *src)
{
    auto *img = static_cast<struct qv_image *>(src->frame_data);
    forget_queued(static_cast<struct gpu_next_frame *>(img->priv));
    qv_image_unrefp(&img);
}

void free_dr_buf(void *opaque, uint8_t *data)
{
    auto *p = static_cast<struct vo_gpu_next_state *>(opaque);
    pthread_mutex_lock(&p->dr_lock);
    for (int i = 0; i < p->num_dr_buffers; i++) {
        if (p->dr_buffers[i]->data == data) {
            pl_buf_destroy(p->gpu, &p->dr_buffers[i]);
            std::copy(p->dr_buffers + i + 1, p->dr_buffers + p->num_dr_buffers, p->dr_buffers + i);
            p->num_dr_buffers--;
            pthread_mutex_unlock(&p->dr_lock);
            return;
        }
    }
    qv_assert(!"unreachable");
}

} // namespace

void push_frames(struct vo *vo, struct vo_frame *frame)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    for (int n = 0; n < frame->num_frames; n++) {
        uint64_t id = (uint64_t)(frame->frame_id + n);
        if (p->want_reset) {
            pl_renderer_flush_cache(p->rr);
            pl_queue_reset(p->queue);
            p->last_pts = 0;
            p->last_id = 0;
            p->want_reset = false;
        }
        if (id <= p->last_id)
            continue; // already queued
        struct qv_image *img = qv_image_new_ref(frame->frames[n]);
        auto *fp = ta_xnew(img, struct gpu_next_frame);
        fp->vo = vo;
        fp->pts = img->pts;
        img->priv = fp;
        QV_TARRAY_APPEND(nullptr, p->queued_pts, p->num_queued_pts, img->pts);
        struct pl_source_frame src = {};
        src.pts = (float)img->pts;
        src.frame_data = img;
        src.map = map_frame;
        src.unmap = unmap_frame;
        src.discard = discard_frame;
        pl_queue_push(p->queue, &src);
        p->last_id = id;
    }
}

bool queue_front_pts(struct vo_gpu_next_state *p, double *pts)
{
    if (!p->num_queued_pts)
        return false;
    *pts = *std::min_element(p->queued_pts, p->queued_pts + p->num_queued_pts);
    return true;
}

bool query_format(struct vo *vo, int imgfmt)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    if (p->ra_ctx && ra_hwdec_get(&p->hwdec_ctx, imgfmt))
        return true;
    return gpu_next_plane_formats_found(p->gpu, imgfmt);
}

struct qv_image *get_image(struct vo *vo, int imgfmt, int w, int h, int stride_align, int flags)
{
    struct vo_gpu_next_state *p = gpu_next_state(vo);
    pl_gpu gpu = p->gpu;
    if (!gpu->limits.thread_safe || !gpu->limits.max_mapped_size)
        return nullptr;
    if ((flags & kDrHostCached) && !qv_pl_gpu_host_cached(gpu))
        return nullptr;
    stride_align = std::lcm(stride_align, (int)gpu->limits.align_tex_xfer_pitch);
    stride_align = std::lcm(stride_align, (int)gpu->limits.align_tex_xfer_offset);
    int64_t size = qv_image_get_alloc_size(imgfmt, w, h, stride_align);
    if (size < 0)
        return nullptr;
    struct pl_buf_params params = {};
    params.size = (size_t)size + stride_align;
    params.memory_type = PL_BUF_MEM_HOST;
    params.host_mapped = true;
    pl_buf buf = pl_buf_create(gpu, &params);
    if (!buf)
        return nullptr;
    struct qv_image *img = qv_image_from_buffer(imgfmt, w, h, stride_align, buf->data, (int)buf->params.size, p,
                                                free_dr_buf);
    if (!img) {
        pl_buf_destroy(gpu, &buf);
        return nullptr;
    }
    pthread_mutex_lock(&p->dr_lock);
    QV_TARRAY_APPEND(p, p->dr_buffers, p->num_dr_buffers, buf);
    pthread_mutex_unlock(&p->dr_lock);
    return img;
}
