// The registry of hardware decoding devices: the video output's interops
// register their device contexts here (loaded on demand through the output's
// loader), and decoders and hardware filters look them up by hardware image
// format and device type, so that decoded frames live on the device the
// renderer uses. Any thread may add, remove and look up.
#pragma once

#include <pthread.h>
#include <stdbool.h>

struct AVBufferRef;

struct hwdec_conversion_filter {
    const char *filter_name = {};
    char **filter_args = {};
};

// Owned by the interop that registers it.
struct qv_hwdec_ctx {
    const char *driver_name = {};
    struct AVBufferRef *av_device_ref = {};  // an AVHWDeviceContext, or null
    // Zero-terminated software formats accepted for upload; null: all.
    int *supported_formats = {};
    int hw_imgfmt = {};  // image format of the device's hardware frames
    // Read only by the hardware upload filter; unset for VideoToolbox.
    bool (*check_format)(void *ctx, int imgfmt, int pool_imgfmt) = {};
    void *check_format_ctx = {};
    struct hwdec_conversion_filter *(*get_conversion_filter)(int imgfmt) = {};
    void *conversion_config = {};
};

struct hwdec_imgfmt_request {
    int imgfmt = {};
    bool probing = {};  // the request comes from automatic method probing
};

struct qv_hwdec_devices {
    pthread_mutex_t lock;  // guards hwctxs and num_hwctxs
    struct qv_hwdec_ctx **hwctxs;
    int num_hwctxs;
    // Set before the registry is handed to filters, cleared after they stopped.
    void (*load_api)(void *ctx, struct hwdec_imgfmt_request *params);
    void *load_api_ctx;
};

struct qv_hwdec_devices *hwdec_devices_create(void);
// The registry must be empty and have no loader.
void hwdec_devices_destroy(struct qv_hwdec_devices *devs);

void hwdec_devices_add(struct qv_hwdec_devices *devs, struct qv_hwdec_ctx *ctx);
void hwdec_devices_remove(struct qv_hwdec_devices *devs, struct qv_hwdec_ctx *ctx);
struct qv_hwdec_ctx *hwdec_devices_get_first(struct qv_hwdec_devices *devs);
struct qv_hwdec_ctx *hwdec_devices_get_n(struct qv_hwdec_devices *devs, int n);
// The first context of the hardware format whose device is of the type (or
// has no device context to tell).
struct qv_hwdec_ctx *hwdec_devices_get_by_imgfmt_and_type(struct qv_hwdec_devices *devs, int hw_imgfmt,
                                                          int device_type);

// The loader runs without the registry's lock (it may add contexts).
void hwdec_devices_set_loader(struct qv_hwdec_devices *devs,
                              void (*load_api)(void *ctx, struct hwdec_imgfmt_request *params), void *load_api_ctx);
void hwdec_devices_request_for_img_fmt(struct qv_hwdec_devices *devs, struct hwdec_imgfmt_request *params);

// The driver names joined by ","; a new string (ta_free), null when empty.
char *hwdec_devices_get_names(struct qv_hwdec_devices *devs);

// Per-device-type hooks; no device type of this engine has any, so callers
// use libavutil's defaults.
struct hwcontext_fns;
const struct hwcontext_fns *hwdec_get_hwcontext_fns(int device_type);
