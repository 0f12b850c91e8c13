// Loaded interops and their mappers: loading a driver into a GPU context,
// and mapping one hardware frame at a time to textures.
#include "video/out/gpu/hwdec.h"

#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/out/gpu/context.h"

const struct ra_hwdec_driver *const ra_hwdec_drivers[] = {
    &ra_hwdec_videotoolbox,
    nullptr,
};

struct ra_hwdec *ra_hwdec_load_driver(struct ra_ctx *ra_ctx, struct qv_log *log, struct qov_global *global,
                                      struct qv_hwdec_devices *devs, const struct ra_hwdec_driver *driver,
                                      bool probing)
{
    struct ra_hwdec *hw = ta_xnew(nullptr, struct ra_hwdec);
    *hw = ra_hwdec{
        .driver = driver,
        .log = qv_log_new(hw, log, driver->name),
        .global = global,
        .ra_ctx = ra_ctx,
        .devs = devs,
        .priv = ta_xzalloc_size(hw, driver->priv_size),
        .probing = probing,
    };
    QV_VERBOSE(log, "Loading hwdec driver '%s'\n", driver->name);
    if (driver->init(hw) < 0) {
        ra_hwdec_uninit(hw);
        QV_VERBOSE(log, "Loading failed.\n");
        return nullptr;
    }
    return hw;
}

void ra_hwdec_uninit(struct ra_hwdec *hw)
{
    if (!hw)
        return;
    hw->driver->uninit(hw);
    ta_free(hw);
}

bool ra_hwdec_test_format(struct ra_hwdec *hw, int imgfmt)
{
    for (size_t n = 0; n < QV_ARRAY_SIZE(hw->driver->imgfmts) && hw->driver->imgfmts[n]; n++) {
        if (hw->driver->imgfmts[n] == imgfmt)
            return true;
    }
    return false;
}

struct ra_hwdec_mapper *ra_hwdec_mapper_create(struct ra_hwdec *hw, const struct qv_image_params *params)
{
    qv_assert(ra_hwdec_test_format(hw, params->imgfmt));
    const struct ra_hwdec_mapper_driver *driver = hw->driver->mapper;
    struct ra_hwdec_mapper *mapper = ta_xnew(nullptr, struct ra_hwdec_mapper);
    *mapper = ra_hwdec_mapper{
        .driver = driver,
        .log = hw->log,
        .ra = hw->ra_ctx->ra,
        .priv = ta_xzalloc_size(mapper, driver->priv_size),
        .owner = hw,
        .src_params = *params,
        .dst_params = *params,
    };
    if (driver->init(mapper) < 0)
        ra_hwdec_mapper_free(&mapper);
    return mapper;
}

void ra_hwdec_mapper_free(struct ra_hwdec_mapper **mapper)
{
    struct ra_hwdec_mapper *m = *mapper;
    if (m) {
        ra_hwdec_mapper_unmap(m);
        m->driver->uninit(m);
        ta_free(m);
    }
    *mapper = nullptr;
}

void ra_hwdec_mapper_unmap(struct ra_hwdec_mapper *mapper)
{
    if (mapper->driver->unmap)
        mapper->driver->unmap(mapper);
    qv_image_unrefp(&mapper->src);
}

int ra_hwdec_mapper_map(struct ra_hwdec_mapper *mapper, struct qv_image *img)
{
    ra_hwdec_mapper_unmap(mapper);
    qv_image_setrefp(&mapper->src, img);
    if (mapper->driver->map(mapper) < 0) {
        ra_hwdec_mapper_unmap(mapper);
        return -1;
    }
    return 0;
}
