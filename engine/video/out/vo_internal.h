// The state the video output shares between its thread and the player; all
// fields after dr_helper are guarded by lock.
#pragma once

#include <pthread.h>

#include "video/out/vo.h"

struct qv_dispatch_queue;
struct stats_ctx;
struct dr_helper;

#define VO_MAX_VSYNC_SAMPLES 1000

struct vo_internal {
    pthread_t thread;
    struct qv_dispatch_queue *dispatch;
    struct dr_helper *dr_helper;

    pthread_mutex_t lock;
    pthread_cond_t wakeup;

    bool wakeup_pending;
    bool terminate;
    bool has_frame;
    bool frame_rendered;
    bool redraw_requested;
    bool redraw_wanted;
    bool reset_pending;
    bool paused;
    bool frame_visible;
    bool wake_when_done;
    int queued_events;
    int internal_events;

    double nominal_vsync_interval;
    double vsync_interval;
    int64_t *vsync_samples;
    int num_vsync_samples;
    int64_t total_vsync_samples;
    int64_t last_vsync_time;
    double vsync_base;
    int samples_since_drift;
    double estimated_vsync_interval;
    double estimated_vsync_jitter;
    bool vsync_counting;
    int64_t successive_vsyncs;

    int64_t flip_queue_offset;
    int64_t timing_offset;
    int64_t delayed_count;
    int64_t drop_count;
    bool last_frame_dropped;
    struct vo_frame *current_frame;
    int64_t player_wakeup_time;
    bool rendering;
    struct vo_frame *frame_queued;
    int requested_frames;
    int64_t last_frame_id;
    double display_fps;
    double reported_display_fps;
    struct stats_ctx *stats;

    // VO thread only: the pause state last sent to the driver.
    bool driver_paused;
};

// Wakes the VO thread (lock held).
void vo_wakeup_locked(struct vo *vo);
// The same without the broadcast, for a caller that signals `wakeup` itself
// once it released the lock.
void vo_mark_wakeup_locked(struct vo *vo);
// Forgets queued frames; the current one stays for redraws (lock held).
void vo_forget_frames_locked(struct vo *vo);
void vo_reset_vsync_timing_locked(struct vo *vo);
// Re-reads the display rate (VO thread).
void vo_update_display_fps(struct vo *vo);
// Takes a display-synced presentation's time into the vsync estimate (lock held).
void vo_update_vsync_timing_locked(struct vo *vo, int64_t display_time, int64_t previous);
// The thread's entry.
void *vo_thread(void *p);
// Option refresh on the VO thread.
void vo_update_opts(void *p);
