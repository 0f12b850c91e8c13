// Entries of the libavfilter bridge in the user filter lists.
#include "filters/f_lavfi_entries.h"

#include "filters/f_lavfi.h"
#include "filters/frame.h"
#include "options/tables/rows.h"
#include "video/out/gpu/hwdec.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT lavfi_user_options

namespace {

#define HWDEC_INTEROP_ROW \
    {OPT("hwdec_interop", string, 0, hwdec_interop), .validate = ra_hwdec_validate_drivers_only_opt}

const m_option af_lavfi_rows[] = {
    {OPT("graph", string, 0, graph)},
    {OPT("fix-pts", bool, 0, fix_pts)},
    {OPT("o", keyvalue_list, 0, o)},
    HWDEC_INTEROP_ROW,
    {},
};

const m_option vf_lavfi_rows[] = {
    {OPT("graph", string, 0, graph)},
    {OPT("o", keyvalue_list, 0, o)},
    HWDEC_INTEROP_ROW,
    {},
};

const m_option bridge_rows[] = {
    {OPT("name", string, 0, name)},
    {OPT("opts", keyvalue_list, 0, opts)},
    {OPT("o", keyvalue_list, 0, o)},
    HWDEC_INTEROP_ROW,
    {},
};

const lavfi_user_options af_graph_defaults = {.is_bridge = false, .type = QV_FRAME_AUDIO};
const lavfi_user_options af_bridge_defaults = {.is_bridge = true, .type = QV_FRAME_AUDIO};
const lavfi_user_options vf_graph_defaults = {.is_bridge = false, .type = QV_FRAME_VIDEO};
const lavfi_user_options vf_bridge_defaults = {.is_bridge = true, .type = QV_FRAME_VIDEO};

constexpr const char *graph_description = "libavfilter bridge";
constexpr const char *bridge_description = "libavfilter bridge (explicit options)";

} // namespace

const qv_user_filter_entry af_lavfi = {
    .desc =
        {
            .name = "lavfi",
            .description = graph_description,
            .priv_size = sizeof(lavfi_user_options),
            .priv_defaults = &af_graph_defaults,
            .options = af_lavfi_rows,
            .print_help = print_help_a,
        },
    .create = lavfi_create,
};

const qv_user_filter_entry af_lavfi_bridge = {
    .desc =
        {
            .name = "lavfi-bridge",
            .description = bridge_description,
            .priv_size = sizeof(lavfi_user_options),
            .priv_defaults = &af_bridge_defaults,
            .options = bridge_rows,
            .print_help = print_help_a,
        },
    .create = lavfi_create,
};

const qv_user_filter_entry vf_lavfi = {
    .desc =
        {
            .name = "lavfi",
            .description = graph_description,
            .priv_size = sizeof(lavfi_user_options),
            .priv_defaults = &vf_graph_defaults,
            .options = vf_lavfi_rows,
            .print_help = print_help_v,
        },
    .create = lavfi_create,
};

const qv_user_filter_entry vf_lavfi_bridge = {
    .desc =
        {
            .name = "lavfi-bridge",
            .description = bridge_description,
            .priv_size = sizeof(lavfi_user_options),
            .priv_defaults = &vf_bridge_defaults,
            .options = bridge_rows,
            .print_help = print_help_v,
        },
    .create = lavfi_create,
};
