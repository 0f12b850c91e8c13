// The per-iteration OSD update: expiries, seek information, the terminal
// block, the titles, the taskbar state and the text drawn over video.
#include <math.h>
#include <string.h>

#include "audio/out/ao.h"
#include "common/common.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "player/command.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/playlist.h"
#include "ta/ta.h"
#include "video/out/vo.h"

static void replace_text(char **dst, const char *text)
{
    ta_free(*dst);
    *dst = ta_xstrdup(nullptr, text ? text : "");
}

static bool video_osd_on(QVContext *qvctx)
{
    return qvctx->video_out && qvctx->opts->video_osd;
}

// Shortens the core's wait to an expiry and asks for an idle update then.
static void wait_for_expiry(QVContext *qvctx, double now, double expiry)
{
    qv_set_timeout(qvctx, expiry - now);
    qvctx->osd_idle_update = true;
}

static void handle_expiries(QVContext *qvctx, double now)
{
    if (qvctx->osd_visible) {
        if (now >= qvctx->osd_visible) {
            qvctx->osd_visible = 0;
            qvctx->osd_progbar.type = -1;
            if (qvctx->osd)
                osd_set_progbar(qvctx->osd, &qvctx->osd_progbar);
        } else {
            wait_for_expiry(qvctx, now, qvctx->osd_visible);
        }
    }
    if (qvctx->osd_function_visible) {
        if (now >= qvctx->osd_function_visible) {
            qvctx->osd_function_visible = 0;
            qvctx->osd_function = 0;
        } else {
            wait_for_expiry(qvctx, now, qvctx->osd_function_visible);
        }
    }
    if (qvctx->osd_msg_text && !qvctx->osd_msg_visible) {
        qvctx->osd_msg_visible = now + qvctx->osd_msg_next_duration;
        qvctx->osd_msg_next_duration = 0;
    }
    if (qvctx->osd_msg_text && now < qvctx->osd_msg_visible) {
        wait_for_expiry(qvctx, now, qvctx->osd_msg_visible);
    } else if (qvctx->osd_msg_text) {
        TA_FREEP(&qvctx->osd_msg_text);
        qvctx->osd_msg_visible = 0;
        qvctx->osd_show_pos = false;
    }
}

static void handle_seek_info(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    int info = qvctx->add_osd_seek_info;
    qvctx->add_osd_seek_info = 0;
    if (info & OSD_SEEK_INFO_BAR) {
        double ratio = get_current_pos_ratio(qvctx, false);
        set_osd_bar(qvctx, OSD_BAR_SEEK, 0, 1, 0, ratio < 0 ? 0 : ratio);
        set_osd_bar_chapters(qvctx, OSD_BAR_SEEK);
    }
    if ((info & OSD_SEEK_INFO_TEXT) && video_osd_on(qvctx) && o->term_osd != 1) {
        if (set_osd_msg(qvctx, 1, o->osd_duration, "%s", ""))
            qvctx->osd_show_pos = true;
    }
    if (info & OSD_SEEK_INFO_CHAPTER_TEXT) {
        char *name = chapter_display_name(qvctx, get_current_chapter(qvctx));
        set_osd_msg(qvctx, 1, o->osd_duration, "Chapter: %s", name);
        ta_free(name);
    }
    if ((info & OSD_SEEK_INFO_CURRENT_FILE) && qvctx->filename)
        set_osd_msg(qvctx, 1, o->osd_duration, "%s", qvctx->filename);
}

// The titles and the taskbar state, then the terminal title and status line.
static void update_terminal_status(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    update_window_title(qvctx, false);
    update_vo_playback_state(qvctx);
    if (!o->use_terminal)
        return;
    if (o->term_title) {
        char *title = qv_property_expand_string(qvctx, o->term_title);
        if (title && (!qvctx->last_term_title || strcmp(title, qvctx->last_term_title) != 0)) {
            qv_msg_set_term_title(qvctx->log, title);
            replace_text(&qvctx->last_term_title, title);
        }
        ta_free(title);
    }
    // Nothing takes the status line when its log passes nothing at status
    // level (really-quiet, no client or log file asking): it is built again
    // once it can be printed, and nothing stale is kept for that moment.
    if (!qv_msg_test(qvctx->statusline, QV_MSGL_STATUS)) {
        if (qvctx->term_osd_status && qvctx->term_osd_status[0])
            replace_text(&qvctx->term_osd_status, "");
        return;
    }
    if (!o->quiet && qvctx->playback_initialized && qvctx->playing_msg_shown) {
        char *status = get_term_status_msg(qvctx);
        replace_text(&qvctx->term_osd_status, status);
        ta_free(status);
    } else if (!qvctx->playing) {
        replace_text(&qvctx->term_osd_status, "");
    }
    term_osd_update(qvctx);
}

// The text drawn over video for the OSD level in effect.
static char *video_osd_text(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    int level = qvctx->osd_show_pos ? 3 : o->osd_level;
    char *text = nullptr;
    if (level >= 1 && level <= 3 && o->osd_msg[level - 1]) {
        text = qv_property_expand_string(qvctx, o->osd_msg[level - 1]);
    } else if (level >= 2 && level <= 3) {
        char sym[10];
        get_current_osd_sym(qvctx, sym, sizeof(sym));
        text = ta_asprintf(nullptr, "%s ", sym);
        if (level == 3 && o->osd_status_msg) {
            char *s = qv_property_expand_string(qvctx, o->osd_status_msg);
            text = ta_talloc_strdup_append(text, s ? s : "");
            ta_free(s);
        } else {
            char *t = qv_format_time(get_playback_time(qvctx), o->osd_fractions);
            text = ta_talloc_strdup_append(text, t ? t : "");
            ta_free(t);
            if (level == 3) {
                t = qv_format_time(get_time_length(qvctx), o->osd_fractions);
                text = ta_talloc_asprintf_append(text, " / %s", t ? t : "");
                ta_free(t);
                double ratio = get_current_pos_ratio(qvctx, false);
                if (ratio >= 0)
                    text = ta_talloc_asprintf_append(text, " (%.f%%)", ratio * 100);
            }
        }
    }
    if (qvctx->osd_msg_text && qvctx->osd_msg_text[0])
        text = ta_talloc_asprintf_append(text, "%s%s", text && text[0] ? "\n" : "", qvctx->osd_msg_text);
    return text;
}

void update_osd_msg(QVContext *qvctx)
{
    double now = qv_time_sec();
    if (!qvctx->osd_force_update) {
        if (!qvctx->osd_idle_update)
            return;
        double left = qvctx->osd_last_update + 0.05 - now;
        if (left > 0) {
            qv_set_timeout(qvctx, left);
            return;
        }
    }
    qvctx->osd_force_update = qvctx->osd_idle_update = false;
    qvctx->osd_last_update = now;
    handle_expiries(qvctx, now);
    // A message posted here gets its expiry at the next update, which it
    // forces.
    handle_seek_info(qvctx);
    if (qvctx->osd_progbar.type == OSD_BAR_SEEK) {
        double ratio = get_current_pos_ratio(qvctx, false);
        qvctx->osd_progbar.value = (float)(ratio < 0 ? 0 : ratio);
        if (qvctx->osd)
            osd_set_progbar(qvctx->osd, &qvctx->osd_progbar);
    }
    bool on_term = !video_osd_on(qvctx) || qvctx->opts->term_osd == 1;
    replace_text(&qvctx->term_osd_text, on_term ? qvctx->osd_msg_text : "");
    update_terminal_status(qvctx);
    if (qvctx->opts->video_osd && qvctx->osd) {
        char *text = video_osd_text(qvctx);
        osd_set_text(qvctx->osd, text);
        ta_free(text);
    }
}

void term_osd_update(QVContext *qvctx)
{
    if (!qvctx->opts->use_terminal || !qv_msg_test(qvctx->statusline, QV_MSGL_STATUS))
        return;
    const char *parts[] = {qvctx->term_osd_subs[0], qvctx->term_osd_subs[1], qvctx->term_osd_text,
                           qvctx->term_osd_status};
    char *block = ta_xstrdup(nullptr, "");
    for (const char *p : parts) {
        if (!p || !p[0] || strcmp(p, QV_TERM_CLIP_MARKER) == 0)
            continue;
        block = ta_talloc_asprintf_append(block, "%s%s", block[0] ? "\n" : "", p);
    }
    bool status_shown = qvctx->term_osd_status && qvctx->term_osd_status[0];
    if (qvctx->term_osd_contents && strcmp(block, qvctx->term_osd_contents) == 0 && status_shown) {
        ta_free(block);
        return;
    }
    ta_free(qvctx->term_osd_contents);
    qvctx->term_osd_contents = block;
    qv_msg(qvctx->statusline, QV_MSGL_STATUS, "%s", block);
}

void term_osd_set_subs(QVContext *qvctx, const char *text, int order)
{
    bool *visible = order ? &qvctx->opts->subs_shared->sub_visibility[1] : &qvctx->opts->subs_shared->sub_visibility[0];
    if (!text || qvctx->video_out || !*visible)
        text = "";
    char **line = &qvctx->term_osd_subs[order ? 1 : 0];
    if (*line && strcmp(*line, text) == 0)
        return;
    replace_text(line, text);
    term_osd_update(qvctx);
}

void term_osd_clear_subs(QVContext *qvctx)
{
    term_osd_set_subs(qvctx, nullptr, 0);
    term_osd_set_subs(qvctx, nullptr, 1);
}
