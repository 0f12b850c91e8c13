// Channel maps: which loudspeaker each channel of an audio stream feeds.
// Speaker ids 0..63 are libavutil's channel ids (bit n of a channel mask);
// id 64 is a channel without a position ("na").
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "misc/bstr.h"

#define QV_NUM_CHANNELS 64
#define QV_SPEAKER_ID_NA 64

struct qv_log;

struct qv_chmap {
    uint8_t num;
    uint8_t speaker[QV_NUM_CHANNELS];
};

bool qv_chmap_equals(const struct qv_chmap *a, const struct qv_chmap *b);
bool qv_chmap_is_valid(const struct qv_chmap *src);
bool qv_chmap_from_str(struct qv_chmap *dst, bstr src);
char *qv_chmap_to_str_buf(char *buf, size_t buf_size, const struct qv_chmap *src);
void qv_chmap_print_help(struct qv_log *log);
