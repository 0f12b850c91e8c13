// The terminal status line: pause state, chains, time, speed, A/V sync,
// dropped frames, the network cache, and the progress bar under it.
#include <math.h>
#include <string.h>

#include "common/common.h"
#include "common/encode.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "filters/f_decoder_wrapper.h"
#include "options/options.h"
#include "osdep/terminal.h"
#include "player/command.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "ta/ta.h"
#include "video/out/vo.h"

static void append_time(char **line, double t, bool fractions)
{
    char *s = qv_format_time(t, fractions);
    *line = ta_talloc_strdup_append(*line, s ? s : "");
    ta_free(s);
}

static void append_state_prefix(QVContext *qvctx, char **line)
{
    if (qv_osd_seek_waiting(qvctx))
        *line = ta_talloc_strdup_append(*line, "(...) ");
    else if (qvctx->paused_for_cache && !qvctx->opts->pause)
        *line = ta_talloc_strdup_append(*line, "(Buffering) ");
    else if (qvctx->paused)
        *line = ta_talloc_strdup_append(*line, "(Paused) ");
}

static void append_sync(QVContext *qvctx, char **line)
{
    if (!qvctx->ao_chain || !qvctx->vo_chain || qvctx->vo_chain->is_sparse)
        return;
    *line = ta_talloc_asprintf_append(*line, " A-V:%7.3f", qvctx->av_difference);
    if (fabs(qvctx->total_avsync_change) > 0.05)
        *line = ta_talloc_asprintf_append(*line, " ct:%7.3f", qvctx->total_avsync_change);
}

static void append_video_counters(QVContext *qvctx, char **line)
{
    vo *out = qvctx->video_out;
    if (!qvctx->vo_chain || !out)
        return;
    if (qvctx->display_sync_active) {
        char *r = qv_property_expand_string(qvctx, "${?vsync-ratio:${>vsync-ratio}}");
        if (r && r[0])
            *line = ta_talloc_asprintf_append(*line, " DS: %s/%lld", r, (long long)vo_get_delayed_count(out));
        ta_free(r);
    }
    int64_t drops = vo_get_drop_count(out);
    track *t = qvctx->vo_chain->track;
    int dec_drops = t && t->dec ? qv_decoder_wrapper_get_frames_dropped(t->dec) : 0;
    if (drops > 0 || dec_drops > 0) {
        *line = ta_talloc_asprintf_append(*line, " Dropped: %lld", (long long)drops);
        if (dec_drops > 0)
            *line = ta_talloc_asprintf_append(*line, "/%d", dec_drops);
    }
}

// The encoder's estimate of the time left and the final size, from the
// share of the play range done.
static void append_encoder_status(QVContext *qvctx, char **line)
{
    char buf[64];
    if (encode_lavc_getstatus(qvctx->encode_lavc_ctx, buf, sizeof(buf), get_current_pos_ratio(qvctx, true)) >= 0)
        *line = ta_talloc_asprintf_append(*line, " %s", buf);
}

static void append_cache(QVContext *qvctx, char **line)
{
    if (!qvctx->demuxer || !demux_is_network_cached(qvctx->demuxer))
        return;
    demux_reader_state s;
    demux_get_reader_state(qvctx->demuxer, &s);
    *line = ta_talloc_strdup_append(*line, " Cache: ");
    if (s.cache_duration < 0)
        *line = ta_talloc_strdup_append(*line, "???");
    else if (s.cache_duration < 10)
        *line = ta_talloc_asprintf_append(*line, "%2.1fs", s.cache_duration);
    else
        *line = ta_talloc_asprintf_append(*line, "%2ds", (int)s.cache_duration);
    int64_t bytes = s.fw_bytes;
    if (bytes < 1024 * 1024)
        *line = ta_talloc_asprintf_append(*line, "/%lldKB", (long long)(bytes / 1024));
    else
        *line = ta_talloc_asprintf_append(*line, "/%lldMB", (long long)(bytes / (1024 * 1024)));
}

static char *build_status_line(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    char *line = ta_xstrdup(nullptr, "");
    append_state_prefix(qvctx, &line);
    if (qvctx->ao_chain)
        line = ta_talloc_strdup_append(line, "A");
    if (qvctx->vo_chain)
        line = ta_talloc_strdup_append(line, "V");
    line = ta_talloc_strdup_append(line, ": ");
    append_time(&line, get_playback_time(qvctx), o->osd_fractions);
    line = ta_talloc_strdup_append(line, " / ");
    append_time(&line, get_time_length(qvctx), o->osd_fractions);
    double ratio = get_current_pos_ratio(qvctx, false);
    if (ratio >= 0)
        line = ta_talloc_asprintf_append(line, " (%.f%%)", ratio * 100);
    if (o->playback_speed != 1)
        line = ta_talloc_asprintf_append(line, " x%4.2f", o->playback_speed);
    append_sync(qvctx, &line);
    if (qvctx->encode_lavc_ctx)
        append_encoder_status(qvctx, &line);
    else
        append_video_counters(qvctx, &line);
    append_cache(qvctx, &line);
    return line;
}

// The n-th UTF-8 sequence of chars (an empty one past the end).
static bstr bar_char(const char *chars, int n)
{
    bstr rest = bstr0(chars);
    for (int i = 0; i < n && rest.len; i++)
        bstr_split_utf8(rest, &rest);
    bstr c = rest;
    bstr_split_utf8(rest, &rest);
    c.len -= rest.len;
    return c;
}

char *qv_term_osd_bar(void *ta_ctx, const char *chars, int w, double pos)
{
    if (w < 5)
        return nullptr;
    int p = (int)(pos * (w - 3));
    p = QV_MAX(0, QV_MIN(p, w - 3));
    bstr c[5];
    for (int n = 0; n < 5; n++)
        c[n] = bar_char(chars ? chars : "", n);
    bstr res = {};
    bstr_xappend(ta_ctx, &res, bstr0("\r"));
    bstr_xappend(ta_ctx, &res, c[0]);
    for (int n = 0; n < p; n++)
        bstr_xappend(ta_ctx, &res, c[1]);
    bstr_xappend(ta_ctx, &res, c[2]);
    for (int n = 0; n < w - 3 - p; n++)
        bstr_xappend(ta_ctx, &res, c[3]);
    bstr_xappend(ta_ctx, &res, c[4]);
    return res.start ? (char *)res.start : ta_xstrdup(ta_ctx, "");
}

char *get_term_status_msg(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    if (!qvctx->playing)
        return ta_xstrdup(nullptr, "");
    char *line = o->status_msg ? qv_property_expand_string(qvctx, o->status_msg) : build_status_line(qvctx);
    if (!line)
        line = ta_xstrdup(nullptr, "");
    if (o->term_osd_bar) {
        int w = 80, h = 24;
        terminal_get_size(&w, &h);
        if (w <= 0)
            w = 80;
        double ratio = get_current_pos_ratio(qvctx, false);
        char *bar = qv_term_osd_bar(nullptr, o->term_osd_bar_chars, w, ratio < 0 ? 0 : ratio);
        if (bar)
            line = ta_talloc_asprintf_append(line, "\n%s", bar);
        ta_free(bar);
    }
    return line;
}
