// The push thread "ao": asks a push driver for its free space, reads that
// much from the queue and writes it, then sleeps until woken or until a
// quarter of the device buffer has played.
#include "audio/aframe.h"
#include "audio/format.h"
#include "audio/out/buffer_state.h"
#include "common/msg.h"
#include "common/stats.h"
#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

void mark(buffer_state *p, const char *name)
{
    if (p->stats)
        stats_event(p->stats, name);
}

// End of data or underrun; the player is woken.
bool end_of_data(ao *ao, const qv_pcm_state &state)
{
    buffer_state *p = ao->buffer_state;
    QV_VERBOSE(ao->log, "audio end or underrun\n");
    if (ao->untimed || !state.playing || ao->play_silence) {
        p->streaming = state.playing && !ao->untimed;
        p->playing = false;
    }
    ao->wakeup_cb(ao->wakeup_ctx);
    pthread_cond_broadcast(&p->wakeup);
    pthread_cond_broadcast(&p->written);
    return true;
}

// The write buffer with room for space samples; null when it cannot be had.
qv_aframe *write_buffer_for(ao *ao, int space)
{
    buffer_state *p = ao->buffer_state;
    if (p->write_buffer && qv_aframe_get_size(p->write_buffer) >= space)
        return p->write_buffer;
    ta_free(p->write_buffer);
    p->write_buffer = qv_aframe_create();
    qv_aframe_set_format(p->write_buffer, ao->format);
    qv_aframe_set_chmap(p->write_buffer, &ao->channels);
    qv_aframe_set_rate(p->write_buffer, ao->samplerate);
    p->write_data = qv_aframe_alloc_data(p->write_buffer, space) ? qv_aframe_get_data_rw(p->write_buffer) : nullptr;
    if (!p->write_data) {
        QV_ERR(ao->log, "Failed to allocate buffer.\n");
        ta_free(p->write_buffer);
        p->write_buffer = nullptr;
    }
    return p->write_buffer;
}

// Fills planes for one write; the sample count to write, -1 on failure.
int fill_planes(ao *ao, int space, void ***planes, bool *eof)
{
    buffer_state *p = ao->buffer_state;
    if (ao->driver->write_whole_frames) {
        retire_pending(p);
        read_buffer(ao, nullptr, 1, eof, false);
        *planes = (void **)&p->pending;
        return p->pending ? 1 : 0;
    }
    qv_aframe *buf = write_buffer_for(ao, space);
    if (!buf)
        return -1;
    *planes = (void **)p->write_data;
    if (p->resume_with_silence) {
        p->resume_with_silence = false;
        for (int k = 0; k < ao->num_planes; k++)
            af_fill_silence((*planes)[k], (size_t)space * ao->sample_stride, ao->format);
        double n = p->pause_state.delay * ao->samplerate;
        int silence = n <= 0 ? 0 : n >= space ? space : (int)n;
        if (silence > 0)
            return silence;
    }
    int samples = read_buffer(ao, *planes, space, eof, true);
    if (p->paused || (ao->play_silence && !p->playing))
        samples = space;
    return samples;
}

// One step of moving data to the driver; true when another should follow at once.
bool play_step(ao *ao)
{
    buffer_state *p = ao->buffer_state;
    qv_pcm_state state;
    ao->driver->get_state(ao, &state);
    if (p->streaming && !state.playing && !ao->untimed)
        return end_of_data(ao, state);
    int space = state.free_samples;
    if (!space)
        return false;
    qv_assert(space >= 0);

    void **planes = nullptr;
    bool eof = false;
    int samples = fill_planes(ao, space, &planes, &eof);
    if (samples < 0)
        return false;
    // An untimed output that ran dry wrote everything queued (ao_wait_written).
    if (!samples && ao->untimed)
        pthread_cond_broadcast(&p->written);
    if (samples > 0) {
        mark(p, "start ao fill");
        if (!ao->driver->write(ao, planes, samples))
            QV_ERR(ao->log, "Error writing audio to device.\n");
        mark(p, "end ao fill");
        if (!p->streaming) {
            QV_VERBOSE(ao->log, "starting AO\n");
            ao->driver->start(ao);
            p->streaming = true;
            state.playing = true;
        }
    }
    QV_TRACE(ao->log, "in=%d space=%d(%d) pl=%d, eof=%d\n", samples, space, state.free_samples, p->playing, eof);
    if (eof)
        return end_of_data(ao, state);
    return samples > 0 && (samples < space || ao->untimed);
}

} // namespace

void *ao_push_thread(void *arg)
{
    ao *ao = (struct ao *)arg;
    buffer_state *p = ao->buffer_state;
    qv_thread_set_name("ao");
    // A quarter of the device buffer, in whole nanoseconds.
    int64_t timeout_ns = (int64_t)(ao->device_buffer_size * 0.25 / ao->samplerate * 1e9);
    while (true) {
        bool retry = false, timed = false;
        {
            spent_frames spent;
            pthread_mutex_lock(&p->lock);
            if ((p->playing && !p->paused) || ao->play_silence)
                retry = play_step(ao);
            timed = p->streaming && !retry && (!p->paused || ao->play_silence);
            if (p->num_spent >= AO_SPENT_BATCH || (!retry && !timed))
                spent.take(p);
            pthread_mutex_unlock(&p->lock);
        }

        pthread_mutex_lock(&p->thread_lock);
        if (p->quit) {
            pthread_mutex_unlock(&p->thread_lock);
            break;
        }
        if (!p->wakeup_pending && !retry) {
            mark(p, "start audio wait");
            if (timed)
                qv_cond_timedwait_until(&p->thread_wakeup, &p->thread_lock, qv_time_ns() + timeout_ns);
            else
                pthread_cond_wait(&p->thread_wakeup, &p->thread_lock);
            mark(p, "end audio wait");
        }
        p->wakeup_pending = false;
        pthread_mutex_unlock(&p->thread_lock);
    }
    return nullptr;
}
