// The interop set of a renderer: what the interop option loads at start,
// loading on demand for one format, look-up by format, and the option's
// validators.
#include <string.h>

#include "common/msg.h"
#include "misc/qv_assert.h"
#include "filters/hwdec_devices.h"
#include "options/m_option.h"
#include "ta/ta.h"
#include "video/img_format.h"
#include "video/out/gpu/hwdec.h"

static void load_add_hwdec(struct ra_hwdec_ctx *ctx, struct qv_hwdec_devices *devs,
                           const struct ra_hwdec_driver *drv, bool probing)
{
    for (int n = 0; n < ctx->num_hwdecs; n++) {
        if (ctx->hwdecs[n]->driver == drv)
            return;
    }
    struct ra_hwdec *hw = ra_hwdec_load_driver(ctx->ra_ctx, ctx->log, ctx->global, devs, drv, probing);
    if (hw)
        QV_TARRAY_APPEND(nullptr, ctx->hwdecs, ctx->num_hwdecs, hw);
}

static void load_hwdecs_all(struct ra_hwdec_ctx *ctx, struct qv_hwdec_devices *devs)
{
    if (ctx->loading_done)
        return;
    for (int n = 0; ra_hwdec_drivers[n]; n++)
        load_add_hwdec(ctx, devs, ra_hwdec_drivers[n], true);
    ctx->loading_done = true;
}

void ra_hwdec_ctx_init(struct ra_hwdec_ctx *ctx, struct qv_hwdec_devices *devs, const char *option,
                       bool load_all_by_default)
{
    qv_assert(ctx->ra_ctx);
    bool is_default = !option || !option[0] || strcmp(option, "auto") == 0;
    if (is_default) {
        if (load_all_by_default)
            load_hwdecs_all(ctx, devs);
        return;
    }
    if (strcmp(option, "no") == 0) {
        ctx->loading_done = true;
        return;
    }
    if (strcmp(option, "all") == 0) {
        load_hwdecs_all(ctx, devs);
    } else {
        for (int n = 0; ra_hwdec_drivers[n]; n++) {
            if (strcmp(option, ra_hwdec_drivers[n]->name) == 0)
                load_add_hwdec(ctx, devs, ra_hwdec_drivers[n], false);
        }
    }
    ctx->loading_done = true;
}

void ra_hwdec_ctx_load_fmt(struct ra_hwdec_ctx *ctx, struct qv_hwdec_devices *devs,
                           struct hwdec_imgfmt_request *params)
{
    if (ctx->loading_done)
        return;
    if (params->imgfmt == 0) {
        QV_VERBOSE(ctx->log, "Loading hwdec drivers for all formats\n");
        load_hwdecs_all(ctx, devs);
        return;
    }
    char name[32];
    QV_VERBOSE(ctx->log, "Loading hwdec drivers for format: '%s'\n",
               qv_imgfmt_to_name_buf(name, sizeof(name), params->imgfmt));
    for (int n = 0; ra_hwdec_drivers[n]; n++) {
        const struct ra_hwdec_driver *drv = ra_hwdec_drivers[n];
        for (int i = 0; i < 3 && drv->imgfmts[i]; i++) {
            if (drv->imgfmts[i] == params->imgfmt) {
                load_add_hwdec(ctx, devs, drv, params->probing);
                break;
            }
        }
    }
}

void ra_hwdec_ctx_uninit(struct ra_hwdec_ctx *ctx)
{
    for (int n = 0; n < ctx->num_hwdecs; n++)
        ra_hwdec_uninit(ctx->hwdecs[n]);
    ta_free(ctx->hwdecs);
    *ctx = ra_hwdec_ctx{};
}

struct ra_hwdec *ra_hwdec_get(struct ra_hwdec_ctx *ctx, int imgfmt)
{
    for (int n = 0; n < ctx->num_hwdecs; n++) {
        if (ra_hwdec_test_format(ctx->hwdecs[n], imgfmt))
            return ctx->hwdecs[n];
    }
    return nullptr;
}

static const struct ra_hwdec_driver *driver_named(bstr name)
{
    for (int n = 0; ra_hwdec_drivers[n]; n++) {
        if (bstr_equals0(name, ra_hwdec_drivers[n]->name))
            return ra_hwdec_drivers[n];
    }
    return nullptr;
}

static int validate(struct qv_log *log, const void *value, bool drivers_only)
{
    const char *v = *(const char *const *)value;
    bstr param = bstr0(v);
    if (bstr_equals0(param, "help")) {
        QV_INFO(log, "Available hwdecs:\n");
        for (int n = 0; ra_hwdec_drivers[n]; n++)
            QV_INFO(log, "    %s\n", ra_hwdec_drivers[n]->name);
        if (!drivers_only) {
            QV_INFO(log, "    auto (behavior depends on context)\n");
            QV_INFO(log, "    all (load all hwdecs)\n");
            QV_INFO(log, "    no (do not load any and block loading on demand)\n");
        }
        return OPT_EXIT;
    }
    if (!param.len || driver_named(param))
        return 1;
    if (!drivers_only && (bstr_equals0(param, "no") || bstr_equals0(param, "auto") || bstr_equals0(param, "all")))
        return 1;
    QV_FATAL(log, "No hwdec backend named '%.*s' found!\n", BSTR_P(param));
    return OPT_ERR_INVALID;
}

int ra_hwdec_validate_opt(struct qv_log *log, const struct m_option *, bstr, const void *value)
{
    return validate(log, value, false);
}

int ra_hwdec_validate_drivers_only_opt(struct qv_log *log, const struct m_option *, bstr, const void *value)
{
    return validate(log, value, true);
}

int ra_hwdec_driver_get_imgfmt_for_name(const char *name)
{
    const struct ra_hwdec_driver *drv = driver_named(bstr0(name));
    return drv ? drv->imgfmts[0] : 0;
}

int ra_hwdec_driver_get_device_type_for_name(const char *name)
{
    const struct ra_hwdec_driver *drv = driver_named(bstr0(name));
    return drv ? drv->device_type : 0;
}
