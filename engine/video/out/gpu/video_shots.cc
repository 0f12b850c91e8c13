// Screenshots rendered off-screen, the copy of the pass statistics, the
// direct-rendering buffers the decoder writes into, and the format check.
#include <string.h>

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/out/gpu/video_private.h"
#include "video/out/vo.h"

// Geometry of an unscaled screenshot: the source in display orientation at
// its display size w x h.
static void screenshot_geometry(struct gl_video *p, int w, int h)
{
    const struct qv_image_params *ip = &p->image_params;
    struct qv_rect src = {0, 0, ip->w, ip->h};
    if (qv_image_crop_valid(ip))
        src = ip->crop;
    bool rot90 = ip->rotate % 180 == 90;
    if (rot90) {
        int t = w;
        w = h;
        h = t;
    }
    qv_rect_rotate(&src, rot90 ? ip->h : ip->w, rot90 ? ip->w : ip->h, ip->rotate);
    struct qv_rect dst = {0, 0, w, h};
    struct osd_res osd = {.w = w, .h = h, .display_par = 1.0};
    gl_video_resize(p, &src, &dst, &osd);
}

static const struct ra_format *screenshot_format(struct gl_video *p, bool high_bit_depth, int *imgfmt)
{
    *imgfmt = p->has_alpha ? IMGFMT_RGBA : IMGFMT_RGB0;
    const struct ra_format *fmt = ra_find_unorm_format(p->ra, 1, 4);
    if (high_bit_depth && p->ra_format.component_bits > 8) {
        const struct ra_format *fmt16 = ra_find_unorm_format(p->ra, 2, 4);
        if (fmt16 && fmt16->renderable) {
            fmt = fmt16;
            *imgfmt = IMGFMT_RGBA64;
        }
    }
    return fmt && fmt->renderable ? fmt : nullptr;
}

static struct qv_image *render_screenshot(struct gl_video *p, struct vo_frame *nframe,
                                          struct screenshot_request *args)
{
    int imgfmt;
    const struct ra_format *fmt = screenshot_format(p, args->high_bit_depth, &imgfmt);
    if (!fmt)
        return nullptr;
    struct ra_tex_params params = {.dimensions = 2, .w = p->osd_rect.w, .h = p->osd_rect.h, .d = 1,
                                   .format = fmt, .render_dst = true, .downloadable = true};
    struct ra_tex *target = ra_tex_create(p->ra, &params);
    if (!target)
        return nullptr;
    int flags = (args->subs ? RENDER_FRAME_SUBS : 0) | (args->osd ? RENDER_FRAME_OSD : 0) |
                (args->scaled ? RENDER_SCREEN_COLOR : 0);
    struct ra_fbo fbo = {.tex = target};
    gl_video_render_frame(p, nframe, &fbo, flags);
    struct qv_image *res = qv_image_alloc(imgfmt, params.w, params.h);
    bool ok = res != nullptr;
    if (ok) {
        struct ra_tex_download_params download = {.tex = target, .dst = res->planes[0], .stride = res->stride[0]};
        ok = p->ra->fns->tex_download(p->ra, &download) && !p->broken_frame;
    }
    ra_tex_free(p->ra, &target);
    if (!ok)
        qv_image_unrefp(&res);
    return res;
}

void gl_video_screenshot(struct gl_video *p, struct vo_frame *frame, struct screenshot_request *args)
{
    if (!p->ra->fns->tex_download)
        return;
    struct qv_rect old_src = p->src_rect, old_dst = p->dst_rect;
    struct osd_res old_osd = p->osd_rect;
    struct vo_frame *nframe = vo_frame_ref(frame);
    nframe->redraw = true;
    nframe->repeat = false;
    nframe->still = true;
    nframe->pts = 0;
    nframe->duration = -1;
    args->res = nullptr;
    if (!args->scaled) {
        int w, h;
        qv_image_params_get_dsize(&p->image_params, &w, &h);
        if (w < 1 || h < 1) {
            ta_free(nframe);
            return;
        }
        screenshot_geometry(p, w, h);
    }
    reset_interpolation_queue(p);
    args->res = render_screenshot(p, nframe, args);
    ta_free(nframe);
    gl_video_resize(p, &old_src, &old_dst, &old_osd);
    reset_interpolation_queue(p);
}

static void copy_frame_perf(const struct pass_stats *stats, struct qv_frame_perf *out)
{
    for (int n = 0; n < PASS_INFO_MAX; n++) {
        if (!stats[n].desc.len)
            break;
        out->perf[n] = stats[n].perf;
        int len = stats[n].desc.len < 127 ? (int)stats[n].desc.len : 127;
        memcpy(out->desc[n], stats[n].desc.start, len);
        out->desc[n][len] = '\0';
        out->count++;
    }
}

void gl_video_perfdata(struct gl_video *p, struct perf_data *out)
{
    *out = perf_data{};
    copy_frame_perf(p->pass_fresh, &out->fresh);
    copy_frame_perf(p->pass_redraw, &out->redraw);
}

bool gl_video_check_format(struct gl_video *p, int imgfmt)
{
    struct ra_imgfmt_desc desc;
    if (ra_get_imgfmt_desc(p->ra, imgfmt, &desc) && desc.num_planes > 0 &&
        !(p->forced_dumb_mode && desc.planes[0]->ctype == RA_CTYPE_UINT))
        return true;
    return hwdec_handles_format(p, imgfmt);
}

struct qv_image *gl_video_get_image(struct gl_video *p, int imgfmt, int w, int h, int stride_align, int flags)
{
    if ((flags & 1) && (p->ra->caps & RA_CAP_SLOW_DR)) {
        QV_VERBOSE(p->log, "DR path suspected slow/uncached, disabling.\n");
        return nullptr;
    }
    if (!gl_video_check_format(p, imgfmt))
        return nullptr;
    int64_t size = qv_image_get_alloc_size(imgfmt, w, h, stride_align);
    if (size < 0)
        return nullptr;
    struct ra_buf_params params = {.type = RA_BUF_TYPE_TEX_UPLOAD, .size = (size_t)(size + stride_align),
                                   .host_mapped = true};
    struct ra_buf *buf = ra_buf_create(p->ra, &params);
    if (!buf)
        return nullptr;
    QV_TARRAY_APPEND(p, p->dr_buffers, p->num_dr_buffers, dr_buffer{.buf = buf});
    if (!buf->data) {
        gl_video_dr_free_buffer(p, nullptr);
        return nullptr;
    }
    struct qv_image *res = qv_image_from_buffer(imgfmt, w, h, stride_align, (uint8_t *)buf->data,
                                                (int)params.size, p, gl_video_dr_free_buffer);
    if (!res)
        gl_video_dr_free_buffer(p, (uint8_t *)buf->data);
    return res;
}

void gl_video_dr_free_buffer(void *opaque, uint8_t *data)
{
    auto *p = (struct gl_video *)opaque;
    for (int n = 0; n < p->num_dr_buffers; n++) {
        struct dr_buffer *buf = &p->dr_buffers[n];
        if ((uint8_t *)buf->buf->data == data) {
            qv_assert(!buf->mpi);
            ra_buf_free(p->ra, &buf->buf);
            memmove(&p->dr_buffers[n], &p->dr_buffers[n + 1], sizeof(p->dr_buffers[0]) * (p->num_dr_buffers - n - 1));
            p->num_dr_buffers--;
            return;
        }
    }
    qv_assert(false);
}

void dr_collect_fences(struct gl_video *p, bool force)
{
    for (int n = 0; n < p->num_dr_buffers; n++) {
        struct dr_buffer *buf = &p->dr_buffers[n];
        if (buf->mpi && (force || p->ra->fns->buf_poll(p->ra, buf->buf))) {
            // Dropping the reference may free the buffer and change the
            // array: start over.
            struct qv_image *ref = buf->mpi;
            buf->mpi = nullptr;
            qv_image_unrefp(&ref);
            n = -1;
        }
    }
}
