// The engine's side of the FFmpeg libraries: codec descriptions, timestamps
// and packets in libavcodec's forms, thread counts, AVOption setting and the
// check that the libraries found at run time fit the ones built against.
#pragma once

#include <stdbool.h>
#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/rational.h>
}

#include "demux/stheader.h"

struct demux_packet;
struct qv_log;

// Media type of an engine stream type; -1 (AVMEDIA_TYPE_UNKNOWN) for others.
enum AVMediaType qv_to_av_stream_type(int type);
// Codec id by descriptor name, else by decoder name; AV_CODEC_ID_NONE.
enum AVCodecID qv_codec_to_av_codec_id(const char *codec);
// Descriptor name, else the name of the first decoder of the id; null.
const char *qv_codec_from_av_codec_id(int codec_id);
bool qv_codec_is_lossless(const char *codec);

// New parameters (free with avcodec_parameters_free); null on failure.
AVCodecParameters *qv_codec_params_to_av(struct qv_codec_params *c);
int qv_set_avctx_codec_headers(AVCodecContext *avctx, struct qv_codec_params *c);
// A time base no coarser than a millisecond that divides the native one.
AVRational qv_get_codec_timebase(struct qv_codec_params *c);

// Seconds to and from time-base units; QV_NOPTS_VALUE <-> AV_NOPTS_VALUE.
// A missing or invalid time base (tb null, num or den <= 0) is 1/1000000.
int64_t qv_pts_to_av(double pts, const AVRational *tb);
double qv_pts_from_av(int64_t pts, const AVRational *tb);

// Points dst at the packet's payload, borrowing its side data and buffer
// reference; mpkt null makes an empty (flush) packet.
void qv_set_av_packet(AVPacket *dst, struct demux_packet *mpkt, const AVRational *tb);
// Frees a packet filled by qv_set_av_packet without touching borrowed data.
void qv_free_av_packet(AVPacket **pkt);
// Publishes profile, codec and decoder names of an opened context.
void qv_codec_info_from_av(const AVCodecContext *avctx, struct qv_codec_params *c);

void qv_set_avcodec_threads(struct qv_log *l, AVCodecContext *avctx, int threads);
// Sets each pair of a key/value list (null-terminated) on the object;
// "@N" keys on a positional object name its N-th option. 0, or -1 when an
// option failed (the others are still applied).
int qv_set_avopts(struct qv_log *log, void *avobj, char **kv);
int qv_set_avopts_pos(struct qv_log *log, void *avobj, void *posargs, char **kv);
// An AVOption value as it may appear in a message: "<redacted>" for options
// that carry credentials (cookies, header lines, proxy logins, key files).
const char *qv_avopt_value_for_log(const char *key, const char *value);

// One FFmpeg library: its name, the version the engine was built against
// and its run-time version (packed major << 16 | minor << 8 | micro).
struct qv_av_library {
    const char *name;
    unsigned build;
    unsigned runtime;
};
// The engine's libraries with their compile-time and run-time versions.
int qv_av_libraries(struct qv_av_library out[8]);
// Prints the versions at the level; false (with an error logged) when a
// run-time library is incompatible: another major, or older than built.
bool check_library_versions(struct qv_log *log, int msgl);
bool qv_check_av_libraries(struct qv_log *log, int msgl, const struct qv_av_library *libs, int num);
