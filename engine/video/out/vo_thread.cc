// The "vo" thread: takes queued frames, drops late ones, waits for the
// target time, draws and presents, repeats display-synced frames, honours
// redraw requests, and sleeps until woken when there is nothing to do.
#include <math.h>

#include "common/msg.h"
#include "common/stats.h"
#include "misc/dispatch.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "osdep/threads.h"
#include "osdep/timer.h"
#include "ta/ta.h"
#include "video/out/dr_helper.h"
#include "video/out/vo.h"
#include "video/out/vo_internal.h"

namespace {

void wake_player(vo *v)
{
    v->extra.wakeup_cb(v->extra.wakeup_ctx);
}

// Takes the frame to draw now (lock held); false when there is none. The
// frame it replaces goes to *replaced, for the caller to free once the lock
// is released: freeing an image can wait on the decoder's buffer pool, and
// the player must not wait for the VO lock meanwhile.
bool take_frame_locked(vo *v, vo_frame **replaced)
{
    vo_internal *in = v->in;
    if (in->frame_queued) {
        *replaced = in->current_frame;
        in->current_frame = in->frame_queued;
        in->frame_queued = nullptr;
        return true;
    }
    vo_frame *cur = in->current_frame;
    return !in->paused && cur && in->has_frame && cur->display_synced && cur->num_vsyncs >= 1;
}

// Waits with the lock held until the target time (or a live resize).
void wait_until_target_locked(vo *v, int64_t target)
{
    vo_internal *in = v->in;
    while (!(in->queued_events & VO_EVT_LIVE_RESIZING) && target > qv_time_ns())
        qv_cond_timedwait_until(&in->wakeup, &in->lock, target);
}

// Draws and presents the frame (called with the lock held, returns with it).
// The frame it replaced is freed while the lock is released.
void present_locked(vo *v, vo_frame *frame, int64_t target, bool last_vsync, vo_frame *replaced)
{
    vo_internal *in = v->in;
    in->rendering = true;
    in->frame_rendered = true;
    int64_t prev_drop_count = in->drop_count;
    bool wake = !in->frame_queued && (last_vsync || !frame->display_synced);
    pthread_mutex_unlock(&in->lock);
    if (wake)
        wake_player(v);
    ta_free(replaced);
    stats_time_start(in->stats, "video-draw");
    bool visible = v->driver->draw_frame(v, frame);
    stats_time_end(in->stats, "video-draw");
    pthread_mutex_lock(&in->lock);
    in->frame_visible = visible;
    wait_until_target_locked(v, target);
    pthread_mutex_unlock(&in->lock);
    stats_time_start(in->stats, "video-flip");
    v->driver->flip_page(v);
    vo_vsync_info info = {-1, 0, -1};
    if (v->driver->get_vsync)
        v->driver->get_vsync(v, &info);
    stats_time_end(in->stats, "video-flip");
    if (info.last_queue_display_time <= 0)
        info.last_queue_display_time = qv_time_ns();
    pthread_mutex_lock(&in->lock);
    in->last_frame_dropped = in->drop_count > prev_drop_count;
    in->rendering = false;
    int64_t previous = in->last_vsync_time;
    in->last_vsync_time = info.last_queue_display_time;
    if (in->vsync_counting) {
        if (in->successive_vsyncs++ < 10)
            in->vsync_base = (double)info.last_queue_display_time;
        else
            vo_update_vsync_timing_locked(v, info.last_queue_display_time, previous);
    } else {
        vo_reset_vsync_timing_locked(v);
    }
}

bool render_frame(vo *v)
{
    vo_internal *in = v->in;
    vo_update_display_fps(v);
    pthread_mutex_lock(&in->lock);
    vo_frame *replaced = nullptr;
    if (!take_frame_locked(v, &replaced)) {
        pthread_mutex_unlock(&in->lock);
        return false;
    }
    vo_frame *cur = in->current_frame;
    vo_frame *frame = vo_frame_ref(cur);
    qv_assert(frame);
    if (frame->display_synced) {
        frame->pts = 0;
        frame->duration = -1;
    }
    int64_t now = qv_time_ns();
    int64_t target = frame->display_synced ? 0 : frame->pts - in->flip_queue_offset;
    bool drop = !frame->display_synced && frame->duration >= 0 && frame->pts + frame->duration < now &&
                !(v->driver->caps & VO_CAPS_NEVER_DROP) && frame->can_drop &&
                now - in->last_vsync_time < INT64_C(100000000) && in->frame_rendered;
    cur->repeat = true;
    bool last_vsync = false;
    if (frame->display_synced) {
        if (cur->num_vsyncs >= 2) {
            cur->vsync_offset += cur->vsync_interval;
            cur->ideal_frame_vsync += cur->ideal_frame_vsync_duration;
        }
        if (cur->num_vsyncs < 1)
            drop = true;
        last_vsync = cur->num_vsyncs < 1;
        if (cur->num_vsyncs >= 1)
            last_vsync = --cur->num_vsyncs == 0;
    }
    in->last_frame_dropped = drop && !in->paused;
    drop = in->last_frame_dropped;
    bool use_vsync = frame->display_synced && !in->paused;
    if (use_vsync && !in->vsync_counting)
        in->last_vsync_time = now;
    in->vsync_counting = use_vsync;
    bool had_redraw_request = in->redraw_requested;
    if (drop) {
        in->drop_count++;
        wake_player(v);
    } else {
        present_locked(v, frame, target, last_vsync, replaced);
        replaced = nullptr;
    }
    vo_frame *released = nullptr;
    if (v->driver->caps & VO_CAPS_NO_RETAIN) {
        released = in->current_frame;
        in->current_frame = nullptr;
    }
    if (drop)
        stats_event(in->stats, "drop-vo");
    else if (had_redraw_request || !in->paused)
        in->redraw_requested = false;
    cur = in->current_frame;
    bool more = (cur && cur->num_vsyncs != 0 && cur->display_synced) ||
                (in->frame_queued && in->frame_queued->display_synced);
    pthread_cond_broadcast(&in->wakeup);
    pthread_mutex_unlock(&in->lock);
    ta_free(replaced);
    ta_free(released);
    if (!(v->driver->caps & VO_CAPS_KEEPS_FRAMES) || drop)
        ta_free(frame);
    return more;
}

void do_redraw(vo *v)
{
    vo_internal *in = v->in;
    pthread_mutex_lock(&in->lock);
    in->redraw_requested = false;
    if (v->driver->caps & (VO_CAPS_NO_RETAIN | VO_CAPS_UNTIMED)) {
        pthread_mutex_unlock(&in->lock);
        return;
    }
    bool full = in->last_frame_dropped;
    vo_frame *frame = vo_frame_ref(in->current_frame);
    if (frame)
        in->last_frame_dropped = false;
    else
        frame = ta_xnew(nullptr, vo_frame);
    frame->redraw = !full;
    frame->repeat = false;
    frame->still = true;
    frame->pts = 0;
    frame->duration = -1;
    pthread_mutex_unlock(&in->lock);
    v->driver->draw_frame(v, frame);
    v->driver->flip_page(v);
    if (!(v->driver->caps & VO_CAPS_KEEPS_FRAMES))
        ta_free(frame);
}

void wait_vo(vo *v, int64_t until)
{
    if (v->driver->wait_events)
        v->driver->wait_events(v, until);
    else
        vo_wait_default(v, until);
    pthread_mutex_lock(&v->in->lock);
    v->in->wakeup_pending = false;
    pthread_mutex_unlock(&v->in->lock);
}

// What the loop reads of the shared state once per round.
struct round_state {
    bool redraw, reset, paused, notify_on_done;
    int64_t done_time;
};

round_state read_round_locked(vo *v, bool working, int64_t now, int64_t *wait_until)
{
    vo_internal *in = v->in;
    round_state r = {};
    if (in->player_wakeup_time) {
        if (in->player_wakeup_time > now) {
            *wait_until = QV_MIN(*wait_until, in->player_wakeup_time);
        } else {
            in->player_wakeup_time = 0;
            wake_player(v);
        }
    }
    if (v->want_redraw && !in->redraw_wanted) {
        in->redraw_wanted = true;
        wake_player(v);
    }
    if (!working && !in->rendering && !in->frame_queued && in->wake_when_done) {
        vo_frame *cur = in->current_frame;
        r.done_time = cur ? QV_MAX(0, cur->pts + (int64_t)fmax(cur->duration, 0)) : 0;
        in->wake_when_done = false;
        r.notify_on_done = true;
    }
    v->want_redraw = false;
    r.redraw = in->redraw_requested;
    r.reset = in->reset_pending;
    in->reset_pending = false;
    r.paused = in->paused;
    return r;
}

void send_state_changes(vo *v, const round_state &r)
{
    if (r.reset)
        v->driver->control(v, VO_CTRL_RESET, nullptr);
    if (r.paused != v->in->driver_paused) {
        v->driver->control(v, r.paused ? VO_CTRL_PAUSE : VO_CTRL_RESUME, nullptr);
        v->in->driver_paused = r.paused;
    }
}

// A redraw, or a wait until one is allowed; true when it took the round.
bool handle_redraw(vo *v, int64_t now)
{
    vo_internal *in = v->in;
    pthread_mutex_lock(&in->lock);
    int64_t min_wait = (int64_t)(1e9 / fmax(in->display_fps, 10) / 1.1);
    pthread_mutex_unlock(&in->lock);
    if (v->previous_redraw_time + min_wait > now) {
        pthread_mutex_lock(&in->lock);
        in->redraw_requested = true;
        pthread_mutex_unlock(&in->lock);
        wait_vo(v, now + min_wait);
        return true;
    }
    v->driver->control(v, VO_CTRL_PRE_REDRAW, nullptr);
    if (v->config_ok)
        do_redraw(v);
    v->previous_redraw_time = now;
    return true;
}

void run_loop_round(vo *v)
{
    vo_internal *in = v->in;
    stats_event(in->stats, "iterations");
    v->driver->control(v, VO_CTRL_CHECK_EVENTS, nullptr);
    bool working = render_frame(v);
    int64_t now = qv_time_ns();
    int64_t wait_until = now + (working ? 0 : INT64_C(1000000000000));
    pthread_mutex_lock(&in->lock);
    round_state r = read_round_locked(v, working, now, &wait_until);
    pthread_mutex_unlock(&in->lock);
    send_state_changes(v, r);
    if (wait_until > now && r.redraw && handle_redraw(v, now))
        return;
    if (v->want_redraw)
        wait_until = 0;
    if (wait_until <= now)
        return;
    if (r.notify_on_done) {
        if (wait_until < r.done_time) {
            wake_player(v);
        } else {
            wait_vo(v, r.done_time);
            pthread_mutex_lock(&in->lock);
            in->wakeup_pending = true;
            pthread_mutex_unlock(&in->lock);
            wake_player(v);
        }
    }
    wait_vo(v, wait_until);
}

void thread_exit(vo *v)
{
    vo_internal *in = v->in;
    m_config_cache_set_dispatch_change_cb(v->opts_cache, in->dispatch, nullptr, nullptr);
    pthread_mutex_lock(&in->lock);
    vo_forget_frames_locked(v);
    ta_free(in->current_frame);
    in->current_frame = nullptr;
    pthread_mutex_unlock(&in->lock);
    v->driver->uninit(v);
    ta_free(in->dr_helper);
    in->dr_helper = nullptr;
}

qv_image *driver_get_image(void *ctx, int imgfmt, int w, int h, int stride_align, int flags)
{
    vo *v = (vo *)ctx;
    return v->driver->get_image(v, imgfmt, w, h, stride_align, flags);
}

} // namespace

void *vo_thread(void *p)
{
    vo *v = (vo *)p;
    vo_internal *in = v->in;
    qv_thread_set_name("vo");
    if (v->driver->get_image) {
        in->dr_helper = dr_helper_create(in->dispatch, driver_get_image, v);
        dr_helper_acquire_thread(in->dr_helper);
    }
    m_config_cache_set_dispatch_change_cb(v->opts_cache, in->dispatch, vo_update_opts, v);
    if (v->driver->preinit(v) < 0) {
        m_config_cache_set_dispatch_change_cb(v->opts_cache, in->dispatch, nullptr, nullptr);
        ta_free(in->dr_helper);
        in->dr_helper = nullptr;
        qv_rendezvous(v, -1);
        return nullptr;
    }
    qv_rendezvous(v, 0);
    pthread_mutex_lock(&in->lock);
    in->timing_offset = (int64_t)(v->opts->timing_offset * 1e9);
    pthread_mutex_unlock(&in->lock);
    vo_update_display_fps(v);
    vo_event(v, VO_EVT_WIN_STATE);
    qv_dispatch_queue_process(in->dispatch, 0);
    for (;;) {
        pthread_mutex_lock(&in->lock);
        bool terminate = in->terminate;
        pthread_mutex_unlock(&in->lock);
        if (terminate)
            break;
        run_loop_round(v);
        qv_dispatch_queue_process(in->dispatch, 0);
    }
    thread_exit(v);
    return nullptr;
}
