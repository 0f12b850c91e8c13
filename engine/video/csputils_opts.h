// The video equalizer option group (brightness, contrast, hue, saturation,
// gamma, output levels) and its mapping to matrix-builder parameters.
#pragma once

#include "video/csputils.h"

struct qov_global;
struct m_config_cache;

struct qv_csp_equalizer_opts {
    float brightness;
    float contrast;
    float hue;
    float saturation;
    float gamma;
    int output_levels;
};

extern const struct m_sub_options qv_csp_equalizer_conf;

struct qv_csp_equalizer_state {
    m_config_cache *cache;
};

qv_csp_equalizer_state *qv_csp_equalizer_create(void *ta_parent, qov_global *global);
bool qv_csp_equalizer_state_changed(qv_csp_equalizer_state *state);
void qv_csp_equalizer_state_get(qv_csp_equalizer_state *state, qv_csp_params *params);
