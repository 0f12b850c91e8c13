// The core loop: the single sleep point, idle iterations, tick events and
// input processing.
#include <math.h>

#include "common/stats.h"
#include "input/input.h"
#include "misc/dispatch.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "player/client.h"
#include "player/clipboard.h"
#include "player/command.h"
#include "player/core.h"
#include "player/option_effects.h"
#include "player/osd_feedback.h"
#include "player/play.h"

void qv_wakeup_core(QVContext *qvctx)
{
    qv_dispatch_interrupt(qvctx->dispatch);
}

void qv_wakeup_core_cb(void *ctx)
{
    qv_wakeup_core((QVContext *)ctx);
}

void qv_core_lock(QVContext *qvctx)
{
    qv_dispatch_lock(qvctx->dispatch);
}

void qv_core_unlock(QVContext *qvctx)
{
    qv_dispatch_unlock(qvctx->dispatch);
}

void qv_set_timeout(QVContext *qvctx, double sleep_time)
{
    if (qvctx->sleep_time > sleep_time) {
        qvctx->sleep_time = sleep_time;
        qv_dispatch_adjust_timeout(qvctx->dispatch, qv_time_ns_add(qv_time_ns(), sleep_time));
    }
}

void qv_wait_events(QVContext *qvctx)
{
    qv_run_queued_option_callbacks(qvctx);
    update_osd_msg(qvctx);
    qv_client_send_property_changes(qvctx);
    stats_event(qvctx->stats, "iterations");
    bool sleeping = qvctx->sleep_time > 0;
    if (sleeping)
        stats_time_start(qvctx->stats, "sleep");
    qv_dispatch_queue_process(qvctx->dispatch, qvctx->sleep_time);
    if (sleeping)
        stats_time_end(qvctx->stats, "sleep");
    qvctx->sleep_time = INFINITY;
}

bool get_internal_paused(QVContext *qvctx)
{
    return qvctx->opts->pause || qvctx->paused_for_cache;
}

// At most one tick per iteration, and only after 0.05 s; no wakeup is
// planned for the next one.
void handle_tick(QVContext *qvctx)
{
    bool video_running = qvctx->video_status == QV_STATUS_PLAYING || qvctx->video_status == QV_STATUS_DRAINING;
    double now = qv_time_sec();
    if ((!video_running || qvctx->paused) && now - qvctx->last_idle_tick > 0.05) {
        qvctx->last_idle_tick = now;
        qv_notify(qvctx, QOV_EVENT_TICK, nullptr);
    }
}

// Observers of "clipboard" hear of changes that others made to it.
void handle_clipboard_updates(QVContext *qvctx)
{
    if (qv_clipboard_data_changed(qvctx->clipboard))
        qv_notify_property(qvctx, "clipboard");
}

void qv_idle_input(QVContext *qvctx)
{
    bool notify = false;
    while (qv_cmd *cmd = qv_input_read_cmd(qvctx->input)) {
        notify |= cmd->key_state & QV_CMD_KEY_NOTIFY_EVENT;
        run_command(qvctx, cmd, nullptr, nullptr, nullptr);
    }
    if (notify)
        qv_notify(qvctx, PLAYER_EVENT_INPUT_PROCESSED, nullptr);
    // A key held down repeats without any other wakeup.
    qv_set_timeout(qvctx, qv_input_get_delay(qvctx->input));
}

void qv_idle(QVContext *qvctx)
{
    handle_tick(qvctx);
    handle_clipboard_updates(qvctx);
    qv_wait_events(qvctx);
    qv_idle_input(qvctx);
    qv_run_queued_option_callbacks(qvctx);
    handle_command_updates(qvctx);
    handle_update_cache(qvctx);
    handle_cursor_autohide(qvctx);
    handle_vo_events(qvctx);
    update_osd_msg(qvctx);
    handle_osd_redraw(qvctx);
}

static bool idle_wanted(QVContext *qvctx)
{
    return qvctx->opts->player_idle_mode && qvctx->stop_play == STOP_REASON_PLAYBACK;
}

void qv_idle_loop(QVContext *qvctx)
{
    if (!idle_wanted(qvctx))
        return;
    uninit_audio_out(qvctx);
    handle_force_window(qvctx, true);
    qv_wakeup_core(qvctx);
    qv_notify(qvctx, QOV_EVENT_IDLE, nullptr);
    while (idle_wanted(qvctx))
        qv_idle(qvctx);
}
