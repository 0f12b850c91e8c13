// The core loop's care of the window: the cursor auto-hide after mouse
// activity, the screensaver request, the OSD redraw while no new frame comes,
// and the player events raised for what the video output reports.
#include "input/input.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "player/command.h"
#include "player/core.h"
#include "player/play.h"
#include "sub/osd.h"
#include "video/out/vo.h"

void update_screensaver_state(QVContext *qvctx)
{
    if (!qvctx->video_out)
        return;
    int mode = qvctx->opts->stop_screensaver; // 0 no, 1 yes, 2 always
    bool awake = mode == 2 || (mode == 1 && qvctx->playback_active);
    vo_control_async(qvctx->video_out, awake ? VO_CTRL_KILL_SCREENSAVER : VO_CTRL_RESTORE_SCREENSAVER, nullptr);
}

void handle_cursor_autohide(QVContext *qvctx)
{
    vo *video_out = qvctx->video_out;
    if (!video_out)
        return;
    QVOpts *opts = qvctx->opts;
    bool visible = qvctx->mouse_cursor_visible;
    double now = qv_time_sec();
    unsigned int events = qv_input_get_mouse_event_counter(qvctx->input);
    if (events != qvctx->mouse_event_ts) {
        qvctx->mouse_event_ts = events;
        qvctx->mouse_timer = now + opts->cursor_autohide_delay / 1000.0;
        visible = true;
    }
    if (now >= qvctx->mouse_timer)
        visible = false;
    else
        qv_set_timeout(qvctx, qvctx->mouse_timer - now);
    if (opts->cursor_autohide_delay == -1)
        visible = true;
    if (opts->cursor_autohide_delay == -2)
        visible = false;
    if (opts->cursor_autohide_fs && !opts->vo->fullscreen)
        visible = true;
    if (visible != qvctx->mouse_cursor_visible) {
        bool flag = visible;
        vo_control(video_out, VO_CTRL_SET_CURSOR_VISIBILITY, &flag);
    }
    qvctx->mouse_cursor_visible = visible;
}

void handle_vo_events(QVContext *qvctx)
{
    if (!qvctx->video_out)
        return;
    int events = vo_query_and_reset_events(qvctx->video_out, VO_EVENTS_USER);
    static const struct {
        int bit, event;
    } map[] = {{VO_EVT_RESIZE, PLAYER_EVENT_WIN_RESIZE},
               {VO_EVT_WIN_STATE, PLAYER_EVENT_WIN_STATE},
               {VO_EVT_DPI, PLAYER_EVENT_DPI_CHANGE},
               {VO_EVT_FOCUS, PLAYER_EVENT_FOCUS},
               {VO_EVT_AMBIENT_LIGHTING_CHANGED, PLAYER_EVENT_AMBIENT_LIGHT}};
    for (const auto &m : map) {
        if (events & m.bit)
            qv_notify(qvctx, m.event, nullptr);
    }
}

// Redraws the shown frame when the OSD changed or the output asks for it,
// so that OSD messages show while paused or between far-apart frames.
void handle_osd_redraw(QVContext *qvctx)
{
    vo *video_out = qvctx->video_out;
    if (!video_out || !video_out->config_ok)
        return;
    if (qvctx->playing && qvctx->stop_play)
        return;
    // Playing, the next frame draws the OSD anyway.
    if (!qvctx->paused && qvctx->sleep_time < 0.1 && qvctx->video_status == QV_STATUS_PLAYING)
        return;
    // Shortly after a seek, wait for its frame instead of redrawing the old one.
    vo_chain *vo_c = qvctx->vo_chain;
    if (vo_c && !vo_c->is_sparse && qv_time_sec() - qvctx->start_timestamp < 0.1) {
        qv_set_timeout(qvctx, 0.1);
        return;
    }
    bool osd_wants = osd_query_and_reset_want_redraw(qvctx->osd);
    if (osd_wants || vo_want_redraw(video_out))
        vo_redraw(video_out);
}
