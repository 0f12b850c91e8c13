// Entries of the video user filters "format" and "sub": names, descriptions,
// options.
#include "video/filter/vf_entries.h"

#include "options/tables/rows.h"
#include "video/filter/vf_format.h"
#include "video/filter/vf_sub.h"

namespace {

const format_filter_opts format_defaults = vf_format_default_opts();

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT subtitle_filter_opts

const m_option sub_rows[] = {
    {OPT("bottom-margin", int, 0, bottom_margin), OPT_RANGE(0, 2000)},
    {OPT("top-margin", int, 0, top_margin), OPT_RANGE(0, 2000)},
    {},
};

const subtitle_filter_opts sub_defaults = {};

qv_filter *sub_create(qv_filter *parent, void *options)
{
    if (!options)
        options = ta_xmemdup(nullptr, &sub_defaults, sizeof(sub_defaults));
    return vf_sub_create(parent, (subtitle_filter_opts *)options);
}

} // namespace

const qv_user_filter_entry vf_format = {
    .desc =
        {
            .name = "format",
            .description = "force output format",
            .priv_size = sizeof(format_filter_opts),
            .priv_defaults = &format_defaults,
            .options = vf_format_options,
        },
    .create = vf_format_create,
};

const qv_user_filter_entry vf_sub = {
    .desc =
        {
            .name = "sub",
            .description = "Render subtitles",
            .priv_size = sizeof(subtitle_filter_opts),
            .priv_defaults = &sub_defaults,
            .options = sub_rows,
        },
    .create = sub_create,
};
