// The decoder wrapper's values that other threads set and read: frame drops,
// flags, counters under values_lock; play direction, start time and image
// parameters with the decoder thread held off.
#include <pthread.h>

#include "filters/f_decoder_wrapper_state.h"
#include "osdep/threads.h"

using namespace dec_wrapper;

namespace {

// A value of the state read under values_lock.
template <typename T>
T read_value(qv_decoder_wrapper *d, T decoder_wrapper_state::*field)
{
    decoder_wrapper_state *p = state_of(d);
    qv_ptcheck(pthread_mutex_lock(&p->values_lock));
    T res = p->*field;
    qv_ptcheck(pthread_mutex_unlock(&p->values_lock));
    return res;
}

}  // namespace

#define VALUE_ACCESSOR(set, type, field)                        \
    void set(qv_decoder_wrapper *d, type v)                          \
    {                                                                \
        decoder_wrapper_state *p = state_of(d);                      \
        qv_ptcheck(pthread_mutex_lock(&p->values_lock));                              \
        p->field = v;                                                \
        qv_ptcheck(pthread_mutex_unlock(&p->values_lock));                            \
    }

VALUE_ACCESSOR(qv_decoder_wrapper_set_frame_drops, int, frame_drops)
VALUE_ACCESSOR(qv_decoder_wrapper_set_spdif_flag, bool, spdif_flag)
VALUE_ACCESSOR(qv_decoder_wrapper_set_coverart_flag, bool, coverart_flag)

int qv_decoder_wrapper_get_frames_dropped(qv_decoder_wrapper *d)
{
    return read_value(d, &decoder_wrapper_state::frames_dropped);
}

bool qv_decoder_wrapper_get_pts_reset(qv_decoder_wrapper *d)
{
    return read_value(d, &decoder_wrapper_state::pts_reset);
}

double qv_decoder_wrapper_get_container_fps(qv_decoder_wrapper *d)
{
    decoder_wrapper_state *p = state_of(d);
    thread_lock(p);
    double res = p->container_fps;
    thread_unlock(p);
    return res;
}

void qv_decoder_wrapper_set_play_dir(qv_decoder_wrapper *d, int dir)
{
    decoder_wrapper_state *p = state_of(d);
    thread_lock(p);
    p->play_dir = dir;
    thread_unlock(p);
}

void qv_decoder_wrapper_reset_params(qv_decoder_wrapper *d)
{
    decoder_wrapper_state *p = state_of(d);
    thread_lock(p);
    p->params_source = {};
    thread_unlock(p);
}

void qv_decoder_wrapper_get_video_dec_params(qv_decoder_wrapper *d, qv_image_params *m)
{
    decoder_wrapper_state *p = state_of(d);
    thread_lock(p);
    *m = p->video_dec_params;
    thread_unlock(p);
}

void qv_decoder_wrapper_set_start_pts(qv_decoder_wrapper *d, double pts)
{
    decoder_wrapper_state *p = state_of(d);
    thread_lock(p);
    p->start_pts = pts;
    thread_unlock(p);
}
