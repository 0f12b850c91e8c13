// The audio and video user filter lists and creating a user filter by name.
#include "filters/user_filters.h"

#include <string.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include "audio/filter/af_entries.h"
#include "common/msg.h"
#include "filters/f_lavfi.h"
#include "filters/f_lavfi_entries.h"
#include "filters/filter_internal.h"
#include "misc/qv_assert.h"
#include "options/m_config_frontend.h"
#include "ta/ta.h"
#include "video/filter/vf_entries.h"

namespace {

const qv_user_filter_entry *const af_list[] = {
    &af_lavfi, &af_lavfi_bridge, &af_scaletempo, &af_scaletempo2, &af_format, &af_lavcac3enc, &af_drop,
};

const qv_user_filter_entry *const vf_list[] = {
    &vf_format,
    &vf_lavfi,
    &vf_lavfi_bridge,
    &vf_sub,
};

template <size_t N>
bool get_desc_from(const qv_user_filter_entry *const (&list)[N], m_obj_desc *dst, int index)
{
    if (index < 0 || (size_t)index >= N)
        return false;
    *dst = list[index]->desc;
    dst->p = list[index];
    return true;
}

bool get_af_desc(m_obj_desc *dst, int index)
{
    return get_desc_from(af_list, dst, index);
}

bool get_vf_desc(m_obj_desc *dst, int index)
{
    return get_desc_from(vf_list, dst, index);
}

// A name not in a list names the libavfilter filter, with or without "lavfi-".
const char *strip_lavfi_prefix(const char *name)
{
    static const char prefix[] = "lavfi-";
    return strncmp(name, prefix, sizeof(prefix) - 1) == 0 ? name + sizeof(prefix) - 1 : name;
}

bool check_af_lavfi(const char *name)
{
    return qv_lavfi_is_usable(strip_lavfi_prefix(name), AVMEDIA_TYPE_AUDIO);
}

bool check_vf_lavfi(const char *name)
{
    return qv_lavfi_is_usable(strip_lavfi_prefix(name), AVMEDIA_TYPE_VIDEO);
}

void print_af_lavfi_help_list(qv_log *log)
{
    print_lavfi_help_list(log, AVMEDIA_TYPE_AUDIO);
}

void print_vf_lavfi_help_list(qv_log *log)
{
    print_lavfi_help_list(log, AVMEDIA_TYPE_VIDEO);
}

void print_af_lavfi_help(qv_log *log, const char *name)
{
    print_lavfi_help(log, strip_lavfi_prefix(name), AVMEDIA_TYPE_AUDIO);
}

void print_vf_lavfi_help(qv_log *log, const char *name)
{
    print_lavfi_help(log, strip_lavfi_prefix(name), AVMEDIA_TYPE_VIDEO);
}

const char **af_lavfi_names(void *ta_ctx)
{
    return qv_get_lavfi_filters(ta_ctx, AVMEDIA_TYPE_AUDIO);
}

const char **vf_lavfi_names(void *ta_ctx)
{
    return qv_get_lavfi_filters(ta_ctx, AVMEDIA_TYPE_VIDEO);
}

// The entry's option record built from its rows, defaults and args; the
// record owns the option set that manages its values. Null when an argument
// is refused.
void *build_options(qv_filter *parent, m_obj_desc *desc, char **args)
{
    m_config *config = m_config_from_obj_desc_and_args(nullptr, parent->log, parent->global, desc, args);
    if (!config)
        return nullptr;
    void *options = config->optstruct;
    ta_set_parent(options, nullptr);
    ta_set_parent(config, options);
    return options;
}

} // namespace

const struct m_obj_list qv_af_obj_list = {
    .get_desc = get_af_desc,
    .description = "audio filters",
    .check_unknown_entry = check_af_lavfi,
    .allow_disable_entries = true,
    .print_help_list = print_af_lavfi_help_list,
    .print_unknown_entry_help = print_af_lavfi_help,
    .get_unknown_entry_names = af_lavfi_names,
};

const struct m_obj_list qv_vf_obj_list = {
    .get_desc = get_vf_desc,
    .description = "video filters",
    .check_unknown_entry = check_vf_lavfi,
    .allow_disable_entries = true,
    .print_help_list = print_vf_lavfi_help_list,
    .print_unknown_entry_help = print_vf_lavfi_help,
    .get_unknown_entry_names = vf_lavfi_names,
};

qv_filter *qv_create_user_filter(qv_filter *parent, int frame_type, const char *name, char **args)
{
    qv_assert(frame_type == QV_FRAME_VIDEO || frame_type == QV_FRAME_AUDIO);
    const m_obj_list *list = frame_type == QV_FRAME_VIDEO ? &qv_vf_obj_list : &qv_af_obj_list;
    qv_filter *f = nullptr;
    m_obj_desc desc;
    if (m_obj_list_find(&desc, list, bstr0(name))) {
        void *options = nullptr;
        if (desc.options) {
            options = build_options(parent, &desc, args);
            if (!options) {
                QV_ERR(parent->log, "Creating filter '%s' failed.\n", name);
                return nullptr;
            }
        }
        f = ((const qv_user_filter_entry *)desc.p)->create(parent, options);
    } else {
        name = strip_lavfi_prefix(name);
        qv_lavfi *l = qv_lavfi_create_filter(parent, frame_type, true, nullptr, nullptr, name, args);
        f = l ? l->f : nullptr;
    }
    if (!f)
        QV_ERR(parent->log, "Creating filter '%s' failed.\n", name);
    return f;
}
