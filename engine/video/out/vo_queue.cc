// What the player calls to pace itself: the one-slot frame queue, the
// ready and still-displaying checks, pause, redraw and seek resets, and the
// timing queries.
#include <math.h>

#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"
#include "video/out/vo.h"
#include "video/out/vo_internal.h"

void vo_wakeup_locked(vo *v)
{
    pthread_cond_broadcast(&v->in->wakeup);
    vo_mark_wakeup_locked(v);
}

void vo_mark_wakeup_locked(vo *v)
{
    // Once the VO thread has run the request to end it, it leaves its loop
    // and uninitialises the driver without the lock: the wakeup that the
    // destroying thread makes after queueing that request may come after it.
    if (v->driver->wakeup && !v->in->terminate)
        v->driver->wakeup(v);
    v->in->wakeup_pending = true;
}

void vo_forget_frames_locked(vo *v)
{
    vo_internal *in = v->in;
    in->has_frame = false;
    in->frame_rendered = false;
    in->delayed_count = 0;
    in->drop_count = 0;
    ta_free(in->frame_queued);
    in->frame_queued = nullptr;
    in->last_frame_id += VO_MAX_REQ_FRAMES + 1;
    if (in->current_frame) {
        in->current_frame->num_vsyncs = 0;
        in->current_frame->display_synced = false;
    }
}

void vo_reset_vsync_timing_locked(vo *v)
{
    vo_internal *in = v->in;
    in->samples_since_drift = 0;
    in->vsync_base = 0;
    in->vsync_counting = false;
    in->successive_vsyncs = 0;
}

namespace {

struct lock_guard {
    pthread_mutex_t *m;
    explicit lock_guard(vo *v) : m(&v->in->lock) { pthread_mutex_lock(m); }
    ~lock_guard() { pthread_mutex_unlock(m); }
};

bool counted_by_vsync(vo_internal *in)
{
    return in->vsync_base != 0 && in->vsync_interval > 1 && in->current_frame && in->current_frame->display_synced;
}

int64_t frame_end(const vo_frame *f)
{
    return f ? f->pts + (int64_t)fmax(f->duration, 0) : 0;
}

bool still_displaying_locked(vo_internal *in)
{
    if (in->rendering || in->frame_queued)
        return in->has_frame;
    if (counted_by_vsync(in)) {
        int64_t end = (int64_t)(in->current_frame->num_vsyncs * in->vsync_interval + trunc(in->vsync_base));
        if (end >= 1)
            return in->has_frame && in->vsync_base < end;
    }
    int64_t end = frame_end(in->current_frame);
    return in->has_frame && end >= 0 && qv_time_ns() < end;
}

} // namespace

bool vo_is_ready_for_frame(vo *v, int64_t next_pts)
{
    lock_guard g(v);
    vo_internal *in = v->in;
    if (!v->config_ok || in->frame_queued)
        return false;
    bool ready = !in->current_frame || in->current_frame->num_vsyncs < 1;
    if (next_pts < 0 || !ready)
        return ready;
    int64_t target = next_pts - (in->flip_queue_offset + in->timing_offset);
    int64_t now = qv_time_ns();
    if (in->player_wakeup_time && target >= in->player_wakeup_time)
        return target <= now;
    in->player_wakeup_time = target;
    if (target > now) {
        vo_wakeup_locked(v);
        return false;
    }
    return true;
}

void vo_queue_frame(vo *v, vo_frame *frame)
{
    vo_internal *in = v->in;
    {
        lock_guard g(v);
        qv_assert(v->config_ok && !in->frame_queued && (!in->current_frame || in->current_frame->num_vsyncs < 1));
        in->has_frame = true;
        frame->frame_id = ++in->last_frame_id;
        in->frame_queued = frame;
        in->player_wakeup_time = frame->display_synced ? 0 : frame_end(frame);
        vo_mark_wakeup_locked(v);
    }
    // Once a frame each: signalled after the unlock, so that the VO thread
    // does not wake only to wait for the lock the player still holds.
    pthread_cond_broadcast(&in->wakeup);
}

void vo_wait_frame(vo *v)
{
    lock_guard g(v);
    while (v->in->frame_queued || v->in->rendering)
        pthread_cond_wait(&v->in->wakeup, &v->in->lock);
}

bool vo_still_displaying(vo *v)
{
    lock_guard g(v);
    return still_displaying_locked(v->in);
}

void vo_request_wakeup_on_done(vo *v)
{
    lock_guard g(v);
    if (still_displaying_locked(v->in))
        v->in->wake_when_done = true;
    else
        v->extra.wakeup_cb(v->extra.wakeup_ctx);
}

void vo_set_paused(vo *v, bool paused)
{
    lock_guard g(v);
    vo_internal *in = v->in;
    if (in->paused != paused) {
        in->paused = paused;
        if (paused && in->last_frame_dropped) {
            in->redraw_requested = true;
            v->extra.wakeup_cb(v->extra.wakeup_ctx);
        }
        vo_reset_vsync_timing_locked(v);
        vo_wakeup_locked(v);
    }
}

void vo_redraw(vo *v)
{
    lock_guard g(v);
    if (!v->in->redraw_requested) {
        v->in->redraw_requested = true;
        v->in->redraw_wanted = false;
        vo_wakeup_locked(v);
    }
}

bool vo_want_redraw(vo *v)
{
    lock_guard g(v);
    return v->in->redraw_wanted;
}

void vo_seek_reset(vo *v)
{
    lock_guard g(v);
    vo_forget_frames_locked(v);
    vo_reset_vsync_timing_locked(v);
    v->in->reset_pending = true;
    vo_wakeup_locked(v);
}

bool vo_has_frame(vo *v)
{
    return v->in->has_frame;
}

bool vo_is_visible(vo *v)
{
    lock_guard g(v);
    return v->in->frame_visible;
}

int64_t vo_get_drop_count(vo *v)
{
    lock_guard g(v);
    return v->in->drop_count;
}

void vo_increment_drop_count(vo *v, int64_t n)
{
    lock_guard g(v);
    v->in->drop_count += n;
}

int64_t vo_get_delayed_count(vo *v)
{
    lock_guard g(v);
    return v->in->delayed_count;
}

double vo_get_vsync_interval(vo *v)
{
    lock_guard g(v);
    return v->in->vsync_interval > 1 ? v->in->vsync_interval : -1;
}

double vo_get_estimated_vsync_interval(vo *v)
{
    lock_guard g(v);
    return v->in->estimated_vsync_interval;
}

double vo_get_estimated_vsync_jitter(vo *v)
{
    lock_guard g(v);
    return v->in->estimated_vsync_jitter;
}

double vo_get_display_fps(vo *v)
{
    lock_guard g(v);
    return v->in->display_fps;
}

double vo_get_delay(vo *v)
{
    lock_guard g(v);
    vo_internal *in = v->in;
    qv_assert(!in->frame_queued);
    if (!counted_by_vsync(in))
        return 0;
    int64_t end = (int64_t)((in->current_frame->num_vsyncs + in->rendering) * in->vsync_interval + trunc(in->vsync_base));
    return end ? (end - qv_time_ns()) / 1e9 : 0;
}

void vo_discard_timing_info(vo *v)
{
    lock_guard g(v);
    vo_reset_vsync_timing_locked(v);
}

void vo_set_queue_params(vo *v, int64_t offset_ns, int num_frames)
{
    lock_guard g(v);
    v->in->flip_queue_offset = offset_ns;
    v->in->requested_frames = num_frames < 1 ? 1 : num_frames > VO_MAX_REQ_FRAMES ? VO_MAX_REQ_FRAMES : num_frames;
}

int vo_get_num_req_frames(vo *v)
{
    lock_guard g(v);
    return v->in->requested_frames;
}

void vo_wakeup(vo *v)
{
    lock_guard g(v);
    vo_wakeup_locked(v);
}

void vo_wait_default(vo *v, int64_t until_ns)
{
    lock_guard g(v);
    if (v->in->wakeup_pending)
        return;
    if (until_ns - qv_time_ns() >= INT64_C(86400000000000001))
        pthread_cond_wait(&v->in->wakeup, &v->in->lock);
    else
        qv_cond_timedwait_until(&v->in->wakeup, &v->in->lock, until_ns);
}
