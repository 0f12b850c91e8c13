// The subtitle chain: a subtitle decoder per shown track (primary and
// secondary), handed to the OSD and fed packets for the current video time.
#include "common/msg.h"
#include "demux/demux.h"
#include "filters/f_output_chain.h"
#include "demux/stheader.h"
#include "misc/qv_assert.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "sub/dec_sub.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "video/out/vo.h"

static int sub_order(QVContext *qvctx, track *t)
{
    for (int order = 0; order < 2; order++) {
        if (qvctx->current_track[order][TRACK_SUB] == t)
            return order;
    }
    return -1;
}

static attachment_list *collect_attachments(QVContext *qvctx)
{
    attachment_list *list = ta_xnew(nullptr, attachment_list);
    demuxer *prev = nullptr;
    for (int n = 0; n < qvctx->num_tracks; n++) {
        demuxer *d = qvctx->tracks[n]->demuxer;
        if (!d || d == prev)
            continue;
        prev = d;
        for (int i = 0; i < d->num_attachments; i++) {
            demux_attachment *a = &d->attachments[i];
            demux_attachment copy = {
                .name = ta_xstrdup(list, a->name),
                .type = ta_xstrdup(list, a->type),
                .data = ta_xmemdup(list, a->data, a->data_size),
                .data_size = a->data_size,
            };
            QV_TARRAY_APPEND(list, list->entries, list->num_entries, copy);
        }
    }
    return list;
}

void reinit_sub(QVContext *qvctx, track *t)
{
    if (!t || !t->stream || t->stream->type != SH_SUB)
        return;
    qv_assert(!t->d_sub);
    if (!t->demuxer) {
        error_on_track(qvctx, t);
        return;
    }
    int order = sub_order(qvctx, t);
    t->d_sub = sub_create(qvctx->global, t, collect_attachments(qvctx), order);
    if (!t->d_sub) {
        error_on_track(qvctx, t);
        return;
    }
    track *video = qvctx->current_track[0][TRACK_VIDEO];
    double fps = video && video->stream && video->stream->codec->fps > 0 ? video->stream->codec->fps : 25;
    sub_control(t->d_sub, SD_CTRL_SET_VIDEO_DEF_FPS, &fps);
    sub_select(t->d_sub, true);
    if (order >= 0 && qvctx->osd)
        osd_set_sub(qvctx->osd, order, t->d_sub);
    if (qvctx->playback_initialized) {
        t->subtitle_ready = false;
        double start = qv_time_sec();
        while (!t->subtitle_ready && qv_time_sec() - start < 0.05) {
            if (update_subtitles(qvctx, qvctx->playback_pts) || !qvctx->paused)
                t->subtitle_ready = true;
        }
        if (!t->subtitle_ready)
            qv_wakeup_core(qvctx);
    }
}

void reinit_sub_all(QVContext *qvctx)
{
    for (int order = 0; order < 2; order++)
        reinit_sub(qvctx, qvctx->current_track[order][TRACK_SUB]);
}

void uninit_sub(QVContext *qvctx, track *t)
{
    if (!t || !t->d_sub)
        return;
    sub_reset(t->d_sub);
    sub_set_play_dir(t->d_sub, qvctx->play_dir);
    sub_select(t->d_sub, false);
    int order = sub_order(qvctx, t);
    if (order >= 0) {
        term_osd_set_subs(qvctx, nullptr, order);
        if (qvctx->osd)
            osd_set_sub(qvctx->osd, order, nullptr);
    }
    sub_destroy(t->d_sub);
    t->d_sub = nullptr;
}

void uninit_sub_all(QVContext *qvctx)
{
    for (int n = 0; n < qvctx->num_tracks; n++)
        uninit_sub(qvctx, qvctx->tracks[n]);
}

static bool update_sub_track(QVContext *qvctx, track *t, double video_pts)
{
    vo_chain *vo_c = qvctx->vo_chain;
    if (vo_c && vo_c->filter->input_params.imgfmt)
        sub_control(t->d_sub, SD_CTRL_SET_VIDEO_PARAMS, &vo_c->filter->input_params);
    track *video = qvctx->current_track[0][TRACK_VIDEO];
    bool shown = false;
    if (qvctx->video_out)
        shown = (qvctx->video_status == QV_STATUS_EOF && qvctx->opts->subs_rend->sub_past_video_end) || !video ||
                video->image;
    sub_control(t->d_sub, SD_CTRL_SET_VIDEO_SHOWN, &shown);
    if (t->demuxer->all_data_read && sub_can_preload(t->d_sub)) {
        demux_seek(t->demuxer, 0, 0);
        sub_preload(t->d_sub);
    }
    bool packets_read = false, updated = false;
    sub_read_packets(t->d_sub, video_pts, qvctx->paused, &packets_read, &updated);
    if (qvctx->osd && (updated || t->redraw_subs || osd_get_force_video_pts(qvctx->osd) == QV_NOPTS_VALUE)) {
        if (t->redraw_subs && shown)
            sub_redecode_cached_packets(t->d_sub);
        if (shown && osd_get_force_video_pts(qvctx->osd) != video_pts) {
            osd_set_force_video_pts(qvctx->osd, video_pts);
            if (qvctx->video_out)
                vo_redraw(qvctx->video_out);
        }
    }
    t->redraw_subs = false;
    return packets_read;
}

// Without a video output the terminal shows the subtitle lines.
static void update_term_subs(QVContext *qvctx, track *t, int order, double video_pts)
{
    if (!qvctx->opts->use_terminal)
        return;
    char *text = t && t->d_sub && video_pts != QV_NOPTS_VALUE ? sub_get_text(t->d_sub, video_pts, SD_TEXT_PLAIN)
                                                              : nullptr;
    term_osd_set_subs(qvctx, text, order);
    ta_free(text);
}

bool update_subtitles(QVContext *qvctx, double video_pts)
{
    bool ok = true;
    for (int order = 0; order < 2; order++) {
        track *t = qvctx->current_track[order][TRACK_SUB];
        if (t && t->d_sub && video_pts != QV_NOPTS_VALUE)
            ok &= update_sub_track(qvctx, t, video_pts);
        update_term_subs(qvctx, t, order, video_pts);
    }
    return ok;
}

void reset_subtitle_state(QVContext *qvctx)
{
    for (int n = 0; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        if (t->d_sub) {
            sub_reset(t->d_sub);
            sub_set_play_dir(t->d_sub, qvctx->play_dir);
        }
    }
    term_osd_clear_subs(qvctx);
}

void redraw_subs(QVContext *qvctx)
{
    for (int order = 0; order < 2; order++) {
        track *t = qvctx->current_track[order][TRACK_SUB];
        if (t && t->d_sub)
            t->redraw_subs = true;
    }
}
