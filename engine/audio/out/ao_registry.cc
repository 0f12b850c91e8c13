// The driver registry, its object list ("ao") and the output option group.
#include <string.h>

#include "audio/out/internal.h"
#include "common/common.h"
#include "options/m_option.h"
#include "options/m_option_obj_settings.h"

namespace {

const ao_driver *registry[] = {
    &audio_out_coreaudio,
    &audio_out_avfoundation,
    &audio_out_null,
    &audio_out_coreaudio_exclusive,
    &audio_out_pcm,
    &audio_out_lavc,
};

bool get_desc(m_obj_desc *dst, int index)
{
    if (index < 0 || index >= (int)QV_ARRAY_SIZE(registry))
        return false;
    const ao_driver *ao = registry[index];
    *dst = m_obj_desc{
        .name = ao->name,
        .description = ao->description,
        .priv_size = ao->priv_size,
        .priv_defaults = ao->priv_defaults,
        .options = ao->options,
        .options_prefix = ao->options_prefix,
        .p = ao,
        .hidden = ao->encode,
        .global_opts = ao->global_opts,
    };
    return true;
}

#define OPT_BASE_STRUCT ao_opts
const m_option ao_rows[] = {
    {.name = "ao", .type = &m_option_type_obj_settings_list, .flags = UPDATE_AUDIO,
     .offset = (int)offsetof(ao_opts, audio_driver_list), .priv = &ao_obj_list},
    {.name = "audio-device", .type = &m_option_type_string, .flags = UPDATE_AUDIO,
     .offset = (int)offsetof(ao_opts, audio_device)},
    {.name = "audio-client-name", .type = &m_option_type_string, .flags = UPDATE_AUDIO,
     .offset = (int)offsetof(ao_opts, audio_client_name)},
    {.name = "audio-buffer", .type = &m_option_type_double, .flags = UPDATE_AUDIO,
     .offset = (int)offsetof(ao_opts, audio_buffer), .min = 0, .max = 10},
    {.name = "audio-set-media-role", .type = &m_option_type_bool, .flags = UPDATE_AUDIO,
     .offset = (int)offsetof(ao_opts, audio_set_media_role)},
    {},
};

const ao_opts ao_defaults = {
    .audio_driver_list = nullptr,
    .audio_device = (char *)"auto",
    .audio_client_name = (char *)"qov",
    .audio_buffer = 0.2,
    .audio_set_media_role = false,
};

} // namespace

const struct m_obj_list ao_obj_list = {
    .get_desc = get_desc,
    .description = "audio outputs",
    .allow_trailer = true,
    .disallow_positional_parameters = true,
    .use_global_options = true,
};

const struct m_sub_options ao_conf = {
    .opts = ao_rows,
    .size = sizeof(ao_opts),
    .defaults = &ao_defaults,
    .change_flags = UPDATE_AUDIO,
};

int ao_driver_count(void)
{
    return (int)QV_ARRAY_SIZE(registry);
}

const ao_driver *ao_driver_at(int index)
{
    return index >= 0 && index < ao_driver_count() ? registry[index] : nullptr;
}

int ao_autoprobe_count(void)
{
    for (int n = 0; n < ao_driver_count(); n++) {
        if (strcmp(registry[n]->name, "null") == 0)
            return n;
    }
    return 0;
}

const ao_driver *ao_driver_replace_for_test(int index, const ao_driver *driver)
{
    const ao_driver *old = registry[index];
    registry[index] = driver;
    return old;
}
