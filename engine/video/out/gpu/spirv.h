// The SPIR-V compiler selection. No SPIR-V compiler exists in this system:
// the option group is read and initialisation always fails; nothing calls it.
#pragma once
#include "options/m_option.h"

struct ra_ctx;

struct spirv_opts {
    int compiler;
};

extern const struct m_sub_options spirv_conf;

bool spirv_compiler_init(struct ra_ctx *ctx);
