// Stand-in for the video output's VideoToolbox interop; see vo_standin.h.
#include "video/decode/vo_standin.h"

extern "C" {
#include <libavutil/buffer.h>
}

#include "common/msg.h"
#include "filters/hwdec_devices.h"
#include "options/m_option.h"
#include "ta/ta.h"
#include "video/img_format.h"
#include "video/vt_frames.h"

static void load(void *ptr, hwdec_imgfmt_request *params)
{
    vo_vt_interop *interop = (vo_vt_interop *)ptr;
    if (interop->ctx || params->imgfmt != IMGFMT_VIDEOTOOLBOX)
        return;
    qv_hwdec_ctx *ctx = ta_xnew(nullptr, qv_hwdec_ctx);
    ctx->driver_name = "videotoolbox";
    ctx->av_device_ref = qv_vt_device_new();
    ctx->hw_imgfmt = IMGFMT_VIDEOTOOLBOX;
    if (!ctx->av_device_ref) {
        ta_free(ctx);
        return;
    }
    interop->ctx = ctx;
    hwdec_devices_add(interop->devs, ctx);
}

void vo_vt_interop_install(vo_vt_interop *interop, qv_hwdec_devices *devs)
{
    interop->devs = devs;
    interop->ctx = nullptr;
    hwdec_devices_set_loader(devs, load, interop);
}

void vo_vt_interop_uninstall(vo_vt_interop *interop)
{
    hwdec_devices_set_loader(interop->devs, nullptr, nullptr);
    if (interop->ctx) {
        hwdec_devices_remove(interop->devs, interop->ctx);
        av_buffer_unref(&interop->ctx->av_device_ref);
        ta_free(interop->ctx);
        interop->ctx = nullptr;
    }
}

int ra_hwdec_validate_drivers_only_opt(qv_log *log, const m_option *, bstr name, const void *value)
{
    const char *v = *(const char *const *)value;
    bstr param = bstr0(v);
    if (!param.len || bstr_equals0(param, "videotoolbox"))
        return 1;
    if (bstr_equals0(param, "help")) {
        QV_INFO(log, "Available hwdecs:\n");
        QV_INFO(log, "    %s\n", "videotoolbox");
        return OPT_EXIT;
    }
    QV_FATAL(log, "No hwdec backend named '%.*s' found!\n", BSTR_P(param));
    (void)name;
    return OPT_ERR_INVALID;
}
