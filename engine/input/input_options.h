// The input option group ("input-conf", "input-ar-delay", ...).
#pragma once

#include "options/m_option.h"

struct qv_input_opts;
extern const struct m_sub_options input_config;
extern const struct qv_input_opts qv_input_opts_defaults;
