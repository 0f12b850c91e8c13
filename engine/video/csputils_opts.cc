#include "video/csputils_opts.h"

#include <math.h>

#include "options/m_config_core.h"
#include "options/tables/rows.h"
#include "ta/ta.h"

#define OPT_BASE_STRUCT qv_csp_equalizer_opts

OPT_CHOICES(output_levels_choices, {"auto", QV_CSP_LEVELS_AUTO}, {"limited", QV_CSP_LEVELS_TV},
            {"full", QV_CSP_LEVELS_PC});

static const struct m_option equalizer_rows[] = {
    {OPT("brightness", float, 0, brightness), OPT_RANGE(-100, 100)},
    {OPT("saturation", float, 0, saturation), OPT_RANGE(-100, 100)},
    {OPT("contrast", float, 0, contrast), OPT_RANGE(-100, 100)},
    {OPT("hue", float, 0, hue), OPT_RANGE(-100, 100)},
    {OPT("gamma", float, 0, gamma), OPT_RANGE(-100, 100)},
    {OPT("video-output-levels", choice, 0, output_levels), .priv = output_levels_choices},
    {},
};

static const struct qv_csp_equalizer_opts equalizer_defaults = {};

const struct m_sub_options qv_csp_equalizer_conf = {
    .opts = equalizer_rows,
    .size = sizeof(struct qv_csp_equalizer_opts),
    .defaults = &equalizer_defaults,
    .change_flags = UPDATE_RENDER_OPTS,
};

qv_csp_equalizer_state *qv_csp_equalizer_create(void *ta_parent, qov_global *global)
{
    qv_csp_equalizer_state *state = ta_xnew(ta_parent, qv_csp_equalizer_state);
    state->cache = m_config_cache_alloc(state, global, &qv_csp_equalizer_conf);
    return state;
}

bool qv_csp_equalizer_state_changed(qv_csp_equalizer_state *state)
{
    return m_config_cache_update(state->cache);
}

void qv_csp_equalizer_state_get(qv_csp_equalizer_state *state, qv_csp_params *params)
{
    m_config_cache_update(state->cache);
    const qv_csp_equalizer_opts *o = (const qv_csp_equalizer_opts *)state->cache->opts;
    params->brightness = o->brightness / 100.0f;
    params->contrast = (o->contrast + 100) / 100.0f;
    params->hue = (float)(o->hue / 100.0 * M_PI);
    params->saturation = (o->saturation + 100) / 100.0f;
    params->gamma = (float)exp(o->gamma * log(8.0) / 100.0);
    params->levels_out = (qv_csp_levels)o->output_levels;
}
