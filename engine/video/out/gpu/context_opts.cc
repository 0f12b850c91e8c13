// The GPU context options, mounted in the root options without a prefix.
#include "options/tables/rows.h"
#include "video/out/gpu/context.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT ra_ctx_opts

static const struct m_option ra_ctx_rows[] = {
    {OPT("gpu-sw", bool, 0, allow_sw)},
    {OPT("gpu-debug", bool, 0, debug)},
    {OPT("gpu-context", obj_settings_list, 0, context_list), .priv = &ra_ctx_obj_list},
    {OPT("gpu-api", obj_settings_list, 0, context_type_list), .priv = &ra_ctx_type_obj_list},
    {},
};

static const struct ra_ctx_opts ra_ctx_defaults = {};

const struct m_sub_options ra_ctx_conf = {
    .opts = ra_ctx_rows,
    .size = sizeof(struct ra_ctx_opts),
    .defaults = &ra_ctx_defaults,
    .change_flags = UPDATE_VO,
};
