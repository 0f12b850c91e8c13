// Encoding mode: with "--o" set, the "lavc" audio and video outputs encode
// the played frames with libavcodec and hand their packets to one shared
// muxer. The encoding context owns the output file, the muxer, the declared
// streams, the statistics and the failure state; each output owns one
// encoder_context for its stream.
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "demux/stheader.h"

struct qov_global;
struct qv_log;
struct qv_tags;
struct m_sub_options;

struct encode_opts {
    char *file;
    char *format;
    char **fopts;
    char *vcodec;
    char **vopts;
    char *acodec;
    char **aopts;
    bool rawts;
    bool copy_metadata;
    char **set_metadata;
    char **remove_metadata;
};

extern const struct m_sub_options encode_config;

struct encode_priv;

struct encode_lavc_context {
    struct qov_global *global;
    struct encode_opts *options;
    struct qv_log *log;
    const AVOutputFormat *oformat;
    const char *filename;
    // Guards everything below and the private state.
    pthread_mutex_t lock;
    // Added to the input timestamps of both outputs; no timestamp until an
    // output sets it from its first frame.
    double discontinuity_pts_offset;
    // The lowest input pts (offset applied) the next frame may have.
    double next_in_pts;
    struct encode_priv *priv;
};

struct encoder_context {
    struct qov_global *global;
    struct encode_opts *options;
    struct qv_log *log;
    const AVOutputFormat *oformat;
    enum AVMediaType type;
    enum stream_type stream_type;
    struct encode_lavc_context *encode_lavc_ctx;
    const AVCodec *codec;
    AVCodecContext *encoder;
    AVCodecParameters *info;
    AVStream *mux_stream;  // set once the stream is attached to the muxer
    FILE *twopass_bytebuffer;
    AVPacket *pkt;
};

// Context life; free returns false when encoding failed at any point.
struct encode_lavc_context *encode_lavc_init(struct qov_global *global);
bool encode_lavc_free(struct encode_lavc_context *ctx);
void encode_lavc_discontinuity(struct encode_lavc_context *ctx);
void encode_lavc_set_metadata(struct encode_lavc_context *ctx, struct qv_tags *metadata);
void encode_lavc_expect_stream(struct encode_lavc_context *ctx, enum stream_type type);
bool encode_lavc_stream_type_ok(struct encode_lavc_context *ctx, enum stream_type type);
bool encode_lavc_didfail(struct encode_lavc_context *ctx);
// An output's input pts in the output's time line: joined across
// discontinuities (a jump of more than 30 s resets the offset, with a
// warning on log) unless "orawts" is set. The next input may not start
// before the result + advance.
double encode_lavc_join_pts(struct encode_lavc_context *ctx, struct qv_log *log, double pts, double advance);
int encode_lavc_getstatus(struct encode_lavc_context *ctx, char *buf, int bufsize, float relative_position);
// Prints the lists asked for with the value "help"; true when it printed any.
bool encode_lavc_showhelp(struct qv_log *log, struct encode_opts *options);
// Sends terminal messages to standard error when the output is standard output.
void encoder_update_log(struct qov_global *global);

// Encoders (the outputs').
struct encoder_context *encoder_context_alloc(struct encode_lavc_context *ctx, enum stream_type type,
                                              struct qv_log *log);
bool encoder_init_codec_and_muxer(struct encoder_context *p);
bool encoder_encode(struct encoder_context *p, AVFrame *frame);
AVRational encoder_get_mux_timebase_unlocked(struct encoder_context *p);
