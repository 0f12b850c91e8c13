// Posting OSD feedback: messages, the OSD bar with its chapter and A-B loop
// marks, and the function symbol shown before the playback time.
#include <stdarg.h>
#include <stdio.h>

#include "common/common.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "player/command.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "ta/ta.h"

bool set_osd_msg(QVContext *qvctx, int level, int duration_ms, const char *fmt, ...)
{
    if (qvctx->opts->osd_level < level)
        return false;
    va_list ap;
    va_start(ap, fmt);
    ta_free(qvctx->osd_msg_text);
    qvctx->osd_msg_text = ta_vasprintf(nullptr, fmt, ap);
    va_end(ap);
    qvctx->osd_show_pos = false;
    qvctx->osd_msg_next_duration = duration_ms / 1000.0;
    qvctx->osd_msg_visible = 0; // the expiry is set at the next update
    qv_osd_force_update(qvctx);
    return true;
}

void qv_osd_force_update(QVContext *qvctx)
{
    qvctx->osd_force_update = true;
    qv_wakeup_core(qvctx);
}

// The OSD bar is drawn only over video with the OSD and the bar enabled.
static bool bar_wanted(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    return o->osd_level > 0 && qvctx->video_out && o->video_osd && o->osd_bar_visible;
}

static void hand_bar_to_osd(QVContext *qvctx)
{
    if (qvctx->osd)
        osd_set_progbar(qvctx->osd, &qvctx->osd_progbar);
}

static void add_bar_stop(QVContext *qvctx, double stop)
{
    osd_progbar_state *bar = &qvctx->osd_progbar;
    QV_TARRAY_APPEND(qvctx, bar->stops, bar->num_stops, (float)stop);
}

void set_osd_bar(QVContext *qvctx, int type, double min, double max, double neutral, double val)
{
    if (!bar_wanted(qvctx) || max <= min)
        return;
    osd_progbar_state *bar = &qvctx->osd_progbar;
    qvctx->osd_visible = qv_time_sec() + qvctx->opts->osd_duration / 1000.0;
    bar->type = type;
    bar->value = (float)((val - min) / (max - min));
    bar->num_stops = 0;
    if (neutral > min && neutral < max)
        add_bar_stop(qvctx, (neutral - min) / (max - min));
    hand_bar_to_osd(qvctx);
    qv_wakeup_core(qvctx);
}

void set_osd_bar_chapters(QVContext *qvctx, int type)
{
    osd_progbar_state *bar = &qvctx->osd_progbar;
    if (bar->type != type)
        return;
    bar->num_stops = 0;
    double len = get_time_length(qvctx);
    if (len > 0 && len != QV_NOPTS_VALUE) {
        double *ab = qvctx->opts->ab_loop;
        for (int n = 0; n < 2; n++) {
            if (ab[n] != QV_NOPTS_VALUE)
                add_bar_stop(qvctx, ab[n] / len);
        }
        double t[2];
        if (!get_ab_loop_times(qvctx, t)) {
            for (int n = 0; n < get_chapter_count(qvctx); n++) {
                double start = chapter_start_time(qvctx, n);
                if (start >= 0)
                    add_bar_stop(qvctx, start / len);
            }
        }
    }
    hand_bar_to_osd(qvctx);
}

void set_osd_function(QVContext *qvctx, int osd_function)
{
    qvctx->osd_function = osd_function;
    qvctx->osd_function_visible = qv_time_sec() + qvctx->opts->osd_duration / 1000.0;
    qv_osd_force_update(qvctx);
}

// Whether a started seek has been waiting for more than 0.3 s.
bool qv_osd_seek_waiting(QVContext *qvctx)
{
    return !qvctx->restart_complete && qv_time_sec() - qvctx->start_timestamp > 0.3;
}

void get_current_osd_sym(QVContext *qvctx, char *buf, int buf_size)
{
    int sym = qvctx->osd_function;
    if (!sym) {
        if (qv_osd_seek_waiting(qvctx) || (qvctx->paused_for_cache && !qvctx->opts->pause))
            sym = OSD_CLOCK;
        else if (qvctx->paused || qvctx->step_frames)
            sym = OSD_PAUSE;
        else
            sym = qvctx->play_dir < 0 ? OSD_PLAY_BACKWARD : OSD_PLAY;
    }
    osd_get_function_sym(buf, buf_size, sym);
}

void osd_feedback_uninit(QVContext *qvctx)
{
    char **texts[] = {&qvctx->term_osd_text, &qvctx->term_osd_status, &qvctx->term_osd_subs[0],
                      &qvctx->term_osd_subs[1], &qvctx->term_osd_contents, &qvctx->last_term_title,
                      &qvctx->last_window_title, &qvctx->osd_msg_text};
    for (char **t : texts)
        TA_FREEP(t);
}
