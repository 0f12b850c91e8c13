// Audio sample formats.
#include "audio/format.h"

#include <limits.h>
#include <string.h>

#include <algorithm>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "common/common.h"

namespace {

const char *const format_names[AF_FORMAT_COUNT] = {
    nullptr,
    "u8",
    "s16",
    "s32",
    "s64",
    "float",
    "double",
    "u8p",
    "s16p",
    "s32p",
    "s64p",
    "floatp",
    "doublep",
    "spdif-aac",
    "spdif-ac3",
    "spdif-dts",
    "spdif-dtshd",
    "spdif-eac3",
    "spdif-mp3",
    "spdif-truehd",
};

struct av_pair {
    AVSampleFormat av;
    int format;
};

const av_pair audio_conversion_map[] = {
    {AV_SAMPLE_FMT_U8, AF_FORMAT_U8},       {AV_SAMPLE_FMT_S16, AF_FORMAT_S16},
    {AV_SAMPLE_FMT_S32, AF_FORMAT_S32},     {AV_SAMPLE_FMT_S64, AF_FORMAT_S64},
    {AV_SAMPLE_FMT_FLT, AF_FORMAT_FLOAT},   {AV_SAMPLE_FMT_DBL, AF_FORMAT_DOUBLE},
    {AV_SAMPLE_FMT_U8P, AF_FORMAT_U8P},     {AV_SAMPLE_FMT_S16P, AF_FORMAT_S16P},
    {AV_SAMPLE_FMT_S32P, AF_FORMAT_S32P},   {AV_SAMPLE_FMT_S64P, AF_FORMAT_S64P},
    {AV_SAMPLE_FMT_FLTP, AF_FORMAT_FLOATP}, {AV_SAMPLE_FMT_DBLP, AF_FORMAT_DOUBLEP},
};

// {planar, interleaved}
const int planar_formats[][2] = {
    {AF_FORMAT_U8P, AF_FORMAT_U8},       {AF_FORMAT_S16P, AF_FORMAT_S16},
    {AF_FORMAT_S32P, AF_FORMAT_S32},     {AF_FORMAT_S64P, AF_FORMAT_S64},
    {AF_FORMAT_FLOATP, AF_FORMAT_FLOAT}, {AF_FORMAT_DOUBLEP, AF_FORMAT_DOUBLE},
};

int spdif_alignment(int format)
{
    switch (format) {
    case AF_FORMAT_S_AAC: return 4096;
    case AF_FORMAT_S_AC3: return 1536;
    case AF_FORMAT_S_DTS: return 512;
    case AF_FORMAT_S_DTSHD: return 2048;
    case AF_FORMAT_S_EAC3: return 6144;
    case AF_FORMAT_S_MP3: return 1152;
    case AF_FORMAT_S_TRUEHD: return 3840;
    default: return 1;
    }
}

}  // namespace

bool af_fmt_is_valid(int format)
{
    return format > AF_FORMAT_UNKNOWN && format < AF_FORMAT_COUNT;
}

bool af_fmt_is_pcm(int format)
{
    return format >= AF_FORMAT_U8 && format <= AF_FORMAT_DOUBLEP;
}

bool af_fmt_is_spdif(int format)
{
    return format >= AF_FORMAT_S_AAC && format <= AF_FORMAT_S_TRUEHD;
}

bool af_fmt_is_planar(int format)
{
    return format >= AF_FORMAT_U8P && format <= AF_FORMAT_DOUBLEP;
}

bool af_fmt_is_unsigned(int format)
{
    return format == AF_FORMAT_U8 || format == AF_FORMAT_U8P;
}

bool af_fmt_is_float(int format)
{
    format = af_fmt_from_planar(format);
    return format == AF_FORMAT_FLOAT || format == AF_FORMAT_DOUBLE;
}

bool af_fmt_is_int(int format)
{
    return format != AF_FORMAT_UNKNOWN && !af_fmt_is_spdif(format) && !af_fmt_is_float(format);
}

int af_fmt_to_bytes(int format)
{
    switch (af_fmt_from_planar(format)) {
    case AF_FORMAT_U8: return 1;
    case AF_FORMAT_S16: return 2;
    case AF_FORMAT_S32: return 4;
    case AF_FORMAT_S64: return 8;
    case AF_FORMAT_FLOAT: return 4;
    case AF_FORMAT_DOUBLE: return 8;
    }
    return af_fmt_is_spdif(format) ? 2 : 0;
}

int af_fmt_from_planar(int format)
{
    for (const auto &p : planar_formats) {
        if (p[0] == format)
            return p[1];
    }
    return format;
}

int af_fmt_to_planar(int format)
{
    for (const auto &p : planar_formats) {
        if (p[1] == format)
            return p[0];
    }
    return format;
}

const char *af_fmt_to_str(int format)
{
    return af_fmt_is_valid(format) ? format_names[format] : "??";
}

int af_format_sample_alignment(int format)
{
    return spdif_alignment(format);
}

int af_to_avformat(int format)
{
    for (const av_pair &p : audio_conversion_map) {
        if (p.format == format)
            return p.av;
    }
    return AV_SAMPLE_FMT_NONE;
}

int af_from_avformat(int avformat)
{
    for (const av_pair &p : audio_conversion_map) {
        if (p.av == avformat)
            return p.format;
    }
    return AF_FORMAT_UNKNOWN;
}

void af_fill_silence(void *dst, size_t bytes, int format)
{
    memset(dst, af_fmt_is_unsigned(format) ? 0x80 : 0, bytes);
}

int af_format_conversion_score(int dst_format, int src_format)
{
    if (dst_format == AF_FORMAT_UNKNOWN || src_format == AF_FORMAT_UNKNOWN)
        return INT_MIN;
    if (dst_format == src_format)
        return 1024;
    if (!af_fmt_is_pcm(dst_format) || !af_fmt_is_pcm(src_format))
        return INT_MIN;
    int score = 1024;
    if (af_fmt_is_planar(dst_format) != af_fmt_is_planar(src_format))
        score -= 1;
    int dst = af_fmt_from_planar(dst_format), src = af_fmt_from_planar(src_format);
    if (af_fmt_is_float(dst) == af_fmt_is_float(src)) {
        int d = af_fmt_to_bytes(dst) - af_fmt_to_bytes(src);
        if (d > 0)
            score -= 8 * d;          // samples widened
        else if (d < 0)
            score -= 1024 * (-d + 1);  // precision lost
    } else if (af_fmt_is_float(dst)) {
        // Mantissa bytes of the destination against the source's width.
        int p = (dst == AF_FORMAT_FLOAT ? 3 : 6) - af_fmt_to_bytes(src);
        if (p >= 0)
            score -= 8 * p + 512;
        else
            score -= 1024 * (-p + 1) + 512;
    } else {
        score -= (8 - af_fmt_to_bytes(dst)) * 1048576 + 512;
    }
    return score;
}

void af_get_best_sample_formats(int src_format, int out_formats[AF_FORMAT_LIST_SIZE])
{
    struct entry {
        int format, score;
    };
    entry entries[AF_FORMAT_COUNT];
    int num = 0;
    for (int fmt = 1; fmt < AF_FORMAT_COUNT; fmt++) {
        int score = af_format_conversion_score(fmt, src_format);
        if (score > INT_MIN)
            entries[num++] = {fmt, score};
    }
    std::sort(entries, entries + num, [](const entry &a, const entry &b) { return a.score > b.score; });
    for (int n = 0; n < num; n++)
        out_formats[n] = entries[n].format;
    out_formats[num] = 0;
}

int af_select_best_samplerate(int samplerate, const int *list)
{
    if (!list || !list[0])
        return -1;
    int min_mult_rate = INT_MAX, max_rate = INT_MIN;
    for (int n = 0; list[n] > 0; n++) {
        if (list[n] == samplerate)
            return samplerate;
        if (samplerate > 0 && list[n] % samplerate == 0 && list[n] < min_mult_rate)
            min_mult_rate = list[n];
        max_rate = QV_MAX(max_rate, list[n]);
    }
    return min_mult_rate < INT_MAX ? min_mult_rate : max_rate;
}
