// The VideoToolbox interop "videotoolbox": registers the engine's
// VideoToolbox device for the decoder and maps IMGFMT_VIDEOTOOLBOX frames
// (a CVPixelBufferRef in plane 3) through the platform half's textures.
// libavutil cannot create a VideoToolbox device on this platform, so the
// device is the engine's own (video/vt_frames.h).
extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
}

#include "common/msg.h"
#include "video/img_format.h"
#include "video/out/opengl/hwdec_vt.h"
#include "video/vt_frames.h"

static int init(struct ra_hwdec *hw)
{
    auto *p = static_cast<struct vt_priv_owner *>(hw->priv);
    vt_gl_init(hw);
    if (!p->interop_map || !p->interop_unmap) {
        QV_VERBOSE(hw->log, "VT hwdec only works with OpenGL or Vulkan backends.\n");
        return -1;
    }
    p->hwctx = qv_hwdec_ctx{.driver_name = hw->driver->name, .hw_imgfmt = IMGFMT_VIDEOTOOLBOX};
    p->hwctx.av_device_ref = qv_vt_device_new();
    if (!p->hwctx.av_device_ref) {
        char err[64];
        av_strerror(AVERROR(ENOMEM), err, sizeof(err));
        QV_VERBOSE(hw->log, "Failed to create hwdevice_ctx: %s\n", err);
        return -1;
    }
    hwdec_devices_add(hw->devs, &p->hwctx);
    return 0;
}

static void uninit(struct ra_hwdec *hw)
{
    auto *p = static_cast<struct vt_priv_owner *>(hw->priv);
    if (p->hwctx.av_device_ref)
        hwdec_devices_remove(hw->devs, &p->hwctx);
    av_buffer_unref(&p->hwctx.av_device_ref);
}

static struct vt_priv_owner *owner_of(struct ra_hwdec_mapper *mapper)
{
    return static_cast<struct vt_priv_owner *>(mapper->owner->priv);
}

static int mapper_init(struct ra_hwdec_mapper *mapper)
{
    auto *p = static_cast<struct vt_mapper_priv *>(mapper->priv);
    mapper->dst_params = mapper->src_params;
    mapper->dst_params.imgfmt = mapper->src_params.hw_subfmt;
    mapper->dst_params.hw_subfmt = 0;
    if (!mapper->dst_params.imgfmt) {
        QV_ERR(mapper->log, "Unsupported CVPixelBuffer format.\n");
        return -1;
    }
    if (!ra_get_imgfmt_desc(mapper->ra, mapper->dst_params.imgfmt, &p->desc)) {
        QV_ERR(mapper->log, "Unsupported texture format.\n");
        return -1;
    }
    struct vt_priv_owner *o = owner_of(mapper);
    return o->interop_init ? o->interop_init(mapper) : 0;
}

static void mapper_uninit(struct ra_hwdec_mapper *mapper)
{
    struct vt_priv_owner *o = owner_of(mapper);
    if (o->interop_uninit)
        o->interop_uninit(mapper);
}

static int mapper_map(struct ra_hwdec_mapper *mapper)
{
    return owner_of(mapper)->interop_map(mapper);
}

static void mapper_unmap(struct ra_hwdec_mapper *mapper)
{
    owner_of(mapper)->interop_unmap(mapper);
}

static const struct ra_hwdec_mapper_driver mapper_vt = {
    .priv_size = sizeof(struct vt_mapper_priv),
    .init = mapper_init,
    .uninit = mapper_uninit,
    .map = mapper_map,
    .unmap = mapper_unmap,
};

const struct ra_hwdec_driver ra_hwdec_videotoolbox = {
    .name = "videotoolbox",
    .priv_size = sizeof(struct vt_priv_owner),
    .imgfmts = {IMGFMT_VIDEOTOOLBOX, 0},
    .device_type = AV_HWDEVICE_TYPE_VIDEOTOOLBOX,
    .init = init,
    .uninit = uninit,
    .mapper = &mapper_vt,
};
