// The hardware decoding device registry: a locked list of the device
// contexts the video output's interops registered.
#include "filters/hwdec_devices.h"

#include <string.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "ta/ta.h"

namespace {

void lock(qv_hwdec_devices *devs)
{
    qv_ptcheck(pthread_mutex_lock(&devs->lock));
}

void unlock(qv_hwdec_devices *devs)
{
    qv_ptcheck(pthread_mutex_unlock(&devs->lock));
}

bool device_matches(const qv_hwdec_ctx *ctx, int device_type)
{
    if (!ctx->av_device_ref)
        return true;
    const AVHWDeviceContext *hw = (const AVHWDeviceContext *)ctx->av_device_ref->data;
    return !hw || hw->type == (AVHWDeviceType)device_type;
}

}  // namespace

qv_hwdec_devices *hwdec_devices_create(void)
{
    qv_hwdec_devices *devs = ta_xnew(nullptr, qv_hwdec_devices);
    int res = qv_mutex_init(&devs->lock);
    qv_assert(!res);
    return devs;
}

void hwdec_devices_destroy(qv_hwdec_devices *devs)
{
    if (!devs)
        return;
    qv_assert(!devs->num_hwctxs);
    qv_assert(!devs->load_api);
    pthread_mutex_destroy(&devs->lock);
    ta_free(devs);
}

void hwdec_devices_add(qv_hwdec_devices *devs, qv_hwdec_ctx *ctx)
{
    lock(devs);
    QV_TARRAY_APPEND(devs, devs->hwctxs, devs->num_hwctxs, ctx);
    unlock(devs);
}

void hwdec_devices_remove(qv_hwdec_devices *devs, qv_hwdec_ctx *ctx)
{
    lock(devs);
    for (int n = 0; n < devs->num_hwctxs; n++) {
        if (devs->hwctxs[n] == ctx) {
            devs->num_hwctxs--;
            memmove(&devs->hwctxs[n], &devs->hwctxs[n + 1], (devs->num_hwctxs - n) * sizeof(devs->hwctxs[0]));
            break;
        }
    }
    unlock(devs);
}

qv_hwdec_ctx *hwdec_devices_get_first(qv_hwdec_devices *devs)
{
    return hwdec_devices_get_n(devs, 0);
}

qv_hwdec_ctx *hwdec_devices_get_n(qv_hwdec_devices *devs, int n)
{
    lock(devs);
    qv_hwdec_ctx *res = n >= 0 && n < devs->num_hwctxs ? devs->hwctxs[n] : nullptr;
    unlock(devs);
    return res;
}

qv_hwdec_ctx *hwdec_devices_get_by_imgfmt_and_type(qv_hwdec_devices *devs, int hw_imgfmt, int device_type)
{
    qv_hwdec_ctx *res = nullptr;
    lock(devs);
    for (int n = 0; n < devs->num_hwctxs; n++) {
        qv_hwdec_ctx *ctx = devs->hwctxs[n];
        if (ctx->hw_imgfmt == hw_imgfmt && device_matches(ctx, device_type)) {
            res = ctx;
            break;
        }
    }
    unlock(devs);
    return res;
}

void hwdec_devices_set_loader(qv_hwdec_devices *devs,
                              void (*load_api)(void *ctx, hwdec_imgfmt_request *params), void *load_api_ctx)
{
    devs->load_api = load_api;
    devs->load_api_ctx = load_api_ctx;
}

void hwdec_devices_request_for_img_fmt(qv_hwdec_devices *devs, hwdec_imgfmt_request *params)
{
    if (devs->load_api)
        devs->load_api(devs->load_api_ctx, params);
}

char *hwdec_devices_get_names(qv_hwdec_devices *devs)
{
    char *res = nullptr;
    lock(devs);
    for (int n = 0; n < devs->num_hwctxs; n++) {
        if (res)
            res = ta_talloc_strdup_append(res, ",");
        res = res ? ta_talloc_strdup_append(res, devs->hwctxs[n]->driver_name)
                  : ta_xstrdup(nullptr, devs->hwctxs[n]->driver_name);
    }
    unlock(devs);
    return res;
}

const hwcontext_fns *hwdec_get_hwcontext_fns(int device_type)
{
    (void)device_type;
    return nullptr;
}
