// Frames: one row of operations per frame type, so that the graph can
// reference, free, time-stamp, size and convert frames without knowing what
// they carry.
#include "filters/frame.h"

#include <math.h>
#include <stdint.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "audio/aframe.h"
#include "common/av_common.h"
#include "common/common.h"
#include "demux/packet.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/image.h"

namespace {

struct frame_handler {
    const char *name = {};
    bool is_data = {};
    bool is_signaling = {};
    void *(*ref)(void *data) = {};
    double (*get_pts)(void *data) = {};
    void (*set_pts)(void *data, double pts) = {};
    int (*approx_size)(void *data) = {};
    AVFrame *(*new_av_ref)(void *data) = {};
    void *(*from_av_ref)(AVFrame *frame) = {};
    void (*free)(void *data) = {};
};

void *video_ref(void *data) { return qv_image_new_ref((qv_image *)data); }
double video_get_pts(void *data) { return ((qv_image *)data)->pts; }
void video_set_pts(void *data, double pts) { ((qv_image *)data)->pts = pts; }
int video_approx_size(void *data) { return (int)qv_image_approx_byte_size((qv_image *)data); }
AVFrame *video_new_av_ref(void *data) { return qv_image_to_av_frame((qv_image *)data); }
void *video_from_av_ref(AVFrame *frame) { return qv_image_from_av_frame(frame); }

void *audio_ref(void *data) { return qv_aframe_new_ref((qv_aframe *)data); }
double audio_get_pts(void *data) { return qv_aframe_get_pts((qv_aframe *)data); }
void audio_set_pts(void *data, double pts) { qv_aframe_set_pts((qv_aframe *)data, pts); }
int audio_approx_size(void *data) { return qv_aframe_approx_byte_size((qv_aframe *)data); }
AVFrame *audio_new_av_ref(void *data) { return qv_aframe_to_avframe((qv_aframe *)data); }
void *audio_from_av_ref(AVFrame *frame) { return qv_aframe_from_avframe(frame); }

void *packet_ref(void *data) { return demux_copy_packet(nullptr, (demux_packet *)data); }

// One row per frame type, in the order of their values.
const frame_handler frame_handlers[] = {
    {.name = "none"},
    {.name = "video", .is_data = true, .ref = video_ref, .get_pts = video_get_pts,
        .set_pts = video_set_pts, .approx_size = video_approx_size,
        .new_av_ref = video_new_av_ref, .from_av_ref = video_from_av_ref, .free = ta_free},
    {.name = "audio", .is_data = true, .ref = audio_ref, .get_pts = audio_get_pts,
        .set_pts = audio_set_pts, .approx_size = audio_approx_size,
        .new_av_ref = audio_new_av_ref, .from_av_ref = audio_from_av_ref, .free = ta_free},
    {.name = "packet", .is_data = true, .ref = packet_ref, .free = ta_free},
    {.name = "eof", .is_signaling = true},
};

const frame_handler &handler(int type)
{
    qv_assert(type >= 0 && type < (int)QV_ARRAY_SIZE(frame_handlers));
    return frame_handlers[type];
}

}  // namespace

const char *qv_frame_type_str(int type)
{
    return handler(type).name;
}

bool qv_frame_is_data(qv_frame frame)
{
    return handler(frame.type).is_data;
}

bool qv_frame_is_signaling(qv_frame frame)
{
    return handler(frame.type).is_signaling;
}

void qv_frame_unref(qv_frame *frame)
{
    if (!frame)
        return;
    const frame_handler &h = handler(frame->type);
    if (h.free)
        h.free(frame->data);
    *frame = QV_NO_FRAME;
}

qv_frame qv_frame_ref(qv_frame frame)
{
    const frame_handler &h = handler(frame.type);
    if (!h.ref)
        return frame;
    qv_assert(frame.data);
    void *data = h.ref(frame.data);
    return data ? qv_make_frame(frame.type, data) : QV_NO_FRAME;
}

double qv_frame_get_pts(qv_frame frame)
{
    const frame_handler &h = handler(frame.type);
    return h.get_pts ? h.get_pts(frame.data) : QV_NOPTS_VALUE;
}

void qv_frame_set_pts(qv_frame frame, double pts)
{
    const frame_handler &h = handler(frame.type);
    if (h.get_pts)
        h.set_pts(frame.data, pts);
}

int qv_frame_approx_size(qv_frame frame)
{
    const frame_handler &h = handler(frame.type);
    return h.approx_size ? h.approx_size(frame.data) : 0;
}

AVFrame *qv_frame_to_av(qv_frame frame, AVRational *tb)
{
    const frame_handler &h = handler(frame.type);
    if (!h.new_av_ref)
        return nullptr;
    AVFrame *res = h.new_av_ref(frame.data);
    if (!res)
        return nullptr;
    res->pts = qv_pts_to_av(qv_frame_get_pts(frame), tb);
    return res;
}

qv_frame qv_frame_from_av(int type, AVFrame *frame, AVRational *tb)
{
    const frame_handler &h = handler(type);
    if (!h.from_av_ref)
        return QV_NO_FRAME;
    void *data = h.from_av_ref(frame);
    if (!data)
        return QV_NO_FRAME;
    qv_frame res = qv_make_frame(type, data);
    if (h.get_pts)
        qv_frame_set_pts(res, qv_pts_from_av(frame->pts, tb));
    return res;
}
