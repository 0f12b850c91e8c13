// Registry entries whose drivers this build does not have yet: each fails
// preinit, so the driver list moves on to the next entry.
#include "video/out/vo_drivers.h"

#include "common/msg.h"

namespace {

int fail_preinit(vo *v)
{
    if (!v->probing)
        QV_ERR(v->log, "This video output is not available in this build.\n");
    return -1;
}

int no_control(vo *, int, void *)
{
    return VO_RES_NOT_IMPLEMENTED;
}

void no_uninit(vo *) {}

constexpr vo_driver unavailable(const char *name, const char *description, int caps, bool encode = false)
{
    return vo_driver{
        .encode = encode,
        .caps = caps,
        .name = name,
        .description = description,
        .preinit = fail_preinit,
        .control = no_control,
        .uninit = no_uninit,
    };
}

} // namespace

const vo_driver video_out_gpu_next = unavailable("gpu-next", "Video output based on libplacebo", 0x49);
