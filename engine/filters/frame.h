// The value that travels through filter pins and frame queues: a tagged
// pointer to a video image, an audio frame or a demuxed packet, or one of the
// two payload-less frames (empty, end of stream). A frame owns one reference
// to its payload.
#pragma once

#include <stdbool.h>

struct AVFrame;
struct AVRational;

enum qv_frame_type {
    QV_FRAME_NONE = 0,    // the empty frame
    QV_FRAME_VIDEO = 1,   // qv_image
    QV_FRAME_AUDIO = 2,   // qv_aframe
    QV_FRAME_PACKET = 3,  // demux_packet
    QV_FRAME_EOF = 4,     // end of stream
};

struct qv_frame {
    int type;
    void *data;
};

static const struct qv_frame QV_NO_FRAME = {QV_FRAME_NONE, nullptr};
static const struct qv_frame QV_EOF_FRAME = {QV_FRAME_EOF, nullptr};

static inline struct qv_frame qv_make_frame(int type, void *data)
{
    return qv_frame{type, data};
}

const char *qv_frame_type_str(int type);
bool qv_frame_is_data(struct qv_frame frame);
bool qv_frame_is_signaling(struct qv_frame frame);

// Frees the payload and leaves the frame empty; null is ignored.
void qv_frame_unref(struct qv_frame *frame);
// A new reference; the empty frame when the payload cannot be referenced.
// Payload-less frames are returned as they are.
struct qv_frame qv_frame_ref(struct qv_frame frame);

// QV_NOPTS_VALUE for types without a timestamp; setting one on them does nothing.
double qv_frame_get_pts(struct qv_frame frame);
void qv_frame_set_pts(struct qv_frame frame, double pts);
// Approximate payload memory in bytes (0 for packets and signals).
int qv_frame_approx_size(struct qv_frame frame);

// Conversion to and from libavutil frames; the pts is converted with the
// timebase (none, or one below 1/1, counts as microseconds).
struct AVFrame *qv_frame_to_av(struct qv_frame frame, struct AVRational *tb);
struct qv_frame qv_frame_from_av(int type, struct AVFrame *frame, struct AVRational *tb);
