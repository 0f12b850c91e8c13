// What the encoding context's own files share: its private state and the
// steps the encoder calls on the context.
#pragma once

#include <stdint.h>

#include "common/av_common.h"
#include "common/encode.h"

// A stream the player declared; st is made when its encoder attaches.
struct mux_stream {
    int index;
    char *name;
    enum AVMediaType codec_type;
    AVStream *st;
    AVRational encoder_timebase;
};

struct encode_priv {
    bool failed;
    AVFormatContext *muxer;
    bool header_written;
    struct qv_tags *metadata;
    struct mux_stream **streams;
    int num_streams;
    double t0;  // when the header was written
    int64_t vbytes, abytes;
    int64_t frames;
    double audioseconds;
};

// The codec for the stream type: the forced one or the format's default;
// null (with the message) when there is none.
const AVCodec *encode_find_codec(struct encode_lavc_context *ctx, enum stream_type type, bool report);
// Attaches the encoder's stream and, when it was the last one, writes the
// header; false with the message when the stream was not declared or is
// attached already.
bool encode_attach_stream(struct encode_lavc_context *ctx, struct encoder_context *enc);
// Writes one encoded packet (encoder time base) interleaved.
void encode_write_packet(struct encoder_context *enc, AVPacket *pkt);
