// The SPIR-V compiler option ("spirv-compiler", only "auto") and the
// initialisation that has no compiler to find.
#include "video/out/gpu/spirv.h"

#include "common/msg.h"
#include "options/m_config_core.h"
#include "options/tables/rows.h"
#include "ta/ta.h"
#include "video/out/gpu/context.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT spirv_opts

OPT_CHOICES(spirv_compiler_choices, {"auto", 0});

static const struct m_option spirv_rows[] = {
    {OPT("spirv-compiler", choice, 0, compiler), .priv = spirv_compiler_choices},
    {},
};

static const struct spirv_opts spirv_defaults = {};

const struct m_sub_options spirv_conf = {
    .opts = spirv_rows,
    .size = sizeof(struct spirv_opts),
    .defaults = &spirv_defaults,
};

bool spirv_compiler_init(struct ra_ctx *ctx)
{
    ta_free(qv_get_config_group(nullptr, ctx->global, &spirv_conf));
    QV_ERR(ctx->log, "Failed initializing SPIR-V compiler!\n");
    return false;
}
