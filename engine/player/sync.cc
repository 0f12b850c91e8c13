// Frame timing: durations from the frame history, the display-synchronised
// schedule (whole vsyncs per frame, drop/repeat against A/V drift) and the
// audio-clocked schedule without display sync.
#include <math.h>

#include "audio/format.h"
#include "audio/out/ao.h"
#include "common/msg.h"
#include "common/stats.h"
#include "demux/demux.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/f_output_chain.h"
#include "misc/qv_assert.h"
#include "options/options.h"
#include "player/play.h"
#include "video/image.h"
#include "video/out/vo.h"

void calculate_frame_duration(QVContext *qvctx)
{
    qv_assert(qvctx->num_past_frames >= 1 && qvctx->num_next_frames >= 1);
    vo_chain *vo_c = qvctx->vo_chain;
    double fps = vo_c ? vo_c->filter->container_fps : 0;
    double demux_duration = fps > 0 ? 1.0 / fps : -1;
    double duration = demux_duration;
    if (qvctx->num_next_frames >= 2) {
        double a = qvctx->next_frames[0]->pts, b = qvctx->next_frames[1]->pts;
        if (a != QV_NOPTS_VALUE && b != QV_NOPTS_VALUE && b >= a)
            duration = b - a;
    }
    const double tolerance = 0.0031;
    double total = 0;
    int num = 0;
    for (int n = 1; n < qvctx->num_past_frames; n++) {
        double d = qvctx->past_frames[n].duration;
        if (d <= 0 || fabs(d - duration) >= tolerance)
            break;
        total += d;
        num++;
    }
    double approx = num ? total / num : duration;
    if (demux_duration > 0 && fabs(duration - demux_duration) < tolerance &&
        fabs(total - num * demux_duration) < tolerance && (num >= 16 || num >= qvctx->num_past_frames - 4))
        approx = demux_duration;
    qvctx->past_frames[0].duration = duration;
    qvctx->past_frames[0].approx_duration = approx;
    stats_value(qvctx->stats, "frame-duration", duration > 0 ? duration : 0);
    stats_value(qvctx->stats, "frame-duration-approx", approx > 0 ? approx : 0);
}

void handle_new_frame(QVContext *qvctx)
{
    qv_assert(qvctx->num_next_frames >= 1);
    double pts = qvctx->next_frames[0]->pts;
    double frame_time = 0;
    if (qvctx->video_pts != QV_NOPTS_VALUE) {
        frame_time = pts - qvctx->video_pts;
        bool resets = qvctx->demuxer && qvctx->demuxer->timestamps_may_reset;
        double limit = resets && !qvctx->vo_chain->is_sparse ? 5 : 10000;
        if (frame_time <= 0 || frame_time >= limit) {
            QV_WARN(qvctx->log, "Invalid video timestamp: %f -> %f\n", qvctx->video_pts, pts);
            frame_time = 0;
        }
    }
    qvctx->frame_delay += frame_time / qvctx->video_speed;
    if (qvctx->ao_chain && !qvctx->ao_chain->delaying_audio_start)
        qvctx->av_delay -= frame_time;
    if (qvctx->video_status > QV_STATUS_READY && qvctx->audio_status == QV_STATUS_PLAYING) {
        double a_pos = written_audio_pts(qvctx) + qvctx->opts->audio_delay - qvctx->av_delay;
        double diff = a_pos - pts;
        double change = diff * 0.1;
        double max = qvctx->opts->default_max_pts_correction >= 0 ? qvctx->opts->default_max_pts_correction
                                                                    : frame_time * (fabs(diff) < 0.3 ? 0.1 : 0.4);
        change = change > max ? max : change < -max ? -max : change;
        qvctx->av_delay += change;
        qvctx->total_avsync_change = qvctx->display_sync_active ? 0 : qvctx->total_avsync_change + change;
    }
    QV_TRACE(qvctx->log, "frametime=%5.3f\n", frame_time);
}

void update_avsync_before_frame(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    if (qvctx->video_status == QV_STATUS_SYNCING) {
        qvctx->frame_delay = 0;
    } else if (qvctx->display_sync_active || o->vo->video_sync == 8) {
        return;
    } else if (qvctx->audio_status == QV_STATUS_PLAYING && qvctx->video_status == QV_STATUS_PLAYING && qvctx->ao &&
               !ao_untimed(qvctx->ao)) {
        double predicted = qvctx->av_delay / qvctx->video_speed + qvctx->frame_delay;
        double buffered = ao_get_delay(qvctx->ao);
        stats_value(qvctx->stats, "audio-diff", buffered - predicted);
        double d = o->autosync > 0 ? predicted + (buffered - predicted) / o->autosync : buffered;
        qvctx->frame_delay = d - qvctx->av_delay / qvctx->video_speed;
    } else if (qvctx->frame_delay < -0.2 || o->untimed || (qvctx->video_out->driver->caps & VO_CAPS_UNTIMED)) {
        qvctx->frame_delay = 0;
    }
}

// The A/V difference of the frame being scheduled, offset seconds ahead.
static void update_av_diff(QVContext *qvctx, double offset)
{
    qvctx->av_difference = 0;
    if (qvctx->audio_status != QV_STATUS_PLAYING || qvctx->video_status != QV_STATUS_PLAYING ||
        (qvctx->vo_chain && qvctx->vo_chain->is_sparse))
        return;
    double a = playing_audio_pts(qvctx);
    if (a != QV_NOPTS_VALUE && qvctx->video_pts != QV_NOPTS_VALUE)
        qvctx->av_difference = a - qvctx->video_pts + qvctx->opts->audio_delay + offset;
    if (fabs(qvctx->av_difference) > 0.5 && !qvctx->desync_warning_shown) {
        QV_WARN(qvctx->log, "\nAudio/Video desynchronisation detected! Possible reasons include too slow\n"
                            "hardware, temporary CPU spikes, broken drivers, and broken files. Audio\n"
                            "position will not match to the video (see A-V status field).\n"
                            "Consider trying `--profile=fast` and/or `--hwdec=auto` as they may help.\n\n");
        qvctx->desync_warning_shown = true;
    }
}

static double video_speed_factor(QVContext *qvctx, double vsync)
{
    QVOpts *o = qvctx->opts;
    double total = 0;
    int num = 0;
    for (int n = 0; n < qvctx->num_past_frames; n++) {
        double d = qvctx->past_frames[n].approx_duration;
        if (d <= 0)
            continue;
        for (int f = 1; f <= o->sync_max_factor; f++) {
            double r = d / o->playback_speed / vsync * f;
            double scale = r / round(r);
            if (round(r) > 0 && fabs(scale - 1) <= o->sync_max_video_change / 100) {
                total += scale;
                num++;
                break;
            }
        }
    }
    return num ? total / num : 1;
}

static void compensate_drift(QVContext *qvctx, int mode, double vsync)
{
    QVOpts *o = qvctx->opts;
    if ((mode != 1 && mode != 4) || qvctx->audio_status != QV_STATUS_PLAYING) {
        qvctx->audio_speed_correction = qvctx->video_speed_correction;
        return;
    }
    double diff = qvctx->av_difference;
    int dir = qvctx->audio_drift_dir;
    if (diff * -dir >= 0)
        dir = 0;
    if (fabs(diff) > vsync / 2)
        dir = diff >= 0 ? 1 : -1;
    // In sync and staying so: the correction found on the way back holds.
    if (dir == 0 && qvctx->audio_drift_dir == 0)
        return;
    if (dir != qvctx->audio_drift_dir)
        QV_VERBOSE(qvctx->log, "Change display sync audio drift: %d\n", dir);
    qvctx->audio_drift_dir = dir;
    double max = o->sync_max_audio_change / 100;
    double factor = 1 + max * -dir;
    if (dir == 0 && qvctx->num_past_frames > 10) {
        double sx = 0, sy = 0, sxy = 0, sxx = 0, x = 0;
        int m = 0;
        bool valid = true;
        for (int n = 1; n < qvctx->num_past_frames; n++) {
            frame_info *fi = &qvctx->past_frames[n];
            valid &= fi->num_vsyncs >= 0;
            sx += x;
            sy += fi->av_diff;
            sxy += x * fi->av_diff;
            sxx += x * x;
            m++;
            x -= fi->num_vsyncs * vsync;
        }
        double drift = valid ? (sx * sy - m * sxy) / (sx * sx - m * sxx) : 0;
        if (isnormal(drift)) {
            factor = (qvctx->audio_speed - drift) / (o->playback_speed * qvctx->video_speed_correction);
            QV_VERBOSE(qvctx->log, "Compensation factor: %f\n", factor);
        }
    }
    factor = factor < 1 - max ? 1 - max : factor > 1 + max ? 1 + max : factor;
    qvctx->audio_speed_correction = factor * qvctx->video_speed_correction;
}

// The display-synchronised schedule; false when the frame is not synced.
static bool schedule_display_sync(QVContext *qvctx, vo_frame *frame)
{
    QVOpts *o = qvctx->opts;
    int mode = o->vo->video_sync;
    vo *v = qvctx->video_out;
    if (mode < 1 || mode > 7 || !vo_is_visible(v))
        return false;
    if (mode <= 3 && qvctx->ao && !af_fmt_is_pcm(qvctx->ao->format))
        return false;
    double vsync = vo_get_vsync_interval(v) / 1e9;
    double adjusted = fmax(qvctx->past_frames[0].approx_duration, 0) / o->playback_speed;
    if (vsync <= 0 || adjusted > 0.5)
        return false;
    qvctx->video_speed_correction = mode == 6 ? 1 : video_speed_factor(qvctx, vsync);
    double frame_duration = adjusted / qvctx->video_speed_correction;
    double ratio = (frame_duration + qvctx->vsync_error) / vsync;
    int num_vsyncs = (int)fmax(round(ratio), 0);
    double prev_error = qvctx->vsync_error;
    qvctx->vsync_error += frame_duration - num_vsyncs * vsync;
    QV_TRACE(qvctx->log, "s=%f vsyncs=%d dur=%f ratio=%f err=%.20f (%f/%f)\n", qvctx->video_speed_correction,
             num_vsyncs, adjusted, ratio, qvctx->vsync_error, qvctx->vsync_error / vsync,
             qvctx->vsync_error / frame_duration);
    double av_diff = qvctx->av_difference;
    stats_value(qvctx->stats, "avdiff", av_diff);
    int drop_repeat = 0;
    bool may_drop = mode == 1 || mode == 2 || mode == 4 || mode == 5 || mode == 6;
    if (frame->can_drop && may_drop && fabs(av_diff) >= 0.02 && fabs(av_diff) / vsync >= 1) {
        drop_repeat = (int)(-av_diff / vsync);
        drop_repeat = drop_repeat < -num_vsyncs ? -num_vsyncs : drop_repeat > 10 * num_vsyncs ? 10 * num_vsyncs
                                                                                               : drop_repeat;
        num_vsyncs += drop_repeat;
    }
    if (qvctx->num_past_frames <= 1 && num_vsyncs < 1)
        num_vsyncs = 1;
    if (drop_repeat) {
        qvctx->mistimed_frame_count++;
        stats_event(qvctx->stats, "mistimed");
    }
    double time_left = vo_get_delay(v) + prev_error + drop_repeat * vsync;
    if (qvctx->num_past_frames == 2 && time_left < 0) {
        vo_discard_timing_info(v);
        time_left = 0;
    }
    qvctx->total_avsync_change = 0;
    update_av_diff(qvctx, time_left * o->playback_speed);
    qvctx->past_frames[0].num_vsyncs = num_vsyncs;
    qvctx->past_frames[0].av_diff = qvctx->av_difference;
    if (mode <= 5)
        compensate_drift(qvctx, mode, vsync);
    else
        qvctx->audio_speed_correction = 1;
    qvctx->frame_delay = time_left;
    double approx = qvctx->past_frames[0].approx_duration;
    frame->vsync_interval = vsync;
    frame->vsync_offset = -prev_error;
    frame->ideal_frame_duration = frame_duration;
    frame->ideal_frame_vsync = (-prev_error / frame_duration) * approx;
    frame->ideal_frame_vsync_duration = (vsync / frame_duration) * approx;
    if (drop_repeat > 0)
        frame->ideal_frame_vsync_duration /= drop_repeat;
    frame->num_vsyncs = num_vsyncs;
    frame->display_synced = true;
    frame->approx_duration = approx;
    qvctx->display_sync_active = true;
    if (qvctx->video_status != QV_STATUS_SYNCING)
        update_playback_speed(qvctx);
    stats_value(qvctx->stats, "aspeed", qvctx->audio_speed_correction - 1);
    stats_value(qvctx->stats, "vspeed", qvctx->video_speed_correction - 1);
    return true;
}

void schedule_frame(QVContext *qvctx, vo_frame *frame)
{
    if (!qvctx->display_sync_active) {
        qvctx->vsync_error = 0;
        qvctx->audio_drift_dir = 0;
    }
    qvctx->display_sync_active = false;
    bool synced = schedule_display_sync(qvctx, frame);
    if (qvctx->num_past_frames > 1 && synced != (qvctx->past_frames[1].num_vsyncs >= 0))
        QV_VERBOSE(qvctx->log, "Video sync mode %s.\n", synced ? "enabled" : "disabled");
    if (synced)
        return;
    if (qvctx->num_past_frames > 1 && qvctx->past_frames[1].num_vsyncs >= 0) {
        qvctx->audio_speed_correction = qvctx->video_speed_correction = 1;
        update_playback_speed(qvctx);
    }
    update_av_diff(qvctx, qvctx->frame_delay > 0 ? qvctx->frame_delay * qvctx->video_speed : 0);
}

double calc_average_frame_duration(QVContext *qvctx)
{
    double total = 0;
    int num = 0;
    for (int n = 0; n < qvctx->num_past_frames; n++) {
        if (qvctx->past_frames[n].approx_duration > 0) {
            total += qvctx->past_frames[n].approx_duration;
            num++;
        }
    }
    return num ? total / num : 0;
}

void check_framedrop(QVContext *qvctx, vo_chain *vo_c)
{
    QVOpts *o = qvctx->opts;
    qv_decoder_wrapper *dec = vo_c->track ? vo_c->track->dec : nullptr;
    if (qvctx->video_status != QV_STATUS_PLAYING || qvctx->audio_status != QV_STATUS_PLAYING || qvctx->paused ||
        !qvctx->ao || ao_untimed(qvctx->ao) || !dec || !(o->frame_dropping & 2))
        return;
    double fps = vo_c->filter->container_fps;
    if (fps <= 20 || fps >= 500)
        return;
    // Frames of video behind the audio, beyond 10 ms of slack.
    double frames = (qvctx->av_difference - 0.010) * fps;
    qv_decoder_wrapper_set_frame_drops(dec, (int)(frames < 0 ? 0 : frames > 100 ? 100 : frames));
}
