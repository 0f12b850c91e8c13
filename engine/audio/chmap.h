// Channel maps: which loudspeaker each channel of an audio stream feeds.
// Speaker ids 0..63 are the bit numbers of libavutil's native channel mask;
// id 64 ("na") is a channel without a position.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "misc/bstr.h"

#define QV_NUM_CHANNELS 64
#define QV_SPEAKER_ID_NA 64
#define QV_SPEAKER_ID_COUNT 65

struct qv_log;
struct AVChannelLayout;

struct qv_chmap {
    uint8_t num;
    uint8_t speaker[QV_NUM_CHANNELS];
};

// A standard layout: its name and speaker text ("fl-fr").
struct qv_chmap_layout {
    const char *name;
    const char *speakers;
};

bool qv_chmap_is_valid(const struct qv_chmap *src);
bool qv_chmap_is_empty(const struct qv_chmap *src);
bool qv_chmap_is_unknown(const struct qv_chmap *src);
bool qv_chmap_is_lavc(const struct qv_chmap *src);
bool qv_chmap_is_stereo(const struct qv_chmap *src);
bool qv_chmap_equals(const struct qv_chmap *a, const struct qv_chmap *b);
bool qv_chmap_equals_reordered(const struct qv_chmap *a, const struct qv_chmap *b);

void qv_chmap_set_unknown(struct qv_chmap *dst, int num_channels);
void qv_chmap_from_channels(struct qv_chmap *dst, int num_channels);
void qv_chmap_reorder_norm(struct qv_chmap *map);
void qv_chmap_remove_na(struct qv_chmap *map);
void qv_chmap_fill_na(struct qv_chmap *map, int num);

uint64_t qv_chmap_to_lavc_unchecked(const struct qv_chmap *src);
uint64_t qv_chmap_to_lavc(const struct qv_chmap *src);
void qv_chmap_from_lavc(struct qv_chmap *dst, uint64_t src);
void qv_chmap_reorder_to_lavc(struct qv_chmap *map);
int qv_chmap_diffn(const struct qv_chmap *a, const struct qv_chmap *b);

bool qv_chmap_from_av_layout(struct qv_chmap *dst, const struct AVChannelLayout *src);
void qv_chmap_to_av_layout(struct AVChannelLayout *dst, const struct qv_chmap *src);

// dst[n] = the channel of `from` that channel n of `to` takes, or -1.
void qv_chmap_get_reorder(int dst[QV_NUM_CHANNELS], const struct qv_chmap *from,
                          const struct qv_chmap *to);

char *qv_chmap_to_str_buf(char *buf, size_t buf_size, const struct qv_chmap *src);
bool qv_chmap_from_str(struct qv_chmap *dst, bstr src);
// Human-readable form: a standard layout's name where the speakers match in
// any order, ignoring "na" channels.
char *qv_chmap_to_str_hr_buf(char *buf, size_t buf_size, const struct qv_chmap *src);

// Standard layouts with speakers, from index *pos on; null at the end.
const struct qv_chmap_layout *qv_iterate_builtin_layouts(int *pos);
void qv_chmap_print_help(struct qv_log *log);

#define QV_CHMAP_STR_SIZE 256
