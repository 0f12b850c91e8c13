// Properties of the playback position and its steering: speed, time and
// position, loops, chapters and editions, frame counters and the playback
// state flags.
#include <math.h>
#include <string.h>
#include <unistd.h>

#include "common/common.h"
#include "demux/demux.h"
#include "filters/f_decoder_wrapper.h"
#include "common/tags.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "player/command.h"
#include "player/play.h"
#include "player/properties.h"
#include "video/out/vo.h"

static QVContext *qv_ctx(void *ctx)
{
    return (QVContext *)ctx;
}

int qv_property_time(int action, void *arg, double time)
{
    if (time == QV_NOPTS_VALUE)
        return PROP_RESULT_UNAVAILABLE;
    const m_option time_type = {.type = &m_option_type_time};
    switch (action) {
    case PROP_ACTION_GET:
        *(double *)arg = time;
        return PROP_RESULT_OK;
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = time_type;
        return PROP_RESULT_OK;
    case PROP_ACTION_KEY_ACTION: {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        if (strcmp(ka->key, "full") != 0)
            return PROP_RESULT_UNKNOWN;
        if (ka->action == PROP_ACTION_GET || ka->action == PROP_ACTION_GET_TYPE)
            return qv_property_time(ka->action, ka->arg, time);
        if (ka->action != PROP_ACTION_PRINT)
            return PROP_RESULT_NOT_IMPLEMENTED;
        *(char **)ka->arg = qv_format_time(time, true);
        return PROP_RESULT_OK;
    }
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static int prop_pid(void *, m_property *, int action, void *arg)
{
    return m_property_int64_ro(action, arg, getpid());
}

// speed and pitch: printed with two decimals, zeros trimmed unless fixed.
static int prop_speed(void *ctx, m_property *prop, int action, void *arg)
{
    if (action == PROP_ACTION_PRINT || action == PROP_ACTION_FIXED_LEN_PRINT) {
        double v = 0;
        int r = qv_property_generic_option(ctx, prop, PROP_ACTION_GET, &v);
        if (r != PROP_RESULT_OK)
            return r;
        *(char **)arg = qv_format_double(nullptr, v, 2, false, false, action != PROP_ACTION_FIXED_LEN_PRINT);
        return PROP_RESULT_OK;
    }
    return qv_property_generic_option(ctx, prop, action, arg);
}

static int prop_speed_correction(void *ctx, m_property *prop, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    bool audio = strcmp((const char *)prop->priv, "a") == 0;
    double v = audio ? qvctx->audio_speed_correction : qvctx->video_speed_correction;
    if (action == PROP_ACTION_PRINT || action == PROP_ACTION_FIXED_LEN_PRINT) {
        *(char **)arg = qv_format_double(nullptr, (v - 1) * 100, 2, true, true, action != PROP_ACTION_FIXED_LEN_PRINT);
        return PROP_RESULT_OK;
    }
    return m_property_double_ro(action, arg, v);
}

static int prop_display_sync_active(void *ctx, m_property *, int action, void *arg)
{
    return m_property_bool_ro(action, arg, qv_ctx(ctx)->display_sync_active);
}

static int prop_duration(void *ctx, m_property *, int action, void *arg)
{
    double len = get_time_length(qv_ctx(ctx));
    return qv_property_time(action, arg, len < 0 ? QV_NOPTS_VALUE : len);
}

// avsync (printed with 4 decimals and a sign) and total-avsync-change.
static int prop_avsync(void *ctx, m_property *prop, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->ao_chain || !qvctx->vo_chain)
        return PROP_RESULT_UNAVAILABLE;
    bool total = prop->priv != nullptr;
    double v = total ? qvctx->total_avsync_change : qvctx->av_difference;
    if (action == PROP_ACTION_PRINT && !total) {
        *(char **)arg = qv_format_double(nullptr, v, 4, true, false, false);
        return PROP_RESULT_OK;
    }
    return m_property_double_ro(action, arg, v);
}

static int prop_mistimed_frame_count(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->vo_chain || !qvctx->display_sync_active)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, qvctx->mistimed_frame_count);
}

static int prop_vsync_ratio(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->vo_chain || !qvctx->display_sync_active)
        return PROP_RESULT_UNAVAILABLE;
    int vsyncs = 0, frames = 0;
    for (int n = 0; n < qvctx->num_past_frames; n++) {
        int vsync = qvctx->past_frames[n].num_vsyncs;
        if (vsync < 0)
            break;
        vsyncs += vsync;
        frames += 1;
    }
    if (!frames)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, vsyncs / (double)frames);
}

static int prop_decoder_frame_drop_count(void *ctx, m_property *, int action, void *arg)
{
    vo_chain *vo_c = qv_ctx(ctx)->vo_chain;
    if (!vo_c || !vo_c->track || !vo_c->track->dec)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, qv_decoder_wrapper_get_frames_dropped(vo_c->track->dec));
}

static int prop_frame_drop_count(void *ctx, m_property *, int action, void *arg)
{
    vo_chain *vo_c = qv_ctx(ctx)->vo_chain;
    if (!vo_c)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, (int)vo_get_drop_count(vo_c->vo));
}

static int prop_vo_delayed_frame_count(void *ctx, m_property *, int action, void *arg)
{
    vo_chain *vo_c = qv_ctx(ctx)->vo_chain;
    if (!vo_c)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, (int)vo_get_delayed_count(vo_c->vo));
}

static int prop_percent_pos(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->playback_initialized)
        return PROP_RESULT_UNAVAILABLE;
    switch (action) {
    case PROP_ACTION_SET:
        queue_seek(qvctx, SEEK_FACTOR, *(double *)arg / 100.0, SEEK_PREC_DEFAULT, 0);
        return PROP_RESULT_OK;
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = (m_option){.type = &m_option_type_double, .min = 0, .max = 100};
        return PROP_RESULT_OK;
    }
    double pos = get_current_pos_ratio(qvctx, false);
    if (pos < 0)
        return PROP_RESULT_UNAVAILABLE;
    switch (action) {
    case PROP_ACTION_GET:
        *(double *)arg = pos * 100;
        return PROP_RESULT_OK;
    case PROP_ACTION_PRINT:
        *(char **)arg = ta_xasprintf(nullptr, "%.f", pos * 100);
        return PROP_RESULT_OK;
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static int prop_time_start(void *, m_property *, int action, void *arg)
{
    return qv_property_time(action, arg, 0);
}

static int prop_time_pos(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->playback_initialized)
        return PROP_RESULT_UNAVAILABLE;
    if (action == PROP_ACTION_SET) {
        queue_seek(qvctx, SEEK_ABSOLUTE, *(double *)arg, SEEK_PREC_DEFAULT, 0);
        return PROP_RESULT_OK;
    }
    return qv_property_time(action, arg, get_playback_time(qvctx));
}

// Seconds left to the end of the file, or QV_NOPTS_VALUE.
static double time_remaining(QVContext *qvctx)
{
    double len = get_time_length(qvctx), pos = get_playback_time(qvctx);
    if (pos == QV_NOPTS_VALUE || len == QV_NOPTS_VALUE || len <= 0)
        return QV_NOPTS_VALUE;
    return len - pos;
}

static int prop_time_remaining(void *ctx, m_property *, int action, void *arg)
{
    return qv_property_time(action, arg, time_remaining(qv_ctx(ctx)));
}

static int prop_playtime_remaining(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    double left = time_remaining(qvctx);
    if (left != QV_NOPTS_VALUE && qvctx->video_speed > 0)
        left /= qvctx->video_speed;
    return qv_property_time(action, arg, left);
}

static int prop_audio_pts(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->playback_initialized || qvctx->audio_status < QV_STATUS_PLAYING ||
        qvctx->audio_status >= QV_STATUS_EOF)
        return PROP_RESULT_UNAVAILABLE;
    return qv_property_time(action, arg, playing_audio_pts(qvctx));
}

static int prop_remaining_file_loops(void *ctx, m_property *, int action, void *arg)
{
    return m_property_int_ro(action, arg, qv_ctx(ctx)->remaining_file_loops);
}

static int prop_remaining_ab_loops(void *ctx, m_property *, int action, void *arg)
{
    return m_property_int_ro(action, arg, qv_ctx(ctx)->remaining_ab_loops);
}

// ab-loop-a and ab-loop-b: the "full" key on the option's value.
static int prop_ab_loop(void *ctx, m_property *prop, int action, void *arg)
{
    if (action == PROP_ACTION_KEY_ACTION) {
        double v = 0;
        if (qv_property_generic_option(ctx, prop, PROP_ACTION_GET, &v) != PROP_RESULT_OK)
            return PROP_RESULT_UNAVAILABLE;
        return qv_property_time(action, arg, v);
    }
    return qv_property_generic_option(ctx, prop, action, arg);
}

static int prop_core_idle(void *ctx, m_property *, int action, void *arg)
{
    return m_property_bool_ro(action, arg, !qv_ctx(ctx)->playback_active);
}

static int prop_eof_reached(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->playback_initialized)
        return PROP_RESULT_UNAVAILABLE;
    bool eof = qvctx->video_status == QV_STATUS_EOF && qvctx->audio_status == QV_STATUS_EOF;
    return m_property_bool_ro(action, arg, eof);
}

static int prop_seeking(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->playback_initialized)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_bool_ro(action, arg, !qvctx->restart_complete);
}

static int prop_playback_abort(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    return m_property_bool_ro(action, arg, !qvctx->playing || qvctx->stop_play != STOP_REASON_NONE);
}

static int prop_idle_active(void *ctx, m_property *, int action, void *arg)
{
    return m_property_bool_ro(action, arg, qv_ctx(ctx)->stop_play == STOP_REASON_PLAYBACK);
}

static int prop_paused_for_cache(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->playback_initialized)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_bool_ro(action, arg, qvctx->paused_for_cache);
}

static int prop_clock(void *, m_property *, int action, void *arg)
{
    char text[80];
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || strftime(text, sizeof(text), "%H:%M", &local) != 5)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_strdup_ro(action, arg, text);
}

// The frame rate the container declares for the video, or 0.
static double container_fps(QVContext *qvctx)
{
    vo_chain *vo_c = qvctx->vo_chain;
    if (!vo_c || !vo_c->track || !vo_c->track->dec)
        return 0;
    return qv_decoder_wrapper_get_container_fps(vo_c->track->dec);
}

static int prop_container_fps(void *ctx, m_property *, int action, void *arg)
{
    double fps = container_fps(qv_ctx(ctx));
    if (!isfinite(fps) || fps < 0.1)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_float_ro(action, arg, (float)fps);
}

static int prop_estimated_vf_fps(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->vo_chain)
        return PROP_RESULT_UNAVAILABLE;
    double d = calc_average_frame_duration(qvctx);
    if (d <= 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, 1.0 / d);
}

// The duration times the container frame rate; 0 when either is unknown.
static double estimated_frames(QVContext *qvctx)
{
    double len = get_time_length(qvctx), fps = container_fps(qvctx);
    if (len < 0 || fps <= 0)
        return 0;
    return trunc(len * fps);
}

static int prop_estimated_frame_count(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->demuxer || !qvctx->vo_chain)
        return PROP_RESULT_UNAVAILABLE;
    double frames = estimated_frames(qvctx);
    if (frames < 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, (int)frames);
}

static int prop_estimated_frame_number(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->demuxer || !qvctx->vo_chain)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, (int)lrint(get_current_pos_ratio(qvctx, false) * estimated_frames(qvctx)));
}

// Chapters

// Remembers the position before a seek for "revert-seek".
static void mark_chapter_seek(QVContext *qvctx)
{
    command_ctx *c = qvctx->command_ctx;
    double now = qv_time_sec();
    if (now - c->last_seek_time > 2.0 || c->last_seek_pts == QV_NOPTS_VALUE)
        c->last_seek_pts = get_current_time(qvctx);
    c->last_seek_time = now;
}

static int switch_chapter_step(QVContext *qvctx, int current, double inc)
{
    int step = (int)lrint(inc);
    double threshold = qvctx->opts->chapter_seek_threshold;
    double start = chapter_start_time(qvctx, current);
    double now = get_current_time(qvctx);
    if (threshold >= 0 && step < 0 && start != QV_NOPTS_VALUE && now != QV_NOPTS_VALUE && now - start > threshold)
        step += 1;
    return step;
}

static int change_chapter(QVContext *qvctx, int action, void *arg, int current, int count)
{
    mark_chapter_seek(qvctx);
    int step = action == PROP_ACTION_SWITCH ? switch_chapter_step(qvctx, current, ((m_property_switch_arg *)arg)->inc)
                                            : *(int *)arg - current;
    int target = current + step;
    if (target < 0)
        target = chapter_start_time(qvctx, 0) <= 0 ? 0 : -1;
    if (step > 0 && target >= count) {
        if (qvctx->opts->keep_open) {
            seek_to_last_frame(qvctx);
        } else {
            if (action == PROP_ACTION_SWITCH && count < 2)
                return PROP_RESULT_UNAVAILABLE;
            if (qvctx->stop_play == STOP_REASON_NONE)
                qvctx->stop_play = STOP_REASON_NEXT_ENTRY;
            qv_wakeup_core(qvctx);
        }
        return PROP_RESULT_OK;
    }
    double pts = chapter_start_time(qvctx, target);
    if (pts != QV_NOPTS_VALUE) {
        queue_seek(qvctx, SEEK_CHAPTER, pts, SEEK_PREC_DEFAULT, 0);
        qvctx->last_chapter_seek = target;
        qvctx->last_chapter_flag = true;
    }
    return PROP_RESULT_OK;
}

static int prop_chapter(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->playback_initialized)
        return PROP_RESULT_UNAVAILABLE;
    int chapter = get_current_chapter(qvctx);
    int count = get_chapter_count(qvctx);
    if (chapter < -1)
        return PROP_RESULT_UNAVAILABLE;
    switch (action) {
    case PROP_ACTION_GET:
        *(int *)arg = chapter;
        return PROP_RESULT_OK;
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = (m_option){.type = &m_option_type_int, .min = -1, .max = count - 1.0};
        return PROP_RESULT_OK;
    case PROP_ACTION_PRINT:
        *(char **)arg = chapter_display_name(qvctx, chapter);
        return PROP_RESULT_OK;
    case PROP_ACTION_SWITCH:
    case PROP_ACTION_SET:
        return change_chapter(qvctx, action, arg, chapter, count);
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static int prop_chapters(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->playback_initialized)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, get_chapter_count(qvctx));
}

// Editions

static int prop_edition(void *ctx, m_property *prop, int action, void *arg)
{
    demuxer *d = qv_ctx(ctx)->demuxer;
    if (!d)
        return qv_property_generic_option(ctx, prop, action, arg);
    if (d->num_editions < 2)
        return PROP_RESULT_UNAVAILABLE;
    switch (action) {
    case PROP_ACTION_GET_CONSTRICTED_TYPE:
        *(m_option *)arg = (m_option){.type = &m_option_type_int, .min = 0, .max = d->num_editions - 1.0};
        return PROP_RESULT_OK;
    case PROP_ACTION_PRINT: {
        if (d->edition < 0 || d->edition >= d->num_editions)
            return PROP_RESULT_UNAVAILABLE;
        const char *title = qv_tags_get_str(d->editions[d->edition].metadata, "title");
        *(char **)arg = title ? ta_xstrdup(nullptr, title) : ta_xasprintf(nullptr, "%d", d->edition + 1);
        return PROP_RESULT_OK;
    }
    }
    return qv_property_generic_option(ctx, prop, action, arg);
}

static int prop_current_edition(void *ctx, m_property *, int action, void *arg)
{
    demuxer *d = qv_ctx(ctx)->demuxer;
    if (!d || d->num_editions <= 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, d->edition);
}

static int prop_editions(void *ctx, m_property *, int action, void *arg)
{
    demuxer *d = qv_ctx(ctx)->demuxer;
    if (!d || d->num_editions <= 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, d->num_editions);
}

const m_property qv_playback_properties[] = {
    {.name = "pid", .call = prop_pid},
    {.name = "speed", .call = prop_speed, .is_option = true},
    {.name = "pitch", .call = prop_speed, .is_option = true},
    {.name = "audio-speed-correction", .call = prop_speed_correction, .priv = (void *)"a"},
    {.name = "video-speed-correction", .call = prop_speed_correction, .priv = (void *)"v"},
    {.name = "display-sync-active", .call = prop_display_sync_active},
    {.name = "duration", .call = prop_duration},
    {.name = "avsync", .call = prop_avsync},
    {.name = "total-avsync-change", .call = prop_avsync, .priv = (void *)"total"},
    {.name = "mistimed-frame-count", .call = prop_mistimed_frame_count},
    {.name = "vsync-ratio", .call = prop_vsync_ratio},
    {.name = "decoder-frame-drop-count", .call = prop_decoder_frame_drop_count},
    {.name = "frame-drop-count", .call = prop_frame_drop_count},
    {.name = "vo-delayed-frame-count", .call = prop_vo_delayed_frame_count},
    {.name = "percent-pos", .call = prop_percent_pos},
    {.name = "time-start", .call = prop_time_start},
    {.name = "time-pos", .call = prop_time_pos},
    {.name = "time-remaining", .call = prop_time_remaining},
    {.name = "audio-pts", .call = prop_audio_pts},
    {.name = "playtime-remaining", .call = prop_playtime_remaining},
    {.name = "remaining-file-loops", .call = prop_remaining_file_loops},
    {.name = "remaining-ab-loops", .call = prop_remaining_ab_loops},
    {.name = "chapter", .call = prop_chapter},
    {.name = "edition", .call = prop_edition, .is_option = true},
    {.name = "current-edition", .call = prop_current_edition},
    {.name = "chapters", .call = prop_chapters},
    {.name = "editions", .call = prop_editions},
    {.name = "core-idle", .call = prop_core_idle},
    {.name = "eof-reached", .call = prop_eof_reached},
    {.name = "seeking", .call = prop_seeking},
    {.name = "playback-abort", .call = prop_playback_abort},
    {.name = "paused-for-cache", .call = prop_paused_for_cache},
    {.name = "clock", .call = prop_clock},
    {.name = "idle-active", .call = prop_idle_active},
    {.name = "container-fps", .call = prop_container_fps},
    {.name = "estimated-vf-fps", .call = prop_estimated_vf_fps},
    {.name = "estimated-frame-count", .call = prop_estimated_frame_count},
    {.name = "estimated-frame-number", .call = prop_estimated_frame_number},
    {.name = "ab-loop-a", .call = prop_ab_loop, .is_option = true},
    {.name = "ab-loop-b", .call = prop_ab_loop, .is_option = true},
    {},
};
