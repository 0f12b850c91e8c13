// The output's buffer state: set-up and teardown, reading from the frame
// queue, the pull read of device callbacks, and the player's operations
// (start, pause, reset, drain, delay, control).
#include <string.h>

#include "audio/aframe.h"
#include "audio/format.h"
#include "audio/out/buffer_state.h"
#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "filters/async_queue.h"
#include "filters/filter.h"
#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

void init_errorcheck_mutex(pthread_mutex_t *m)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    qv_ptwrap_mutex_init(__FILE__, __LINE__, m, &attr);
    pthread_mutexattr_destroy(&attr);
}

bool is_push(ao *ao)
{
    return ao->driver->write;
}

void wakeup_push_thread(void *ctx)
{
    ao_wakeup((ao *)ctx);
}

int pending_left(buffer_state *p)
{
    return p->pending_size - p->pending_offset;
}

// The next audio frame of the output's format from the queue into pending;
// false when none is available now. End-of-file frames set eof.
bool take_next_frame(ao *ao, bool *eof)
{
    buffer_state *p = ao->buffer_state;
    while (true) {
        qv_frame frame = qv_pin_out_read(p->input->pins[0]);
        if (!frame.type)
            return false;
        if (frame.type == QV_FRAME_EOF) {
            *eof = true;
            continue;
        }
        qv_aframe *af = frame.type == QV_FRAME_AUDIO ? (qv_aframe *)frame.data : nullptr;
        // A frame in another layout than the output's would be copied wrongly.
        if (af && qv_aframe_get_format(af) == ao->format && qv_aframe_get_channels(af) == ao->channels.num) {
            p->pending = af;
            p->pending_data = qv_aframe_get_data_ro(af);
            p->pending_size = p->pending_data ? qv_aframe_get_size(af) : 0;
            p->pending_offset = 0;
            return true;
        }
        qv_frame_unref(&frame);
    }
}

// Copies samples from the start of what is left of pending and drops them.
// A read offset instead of moving the rest keeps the copy the only work.
void copy_pending(ao *ao, void **planes, int pos, int n)
{
    buffer_state *p = ao->buffer_state;
    uint8_t **src = p->pending_data;
    size_t stride = ao->sample_stride, from = (size_t)p->pending_offset * stride;
    for (int k = 0; k < ao->num_planes; k++)
        memcpy((uint8_t *)planes[k] + pos * stride, src[k] + from, n * stride);
    p->pending_offset += n;
}

// The gain, without a call for the usual unity gain.
void post_process(ao *ao, void **planes, int samples)
{
    if (samples > 0 && ao->gain.load(std::memory_order_relaxed) != 1.0f)
        ao_post_process_data(ao, planes, samples);
}

} // namespace

void retire_pending(buffer_state *p)
{
    if (!p->pending)
        return;
    if (p->num_spent < AO_SPENT_FRAMES)
        p->spent[p->num_spent++] = p->pending;
    else
        ta_free(p->pending);
    p->pending = nullptr;
    p->pending_data = nullptr;
    p->pending_size = p->pending_offset = 0;
}

void spent_frames::take(buffer_state *p)
{
    for (int n = 0; n < p->num_spent && num < AO_SPENT_FRAMES; n++)
        frames[num++] = p->spent[n];
    p->num_spent = 0;
}

void spent_frames::take_pulled(struct ao *ao)
{
    if (!is_push(ao))
        take(ao->buffer_state);
}

spent_frames::~spent_frames()
{
    for (int n = 0; n < num; n++)
        ta_free(frames[n]);
}

int read_buffer(struct ao *ao, void **planes, int samples, bool *eof, bool pad)
{
    buffer_state *p = ao->buffer_state;
    *eof = false;
    int pos = 0;
    while (p->playing && !p->paused && pos < samples) {
        if (!pending_left(p)) {
            retire_pending(p);
            if (!take_next_frame(ao, eof))
                break;
        }
        if (!planes)
            break;
        int n = QV_MIN(samples - pos, pending_left(p));
        copy_pending(ao, planes, pos, n);
        pos += n;
        *eof = false;
    }
    if (!planes) {
        if (!p->pending)
            return 0;
        // Making it writable may have given it new planes.
        uint8_t **data = p->pending_data = qv_aframe_get_data_rw(p->pending);
        if (data)
            ao_post_process_data(ao, (void **)data, qv_aframe_get_size(p->pending));
        return 1;
    }
    if (pad && pos < samples) {
        for (int k = 0; k < ao->num_planes; k++) {
            af_fill_silence((uint8_t *)planes[k] + (size_t)pos * ao->sample_stride,
                            (size_t)(samples - pos) * ao->sample_stride, ao->format);
        }
    }
    post_process(ao, planes, pos);
    return pos;
}

void init_buffer_pre(struct ao *ao)
{
    buffer_state *p = ta_xnew(ao, buffer_state);
    init_errorcheck_mutex(&p->lock);
    init_errorcheck_mutex(&p->thread_lock);
    qv_cond_init(&p->wakeup);
    qv_cond_init(&p->written);
    qv_cond_init(&p->thread_wakeup);
    ao->buffer_state = p;
}

bool init_buffer_post(struct ao *ao)
{
    buffer_state *p = ao->buffer_state;
    qv_assert(ao->driver->start);
    if (is_push(ao)) {
        qv_assert(ao->driver->reset);
        qv_assert(ao->driver->get_state);
    }
    p->queue = qv_async_queue_create();
    p->filter_root = qv_filter_create_root(ao->global);
    p->input = qv_async_queue_create_filter(p->filter_root, QV_PIN_OUT, p->queue);
    qv_async_queue_resume_reading(p->queue);
    qv_async_queue_set_config(p->queue, {.max_bytes = INT64_MAX,
                                         .sample_unit = AQUEUE_UNIT_SAMPLES,
                                         .max_samples = ao->queue_limit,
                                         .max_duration = 0});
    if (ao->global->stats)
        p->stats = stats_ctx_create(ao, ao->global, "ao");
    if (is_push(ao)) {
        qv_filter_graph_set_wakeup_cb(p->filter_root, wakeup_push_thread, ao);
        p->thread_running = true;
        if (pthread_create(&p->thread, nullptr, ao_push_thread, ao)) {
            p->thread_running = false;
            return false;
        }
    } else if (ao->play_silence) {
        ao->driver->start(ao);
        p->streaming = true;
    }
    if (ao->play_silence) {
        QV_WARN(ao->log, "The --audio-stream-silence option is set. This will break certain player behavior.\n");
    }
    return true;
}

struct qv_async_queue *ao_get_queue(struct ao *ao)
{
    return ao->buffer_state->queue;
}

void ao_wakeup(struct ao *ao)
{
    buffer_state *p = ao->buffer_state;
    pthread_mutex_lock(&p->thread_lock);
    p->wakeup_pending = true;
    pthread_cond_broadcast(&p->thread_wakeup);
    pthread_mutex_unlock(&p->thread_lock);
}

int ao_read_data(struct ao *ao, void **data, int samples, int64_t out_time_ns, bool *out_eof, bool pad_silence,
                 bool blocking)
{
    qv_assert(!ao->driver->write);
    buffer_state *p = ao->buffer_state;
    if (blocking)
        pthread_mutex_lock(&p->lock);
    else if (pthread_mutex_trylock(&p->lock))
        return 0;
    bool eof = false;
    int pos = read_buffer(ao, data, samples, &eof, pad_silence);
    if (out_eof)
        *out_eof = eof;
    if (pos > 0)
        p->end_time = out_time_ns;
    if (pos < samples && p->playing && !p->paused) {
        p->playing = false;
        ao->wakeup_cb(ao->wakeup_ctx);
        pthread_cond_broadcast(&p->wakeup);
    }
    pthread_mutex_unlock(&p->lock);
    return pos;
}

int ao_read_data_converted(struct ao *ao, struct ao_convert_fmt *fmt, void **data, int samples,
                           int64_t out_time_ns)
{
    if (!ao_need_conversion(fmt))
        return ao_read_data(ao, data, samples, out_time_ns, nullptr, true, true);
    qv_assert(ao->format == fmt->src_fmt);
    qv_assert(ao->channels.num == fmt->channels);
    buffer_state *p = ao->buffer_state;
    bool planar = af_fmt_is_planar(fmt->src_fmt);
    int planes = planar ? fmt->channels : 1;
    size_t plane_values = (size_t)samples * (planar ? 1 : fmt->channels);
    size_t src_size = plane_values * af_fmt_to_bytes(fmt->src_fmt);
    size_t needed = planes * src_size;
    if (!p->conversion_scratch || ta_get_size(p->conversion_scratch) < needed)
        p->conversion_scratch = (uint8_t *)ta_xrealloc_size(p, p->conversion_scratch, needed);
    void *ndata[QV_NUM_CHANNELS];
    for (int n = 0; n < planes; n++)
        ndata[n] = p->conversion_scratch + n * src_size;
    int res = ao_read_data(ao, ndata, samples, out_time_ns, nullptr, true, true);
    ao_convert_inplace(fmt, ndata, samples);
    for (int n = 0; n < planes; n++)
        memcpy(data[n], ndata[n], plane_values * fmt->dst_bits / 8);
    return res;
}

void ao_stop_streaming(struct ao *ao)
{
    buffer_state *p = ao->buffer_state;
    pthread_mutex_lock(&p->lock);
    p->streaming = false;
    pthread_mutex_unlock(&p->lock);
}

int ao_control(struct ao *ao, enum aocontrol request, void *value)
{
    if (!ao->driver->control)
        return CONTROL_UNKNOWN;
    buffer_state *p = ao->buffer_state;
    if (!is_push(ao))
        return ao->driver->control(ao, request, value);
    pthread_mutex_lock(&p->lock);
    int r = ao->driver->control(ao, request, value);
    pthread_mutex_unlock(&p->lock);
    return r;
}

double ao_get_delay(struct ao *ao)
{
    buffer_state *p = ao->buffer_state;
    spent_frames spent;
    pthread_mutex_lock(&p->lock);
    double driver_delay;
    if (is_push(ao)) {
        qv_pcm_state state;
        if (p->paused && p->playing && !ao->play_silence)
            state = p->pause_state;
        else
            ao->driver->get_state(ao, &state);
        driver_delay = state.delay;
    } else {
        driver_delay = QV_MAX(0.0, (p->end_time - qv_time_ns()) / 1e9);
    }
    int64_t queued = qv_async_queue_get_samples(p->queue) + pending_left(p);
    double res = driver_delay + queued / (double)ao->samplerate;
    spent.take_pulled(ao);
    pthread_mutex_unlock(&p->lock);
    return res;
}

void ao_start(struct ao *ao)
{
    buffer_state *p = ao->buffer_state;
    spent_frames spent;
    pthread_mutex_lock(&p->lock);
    spent.take_pulled(ao);
    p->playing = true;
    bool do_start = !is_push(ao) && !p->paused && !p->streaming;
    if (do_start)
        p->streaming = true;
    pthread_mutex_unlock(&p->lock);
    if (do_start)
        ao->driver->start(ao);
    ao_wakeup(ao);
}

bool ao_is_playing(struct ao *ao)
{
    buffer_state *p = ao->buffer_state;
    spent_frames spent;
    pthread_mutex_lock(&p->lock);
    bool playing = p->playing;
    spent.take_pulled(ao);
    pthread_mutex_unlock(&p->lock);
    return playing;
}

void ao_reset(struct ao *ao)
{
    buffer_state *p = ao->buffer_state;
    bool do_reset = false;
    spent_frames spent;
    pthread_mutex_lock(&p->lock);
    bool was_playing = p->playing;
    retire_pending(p);
    spent.take(p);
    if (!ao->play_silence && ao->driver->reset) {
        if (is_push(ao))
            ao->driver->reset(ao);
        else
            do_reset = true;
        p->streaming = false;
    }
    p->playing = false;
    p->resume_with_silence = false;
    p->device_paused = false;
    p->end_time = 0;
    pthread_mutex_unlock(&p->lock);
    // Dropping the queued frames frees them. Once playing is cleared neither
    // a device callback nor the push thread reads the queue, so this needs
    // only the queue's own lock, and they do not wait on lock meanwhile; the
    // queue's wakeup of the push thread also comes without lock held.
    qv_async_queue_reset(p->queue);
    pthread_mutex_lock(&p->lock);
    qv_filter_reset(p->filter_root);
    qv_async_queue_resume_reading(p->queue);
    pthread_mutex_unlock(&p->lock);
    if (do_reset)
        ao->driver->reset(ao);
    if (was_playing)
        ao_wakeup(ao);
}

void ao_drain(struct ao *ao)
{
    buffer_state *p = ao->buffer_state;
    pthread_mutex_lock(&p->lock);
    while (!p->paused && p->playing) {
        pthread_mutex_unlock(&p->lock);
        double delay = ao_get_delay(ao);
        pthread_mutex_lock(&p->lock);
        int64_t deadline = qv_time_ns_add(qv_time_ns(), QV_MAX(delay, 0.0) + 0.25);
        if (qv_cond_timedwait_until(&p->wakeup, &p->lock, deadline)) {
            QV_VERBOSE(ao->log, "drain timeout\n");
            break;
        }
        if (!p->playing && qv_async_queue_get_samples(p->queue)) {
            QV_WARN(ao->log, "underrun during draining\n");
            pthread_mutex_unlock(&p->lock);
            ao_start(ao);
            pthread_mutex_lock(&p->lock);
        }
    }
    pthread_mutex_unlock(&p->lock);
    ao_reset(ao);
}

void ao_wait_written(struct ao *ao)
{
    buffer_state *p = ao->buffer_state;
    if (!ao->untimed || !is_push(ao))
        return;
    // The push thread reads and writes each frame under lock.
    pthread_mutex_lock(&p->lock);
    while (p->playing && !p->paused && qv_async_queue_get_samples(p->queue) > 0)
        pthread_cond_wait(&p->written, &p->lock);
    pthread_mutex_unlock(&p->lock);
}

void ao_uninit(struct ao *ao)
{
    buffer_state *p = ao->buffer_state;
    if (p && p->thread_running) {
        pthread_mutex_lock(&p->thread_lock);
        p->quit = true;
        pthread_cond_broadcast(&p->thread_wakeup);
        pthread_mutex_unlock(&p->thread_lock);
        pthread_join(p->thread, nullptr);
        p->thread_running = false;
    }
    if (ao->driver_ready && ao->driver->uninit)
        ao->driver->uninit(ao);
    if (p) {
        ta_free(p->filter_root);
        ta_free(p->queue);
        ta_free(p->pending);
        for (int n = 0; n < p->num_spent; n++)
            ta_free(p->spent[n]);
        ta_free(p->write_buffer);
        pthread_cond_destroy(&p->wakeup);
        pthread_cond_destroy(&p->written);
        pthread_cond_destroy(&p->thread_wakeup);
        pthread_mutex_destroy(&p->lock);
        pthread_mutex_destroy(&p->thread_lock);
    }
    ta_free(ao);
}

namespace {

// What ao_set_paused has to do with a pull driver once the lock is released.
enum pull_action { PULL_NONE, PULL_HW_PAUSE, PULL_HW_RESUME, PULL_RESET, PULL_START };

pull_action pause_locked(ao *ao)
{
    buffer_state *p = ao->buffer_state;
    if (!p->streaming || ao->play_silence)
        return PULL_NONE;
    if (is_push(ao)) {
        if (!p->resume_with_silence) {
            p->pause_state = qv_pcm_state();
            ao->driver->get_state(ao, &p->pause_state);
        }
        if (ao->driver->set_pause && ao->driver->set_pause(ao, true)) {
            p->device_paused = true;
        } else {
            ao->driver->reset(ao);
            p->streaming = false;
            p->resume_with_silence = !ao->untimed;
        }
        return PULL_NONE;
    }
    if (!ao->driver->reset && !ao->driver->set_pause)
        return PULL_NONE;
    p->streaming = false;
    p->device_paused = ao->driver->set_pause;
    return p->device_paused ? PULL_HW_PAUSE : PULL_RESET;
}

pull_action resume_locked(ao *ao)
{
    buffer_state *p = ao->buffer_state;
    if (is_push(ao)) {
        if (p->device_paused)
            ao->driver->set_pause(ao, false);
        p->device_paused = false;
        return PULL_NONE;
    }
    bool was_off = !p->streaming;
    p->streaming = true;
    bool hw = p->device_paused;
    p->device_paused = false;
    if (!was_off)
        return PULL_NONE;
    return hw ? PULL_HW_RESUME : PULL_START;
}

void run_pull_action(ao *ao, pull_action action)
{
    buffer_state *p = ao->buffer_state;
    switch (action) {
    case PULL_HW_PAUSE:
        ao->driver->set_pause(ao, true);
        pthread_mutex_lock(&p->lock);
        p->paused_remaining = p->end_time - qv_time_ns();
        pthread_mutex_unlock(&p->lock);
        break;
    case PULL_HW_RESUME:
        pthread_mutex_lock(&p->lock);
        p->end_time = p->paused_remaining + qv_time_ns();
        pthread_mutex_unlock(&p->lock);
        ao->driver->set_pause(ao, false);
        break;
    case PULL_RESET: ao->driver->reset(ao); break;
    case PULL_START: ao->driver->start(ao); break;
    case PULL_NONE: break;
    }
}

} // namespace

void ao_set_paused(struct ao *ao, bool paused, bool eof)
{
    buffer_state *p = ao->buffer_state;
    if (paused && eof && ao_is_playing(ao))
        ao_drain(ao);
    bool wakeup = false;
    pull_action action = PULL_NONE;
    spent_frames spent;
    pthread_mutex_lock(&p->lock);
    spent.take_pulled(ao);
    if (paused && !p->paused && (p->playing || !is_push(ao))) {
        action = pause_locked(ao);
        wakeup = true;
    } else if (!paused && p->paused && p->playing) {
        action = resume_locked(ao);
        wakeup = true;
    }
    p->paused = paused;
    pthread_mutex_unlock(&p->lock);
    run_pull_action(ao, action);
    if (wakeup)
        ao_wakeup(ao);
}
