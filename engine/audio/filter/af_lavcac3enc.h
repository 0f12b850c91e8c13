// The user filter "lavcac3enc": encodes multichannel PCM to AC-3 with
// libavcodec while playing, by default wrapped into IEC 61937 bursts
// ("spdif-ac3") for pass-through to a receiver. Streams with fewer channels
// than "minch" pass unencoded.
#pragma once

#include <stdbool.h>

#include "options/m_option.h"

struct qv_filter;

struct af_lavcac3enc_opts {
    bool add_iec61937_header;  // "tospdif"
    int bit_rate;              // "bitrate", kbit/s; 0: by channel count
    int min_channel_num;       // "minch"
    char *encoder;             // "encoder"
    char **avopts;             // "o"
};

// The filter's options and defaults, for the filter registry.
extern const struct m_option af_lavcac3enc_options[];
extern const struct af_lavcac3enc_opts af_lavcac3enc_defaults;

// Filter "lavcac3enc" (pins "in", "out"); the options record becomes the
// filter's child. Null (with the record freed) when the encoder cannot be
// set up.
struct qv_filter *af_lavcac3enc_create(struct qv_filter *parent, void *options);
