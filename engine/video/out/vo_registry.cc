// The driver registry and the "vo" option's object list.
#include "common/common.h"
#include "common/msg.h"
#include "options/m_option_obj_settings.h"
#include "video/out/vo.h"
#include "video/out/vo_drivers.h"


namespace {

const vo_driver *registry[] = {
    &video_out_gpu_next,
    &video_out_gpu,
    &video_out_libqov,
    &video_out_null,
    &video_out_image,
    &video_out_tct,
    &video_out_kitty,
    &video_out_lavc,
};

bool get_desc(m_obj_desc *dst, int index)
{
    const vo_driver *d = vo_driver_at(index);
    if (!d)
        return false;
    *dst = m_obj_desc{
        .name = d->name,
        .description = d->description,
        .priv_size = d->priv_size,
        .priv_defaults = d->priv_defaults,
        .options = d->options,
        .options_prefix = d->options_prefix,
        .p = d,
        .global_opts = d->global_opts,
    };
    return true;
}

} // namespace

const struct m_obj_list qv_vo_obj_list = {
    .get_desc = get_desc,
    .description = "video outputs",
    .aliases = {{"gl", "gpu"}, {"direct3d_shaders", "direct3d"}, {"opengl", "gpu"}, {"opengl-cb", "libqov"}},
    .allow_trailer = true,
    .disallow_positional_parameters = true,
    .use_global_options = true,
};

const vo_driver *vo_driver_at(int index)
{
    return index >= 0 && index < (int)QV_ARRAY_SIZE(registry) ? registry[index] : nullptr;
}

const vo_driver *vo_driver_replace_for_test(int index, const vo_driver *driver)
{
    const vo_driver *old = registry[index];
    registry[index] = driver;
    return old;
}
