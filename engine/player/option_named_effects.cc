// The side effects tied to particular options: input commands, speed,
// direction, edition, pause, audio delay, loops, filters, track choices,
// the taskbar state and the forced window.
#include <string.h>

#include "demux/demux.h"
#include "options/m_config_frontend.h"
#include "options/m_property.h"
#include "options/options.h"
#include "player/command.h"
#include "player/command_support.h"
#include "player/core.h"
#include "player/option_effects.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/property_commands.h"
#include "video/out/vo.h"

namespace {

bool named(m_config_option *co, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (strcmp(co->name, n) == 0)
            return true;
    }
    return false;
}

void switch_track_choice(QVContext *qvctx, int order, int type)
{
    if (!qvctx->playback_initialized)
        return;
    int id = *track_option(qvctx, order, type);
    bool automatic = id == -1;
    track *t = automatic ? select_default_track(qvctx, order, type) : nullptr;
    for (int n = 0; !automatic && id >= 0 && n < qvctx->num_tracks; n++) {
        if (qvctx->tracks[n]->type == type && qvctx->tracks[n]->user_tid == id)
            t = qvctx->tracks[n];
    }
    qv_switch_track_n(qvctx, order, type, t, automatic ? 0 : 1);
    print_track_list(qvctx, "Track switched:");
    qv_wakeup_core(qvctx);
}

bool track_choice_effect(QVContext *qvctx, m_config_option *co)
{
    static const struct {
        const char *name;
        int order, type;
    } choices[] = {{"vid", 0, TRACK_VIDEO}, {"aid", 0, TRACK_AUDIO}, {"sid", 0, TRACK_SUB},
                   {"secondary-sid", 1, TRACK_SUB}};
    for (const auto &c : choices) {
        if (strcmp(co->name, c.name) == 0) {
            switch_track_choice(qvctx, c.order, c.type);
            return true;
        }
    }
    return false;
}

void playback_effects(QVContext *qvctx, m_config_option *co)
{
    QVOpts *o = qvctx->opts;
    if (named(co, {"speed", "pitch", "audio-pitch-correction"})) {
        update_playback_speed(qvctx);
        qv_wakeup_core(qvctx);
    }
    if (named(co, {"play-direction"}) && o->play_dir != qvctx->play_dir) {
        if (qvctx->stop_play == STOP_REASON_END_OF_FILE)
            qvctx->play_dir = o->play_dir;
        queue_seek(qvctx, SEEK_ABSOLUTE, get_current_time(qvctx), SEEK_PREC_EXACT, 0);
    }
    demuxer *d = qvctx->demuxer;
    if (named(co, {"edition"}) && qvctx->playback_initialized && d && d->num_editions > 1 &&
        o->edition_id != d->edition) {
        if (qvctx->stop_play == STOP_REASON_NONE)
            qvctx->stop_play = STOP_REASON_CURRENT_ENTRY;
        qv_wakeup_core(qvctx);
    }
    if (named(co, {"pause"}))
        set_pause_state(qvctx, o->pause);
    if (named(co, {"audio-delay"}) && qvctx->ao_chain) {
        qvctx->av_delay += o->audio_delay - qvctx->ao_chain->delay;
        qvctx->ao_chain->delay = o->audio_delay;
        qv_wakeup_core(qvctx);
    }
}

void loop_effects(QVContext *qvctx, m_config_option *co)
{
    QVOpts *o = qvctx->opts;
    if (named(co, {"loop-file"})) {
        qvctx->remaining_file_loops = o->loop_file;
        qv_notify_property(qvctx, "remaining-file-loops");
    }
    if (named(co, {"ab-loop-a", "ab-loop-b", "ab-loop-count"})) {
        qvctx->remaining_ab_loops = o->ab_loop_count;
        qv_notify_property(qvctx, "remaining-ab-loops");
    }
    if (named(co, {"ab-loop-a", "ab-loop-b"})) {
        update_ab_loop_clip(qvctx);
        set_osd_bar_chapters(qvctx, OSD_BAR_SEEK);
        qv_wakeup_core(qvctx);
    }
}

// A window sized in backing pixels keeps its size in points when the
// option switches between the two (with the display's scale known).
void hidpi_window_scale_effect(QVContext *qvctx)
{
    double scale = qvctx->command_ctx->cached_window_scale;
    vo *out = qvctx->video_out;
    int size[2] = {0, 0};
    if (!out || scale <= 0 || vo_control(out, VO_CTRL_GET_WINDOW_SIZE, size) != VO_RES_TRUE || size[0] < 1 || size[1] < 1)
        return;
    double f = qvctx->opts->vo->hidpi_window_scale ? scale : 1 / scale;
    int scaled[2] = {(int)(size[0] * f), (int)(size[1] * f)};
    if (scaled[0] >= 1 && scaled[1] >= 1)
        vo_control(out, VO_CTRL_SET_WINDOW_SIZE, scaled);
}

void window_effects(QVContext *qvctx, m_config_option *co)
{
    if (named(co, {"window-scale"}))
        qv_property_do("current-window-scale", PROP_ACTION_SET, &qvctx->opts->vo->window_scale, qvctx);
    if (named(co, {"hidpi-window-scale"}))
        hidpi_window_scale_effect(qvctx);
    if (named(co, {"cursor-autohide"}))
        qvctx->mouse_timer = 0;
    // Leaving full screen counts as fresh mouse activity.
    if (named(co, {"fullscreen"}) && !qvctx->opts->vo->fullscreen)
        qvctx->mouse_event_ts--;
    if (named(co, {"taskbar-progress"}))
        update_vo_playback_state(qvctx);
    if (named(co, {"force-window"}))
        handle_force_window(qvctx, false);
    vo_chain *vo_c = qvctx->vo_chain;
    if (named(co, {"image-display-duration"}) && vo_c && vo_c->is_sparse && !qvctx->ao_chain &&
        qvctx->video_status == QV_STATUS_DRAINING)
        qvctx->frame_delay = qvctx->opts->image_display_duration;
}

}  // namespace

void qv_option_run_named_effects(QVContext *qvctx, m_config_option *co)
{
    if (named(co, {"input-commands"})) {
        qvctx->command_opts_processed = false;
        run_command_opts(qvctx);
    }
    playback_effects(qvctx, co);
    loop_effects(qvctx, co);
    if (named(co, {"vf"}))
        reinit_video_filters(qvctx);
    if (named(co, {"af"}))
        qv_replace_filters(qvctx, TRACK_AUDIO, qvctx->opts->af_settings);
    if (track_choice_effect(qvctx, co))
        return;
    window_effects(qvctx, co);
}
