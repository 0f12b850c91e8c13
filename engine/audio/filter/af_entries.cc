// Entries of the audio user filters: names, descriptions, options.
#include "audio/filter/af_entries.h"

#include "audio/filter/af_drop_filter.h"
#include "audio/filter/af_format.h"
#include "audio/filter/af_format_filter.h"
#include "audio/filter/af_lavcac3enc.h"
#include "audio/filter/af_scaletempo_filter.h"
#include "audio/filter/scaletempo.h"
#include "audio/filter/scaletempo2_internals.h"

const qv_user_filter_entry af_scaletempo = {
    .desc =
        {
            .name = "scaletempo",
            .description = "Scale audio tempo while maintaining pitch",
            .priv_size = sizeof(qv_scaletempo_opts),
            .priv_defaults = &qv_scaletempo_opts_defaults,
            .options = qv_scaletempo_options,
        },
    .create = af_scaletempo_create,
};

const qv_user_filter_entry af_scaletempo2 = {
    .desc =
        {
            .name = "scaletempo2",
            .description = "Scale audio tempo while maintaining pitch (filter ported from chromium)",
            .priv_size = sizeof(qv_scaletempo2_opts),
            .priv_defaults = &qv_scaletempo2_opts_defaults,
            .options = qv_scaletempo2_options,
        },
    .create = af_scaletempo2_create,
};

const qv_user_filter_entry af_format = {
    .desc =
        {
            .name = "format",
            .description = "Force audio format",
            .priv_size = sizeof(qv_af_format_opts),
            .priv_defaults = &af_format_defaults,
            .options = af_format_options,
        },
    .create = af_format_create,
};

const qv_user_filter_entry af_drop = {
    .desc =
        {
            .name = "drop",
            .description = "Change audio speed by dropping/repeating frames",
        },
    .create = af_drop_create,
};

const qv_user_filter_entry af_lavcac3enc = {
    .desc =
        {
            .name = "lavcac3enc",
            .description = "runtime encode to ac3 using libavcodec",
            .priv_size = sizeof(af_lavcac3enc_opts),
            .priv_defaults = &af_lavcac3enc_defaults,
            .options = af_lavcac3enc_options,
        },
    .create = af_lavcac3enc_create,
};
