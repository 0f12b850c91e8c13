// Hardware-decoded frames of the gpu-next output: an interop mapper turns
// each frame into textures of the libplacebo GPU abstraction when
// libplacebo maps the frame.
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/gpu/ra.h"
#include "video/out/gpu_next/vo_gpu_next.h"
#include "video/out/placebo/ra_pl.h"

namespace {

// The mapped plane texture of the libplacebo GPU abstraction; null (after
// logging when the mapper's abstraction is another) without one.
pl_tex mapped_plane(struct vo_gpu_next_state *p, struct ra_hwdec_mapper *mapper, int n)
{
    if (!ra_pl_get(mapper->ra)) {
        QV_ERR(p->log, "Failed mapping hwdec frame? Open a bug!\n");
        return nullptr;
    }
    struct ra_tex *tex = mapper->tex[n];
    return tex ? static_cast<pl_tex>(tex->priv) : nullptr;
}

// The plane's components ordered by bit position (ties keep their order).
void order_components(struct pl_plane *plane, const qv_imgfmt_desc &desc, int n)
{
    plane->components = 0;
    for (int bit = 0; bit < 64; bit++) {
        for (int c = 0; c < QV_NUM_COMPONENTS; c++) {
            const qv_imgfmt_comp_desc &cd = desc.comps[c];
            if (cd.size && cd.plane == n && cd.offset == bit)
                plane->component_mapping[plane->components++] = c;
        }
    }
}

// A copy of `src` in the queue slot's texture; false when none could be made.
bool copy_plane(pl_gpu gpu, pl_tex src, pl_tex *dst)
{
    if (!src)
        return false;
    struct pl_tex_params params = {};
    params.w = src->params.w;
    params.h = src->params.h;
    params.format = src->params.format;
    params.sampleable = true;
    params.blit_dst = true;
    if (!pl_tex_recreate(gpu, dst, &params))
        return false;
    struct pl_tex_blit_params blit = {};
    blit.src = src;
    blit.dst = *dst;
    pl_tex_blit(gpu, &blit);
    return true;
}

} // namespace

bool ensure_hwdec_mapper(struct vo_gpu_next_state *p, struct ra_hwdec *hwdec, struct qv_image *img)
{
    struct ra_hwdec_mapper *m = p->hwdec_mapper;
    if (m && m->owner == hwdec && qv_image_params_static_equal(&m->src_params, &img->params)) {
        // Colour metadata may change from frame to frame.
        m->src_params.color = m->dst_params.color = img->params.color;
        m->src_params.repr = m->dst_params.repr = img->params.repr;
        return true;
    }
    ra_hwdec_mapper_free(&p->hwdec_mapper);
    p->hwdec_mapper = ra_hwdec_mapper_create(hwdec, &img->params);
    if (!p->hwdec_mapper) {
        QV_ERR(p->log, "Initializing texture for hardware decoding failed.\n");
        return false;
    }
    return true;
}

bool hwdec_acquire(pl_gpu, struct pl_frame *frame)
{
    auto *img = static_cast<struct qv_image *>(frame->user_data);
    auto *fp = static_cast<struct gpu_next_frame *>(img->priv);
    struct vo_gpu_next_state *p = gpu_next_state(fp->vo);
    if (!ensure_hwdec_mapper(p, fp->hwdec, img))
        return false;
    struct ra_hwdec_mapper *mapper = p->hwdec_mapper;
    if (ra_hwdec_mapper_map(mapper, img) < 0) {
        QV_ERR(p->log, "Mapping hardware decoded surface failed.\n");
        return false;
    }
    for (int n = 0; n < frame->num_planes; n++) {
        frame->planes[n].texture = mapped_plane(p, mapper, n);
        if (!frame->planes[n].texture)
            return false;
    }
    return true;
}

void hwdec_release(pl_gpu, struct pl_frame *frame)
{
    auto *img = static_cast<struct qv_image *>(frame->user_data);
    auto *fp = static_cast<struct gpu_next_frame *>(img->priv);
    // Textures are only ever the mapper's own (acquire takes no others).
    if (struct ra_hwdec_mapper *mapper = gpu_next_state(fp->vo)->hwdec_mapper)
        ra_hwdec_mapper_unmap(mapper);
}

void describe_hw_planes(struct vo_gpu_next_state *p, struct pl_frame *frame)
{
    qv_imgfmt_desc desc = qv_imgfmt_get_desc(p->hwdec_mapper->dst_params.imgfmt);
    frame->num_planes = desc.num_planes;
    for (int n = 0; n < desc.num_planes; n++)
        order_components(&frame->planes[n], desc, n);
    frame->acquire = hwdec_acquire;
    frame->release = hwdec_release;
}

bool map_hw_planes(struct vo_gpu_next_state *p, pl_gpu gpu, pl_tex *tex, struct ra_hwdec *hwdec,
                   struct qv_image *img, struct pl_frame *frame)
{
    if (!ensure_hwdec_mapper(p, hwdec, img))
        return false;
    struct ra_hwdec_mapper *mapper = p->hwdec_mapper;
    if (ra_hwdec_mapper_map(mapper, img) < 0) {
        QV_ERR(p->log, "Mapping hardware decoded surface failed.\n");
        return false;
    }
    qv_imgfmt_desc desc = qv_imgfmt_get_desc(mapper->dst_params.imgfmt);
    frame->num_planes = desc.num_planes;
    bool ok = desc.num_planes > 0;
    // This libplacebo reads plane textures before it acquires a frame, so
    // the mapped textures are copied into the queue's own for the frame.
    for (int n = 0; ok && n < desc.num_planes; n++) {
        order_components(&frame->planes[n], desc, n);
        ok = copy_plane(gpu, mapped_plane(p, mapper, n), &tex[n]);
        frame->planes[n].texture = ok ? tex[n] : nullptr;
    }
    ra_hwdec_mapper_unmap(mapper);
    return ok;
}
