// Audio sample formats: the engine's ids, their properties, the mapping to
// libavutil's sample formats, silence, S/PDIF alignment, and the choice of
// formats and rates by conversion quality.
#pragma once

#include <stdbool.h>
#include <stddef.h>

enum af_sample_format {
    AF_FORMAT_UNKNOWN = 0,

    AF_FORMAT_U8,
    AF_FORMAT_S16,
    AF_FORMAT_S32,
    AF_FORMAT_S64,
    AF_FORMAT_FLOAT,
    AF_FORMAT_DOUBLE,

    AF_FORMAT_U8P,
    AF_FORMAT_S16P,
    AF_FORMAT_S32P,
    AF_FORMAT_S64P,
    AF_FORMAT_FLOATP,
    AF_FORMAT_DOUBLEP,

    // IEC 61937 frames carried as interleaved 16-bit words.
    AF_FORMAT_S_AAC,
    AF_FORMAT_S_AC3,
    AF_FORMAT_S_DTS,
    AF_FORMAT_S_DTSHD,
    AF_FORMAT_S_EAC3,
    AF_FORMAT_S_MP3,
    AF_FORMAT_S_TRUEHD,

    AF_FORMAT_COUNT
};

// Room that af_get_best_sample_formats needs, the terminating 0 included.
#define AF_FORMAT_LIST_SIZE 20

bool af_fmt_is_valid(int format);
bool af_fmt_is_pcm(int format);
bool af_fmt_is_spdif(int format);
bool af_fmt_is_planar(int format);
bool af_fmt_is_unsigned(int format);
bool af_fmt_is_float(int format);
bool af_fmt_is_int(int format);
int af_fmt_to_bytes(int format);
int af_fmt_from_planar(int format);
int af_fmt_to_planar(int format);
const char *af_fmt_to_str(int format);
int af_format_sample_alignment(int format);

// libavutil's sample format (AV_SAMPLE_FMT_*) for PCM ids, else -1.
int af_to_avformat(int format);
int af_from_avformat(int avformat);

void af_fill_silence(void *dst, size_t bytes, int format);

int af_format_conversion_score(int dst_format, int src_format);
void af_get_best_sample_formats(int src_format, int out_formats[AF_FORMAT_LIST_SIZE]);
int af_select_best_samplerate(int samplerate, const int *list);
