// The resampler's option group, mounted in the root options without a prefix.
#include "audio/filter/resampler.h"
#include "options/tables/rows.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT resample_opts

static const struct m_option resample_rows[] = {
    {OPT("audio-resample-filter-size", int, 0, filter_size), OPT_RANGE(0, 32)},
    {OPT("audio-resample-phase-shift", int, 0, phase_shift), OPT_RANGE(0, 30)},
    {OPT("audio-resample-linear", bool, 0, linear)},
    {OPT("audio-resample-cutoff", double, 0, cutoff), OPT_RANGE(0, 1)},
    {OPT("audio-normalize-downmix", bool, 0, normalize)},
    {OPT("audio-resample-max-output-size", double, 0, max_output_frame_size)},
    {OPT("audio-swresample-o", keyvalue_list, 0, avopts)},
    {},
};

const struct m_sub_options resample_conf = {
    .opts = resample_rows,
    .size = sizeof(struct resample_opts),
    .defaults = &resample_opts_defaults,
    .change_flags = UPDATE_AUDIO,
};
