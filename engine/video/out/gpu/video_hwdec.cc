// The renderer's hardware frames: its interop set, the mapper of the
// current hardware format, and mapping the current frame into the plane
// textures the passes read.
#include "common/msg.h"
#include "filters/hwdec_devices.h"
#include "misc/qv_assert.h"
#include "video/image.h"
#include "video/out/gpu/hwdec.h"
#include "video/out/gpu/video_private.h"

void gl_video_init_hwdecs(struct gl_video *p, struct ra_ctx *ra_ctx, struct qv_hwdec_devices *devs,
                          bool load_all_by_default)
{
    qv_assert(!p->hwdec_ctx.ra_ctx);
    p->hwdec_ctx = ra_hwdec_ctx{.log = p->log, .global = p->global, .ra_ctx = ra_ctx};
    ra_hwdec_ctx_init(&p->hwdec_ctx, devs, p->opts.hwdec_interop, load_all_by_default);
}

void gl_video_load_hwdecs_for_img_fmt(struct gl_video *p, struct qv_hwdec_devices *devs,
                                      struct hwdec_imgfmt_request *params)
{
    qv_assert(p->hwdec_ctx.ra_ctx);
    ra_hwdec_ctx_load_fmt(&p->hwdec_ctx, devs, params);
}

bool hwdec_handles_format(struct gl_video *p, int imgfmt)
{
    return ra_hwdec_get(&p->hwdec_ctx, imgfmt) != nullptr;
}

void hwdec_create_mapper(struct gl_video *p)
{
    struct ra_hwdec *hwdec = ra_hwdec_get(&p->hwdec_ctx, p->image_params.imgfmt);
    if (hwdec)
        p->hwdec_mapper = ra_hwdec_mapper_create(hwdec, &p->image_params);
    if (!p->hwdec_mapper) {
        QV_ERR(p->log, "Initializing texture for hardware decoding failed.\n");
        return;
    }
    p->image_params = p->hwdec_mapper->dst_params;
}

void hwdec_unmap_current(struct gl_video *p)
{
    qv_assert(p->hwdec_active && p->hwdec_mapper);
    ra_hwdec_mapper_unmap(p->hwdec_mapper);
    for (int n = 0; n < 4; n++)
        p->image.planes[n] = plane_texture{};
    p->image.hwdec_mapped = false;
}

bool hwdec_map_current(struct gl_video *p)
{
    struct video_image *vimg = &p->image;
    if (!p->hwdec_mapper)
        return false;
    pass_describe(p, "map frame (hwdec)");
    timer_pool_start(p->upload_timer);
    bool ok = ra_hwdec_mapper_map(p->hwdec_mapper, vimg->mpi) >= 0;
    timer_pool_stop(p->upload_timer);
    struct qv_pass_perf perf = timer_pool_measure(p->upload_timer);
    pass_record(p, &perf);
    vimg->hwdec_mapped = true;
    if (!ok) {
        QV_FATAL(p->log, "Mapping hardware decoded surface failed.\n");
        return false;
    }
    struct qv_image layout = {};
    qv_image_set_params(&layout, &p->image_params);
    for (int n = 0; n < p->plane_count; n++) {
        vimg->planes[n] = plane_texture{.tex = p->hwdec_mapper->tex[n], .w = qv_image_plane_w(&layout, n),
                                        .h = qv_image_plane_h(&layout, n), .flipped = p->image_params.vflip};
    }
    return true;
}

void hwdec_uninit(struct gl_video *p)
{
    ra_hwdec_mapper_free(&p->hwdec_mapper);
    ra_hwdec_ctx_uninit(&p->hwdec_ctx);
}
