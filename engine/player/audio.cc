// The audio chain: the selected audio track's decoder, the user's audio
// filters and the final "ao" filter feeding the audio output's queue; the
// output's opening, start in step with video, volume and end of audio.
#include <math.h>

#include "audio/aframe.h"
#include "audio/format.h"
#include "audio/out/ao.h"
#include "common/encode.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "filters/async_queue.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/f_output_chain.h"
#include "filters/filter_internal.h"
#include "misc/qv_assert.h"
#include "options/options.h"
#include "player/command.h"
#include "player/play.h"
#include "ta/ta.h"

void update_playback_speed(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    qvctx->audio_speed = o->playback_speed * qvctx->audio_speed_correction;
    qvctx->video_speed = o->playback_speed * qvctx->video_speed_correction;
    ao_chain *ao_c = qvctx->ao_chain;
    if (!ao_c)
        return;
    double pitch = o->playback_pitch;
    int sync = qvctx->display_sync_active ? o->vo->video_sync : -1;
    // Display sync takes the whole audio speed into the time stretcher
    // ("display-tempo") or into dropping and repeating samples
    // ("display-adrop"); otherwise the correction goes to the resampler.
    if (sync == VS_DISP_TEMPO)
        qv_output_chain_set_audio_speed(ao_c->filter, qvctx->audio_speed / pitch, pitch, 1);
    else if (sync == VS_DISP_ADROP)
        qv_output_chain_set_audio_speed(ao_c->filter, 1, pitch, qvctx->audio_speed / pitch);
    else if (o->pitch_correction)
        qv_output_chain_set_audio_speed(ao_c->filter, o->playback_speed / pitch,
                                        pitch * qvctx->audio_speed_correction, 1);
    else
        qv_output_chain_set_audio_speed(ao_c->filter, 1 / pitch, pitch * qvctx->audio_speed, 1);
}

static replaygain_values *track_replaygain(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    track *t = ao_c ? ao_c->track : nullptr;
    return t && t->stream ? t->stream->codec->replaygain : nullptr;
}

// The replay gain factor, the fallback gain, or 1.
static double replay_gain(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    replaygain_values *rg = track_replaygain(qvctx);
    if (o->rgain_mode && rg) {
        QV_VERBOSE(qvctx->log, "Replaygain: Track=%f/%f Album=%f/%f\n", rg->track_gain, rg->track_peak,
                   rg->album_gain, rg->album_peak);
        bool album = o->rgain_mode == 2;
        double gain = pow(10.0, ((album ? rg->album_gain : rg->track_gain) + o->rgain_preamp) / 20.0);
        double peak = album ? rg->album_peak : rg->track_peak;
        QV_VERBOSE(qvctx->log, "Applying replay-gain: %f\n", gain);
        if (!o->rgain_clip) {
            gain = fmin(gain, 1.0 / peak);
            QV_VERBOSE(qvctx->log, "...with clipping prevention: %f\n", gain);
        }
        return gain;
    }
    if (o->rgain_fallback) {
        double gain = pow(10.0, o->rgain_fallback / 20.0);
        QV_VERBOSE(qvctx->log, "Applying fallback gain: %f\n", gain);
        return gain;
    }
    return 1;
}

float audio_get_gain(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    if (o->softvol_mute)
        return 0;
    double vol = o->softvol_volume > 0 ? pow(o->softvol_volume / 100.0, 3) : 0;
    return (float)(pow(10.0, o->softvol_gain / 20.0) * replay_gain(qvctx) * vol);
}

void audio_update_volume(QVContext *qvctx)
{
    if (qvctx->ao_chain && qvctx->ao)
        ao_set_gain(qvctx->ao, audio_get_gain(qvctx));
}

double written_audio_pts(QVContext *qvctx)
{
    return qvctx->ao_chain ? qvctx->ao_chain->last_out_pts : QV_NOPTS_VALUE;
}

double playing_audio_pts(QVContext *qvctx)
{
    double pts = written_audio_pts(qvctx);
    if (pts == QV_NOPTS_VALUE || !qvctx->ao)
        return pts;
    return pts - qvctx->audio_speed * ao_get_delay(qvctx->ao);
}

void clear_audio_output_buffers(QVContext *qvctx)
{
    if (qvctx->ao)
        ao_reset(qvctx->ao);
}

static void set_audio_status(QVContext *qvctx, int status, const char *msg)
{
    qvctx->audio_status = status;
    if (msg)
        QV_VERBOSE(qvctx->log, "%s\n", msg);
}

void reset_audio_state(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    if (ao_c) {
        ao_c->last_out_pts = QV_NOPTS_VALUE;
        ao_c->out_eof = ao_c->start_pts_known = ao_c->untimed_throttle = ao_c->underrun = false;
        ao_c->eof_passed = false;
        ao_c->held_end = QV_NOPTS_VALUE;
        ao_c->start_pts = QV_NOPTS_VALUE;
        if (ao_c->track && ao_c->track->dec)
            qv_decoder_wrapper_set_play_dir(ao_c->track->dec, qvctx->play_dir);
    }
    qvctx->audio_status = ao_c ? QV_STATUS_SYNCING : QV_STATUS_EOF;
    qvctx->av_delay = 0;
    qvctx->last_logged_audio_delay = -1;
}

void uninit_audio_out(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    if (ao_c) {
        ao_c->ao = nullptr;
        ao_c->ao_queue = nullptr;
        TA_FREEP(&ao_c->queue_filter);
    }
    if (qvctx->ao) {
        if ((qvctx->opts->gapless_audio || qvctx->stop_play == STOP_REASON_END_OF_FILE) && ao_is_playing(qvctx->ao) &&
            !get_internal_paused(qvctx)) {
            QV_VERBOSE(qvctx->log, "draining left over audio\n");
            ao_drain(qvctx->ao);
        }
        ao_uninit(qvctx->ao);
        qvctx->ao = nullptr;
        qv_notify(qvctx, QOV_EVENT_AUDIO_RECONFIG, nullptr);
    }
    TA_FREEP(&qvctx->ao_opened_format);
}

void uninit_audio_chain(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    if (!ao_c)
        return;
    if (ao_c->track) {
        qv_assert(ao_c->track->ao_c == ao_c);
        ao_c->track->ao_c = nullptr;
        free_track_decoder(ao_c->track);
    }
    if (ao_c->filter_src)
        qv_pin_disconnect(ao_c->filter_src);
    TA_FREEP(&ao_c->queue_filter);
    ta_free(ao_c->filter->f);
    ta_free(ao_c->ao_filter);
    ta_free(ao_c);
    qvctx->ao_chain = nullptr;
    qvctx->audio_status = QV_STATUS_EOF;
    qv_notify(qvctx, QOV_EVENT_AUDIO_RECONFIG, nullptr);
}

static double audio_start_pts(QVContext *qvctx, bool *wait)
{
    *wait = false;
    if (!qvctx->opts->initial_audio_sync)
        return QV_NOPTS_VALUE;
    vo_chain *vo_c = qvctx->vo_chain;
    if (vo_c && qvctx->video_status < QV_STATUS_EOF && !vo_c->is_sparse) {
        if (qvctx->video_status == QV_STATUS_SYNCING) {
            *wait = true;
            return QV_NOPTS_VALUE;
        }
        return qvctx->video_pts == QV_NOPTS_VALUE ? QV_NOPTS_VALUE : qvctx->video_pts - qvctx->opts->audio_delay;
    }
    return qvctx->precise_seek_active ? qvctx->precise_seek_pts : qvctx->playback_pts;
}

// An untimed output writes what it gets at once and stays started when it
// runs dry. Once it wrote all audio from before a reset, stop it, so that the
// new audio waits for the restart as after a seek instead of being written
// ahead of the video.
static void stop_drained_untimed_output(QVContext *qvctx)
{
    ao *out = qvctx->ao;
    if (out && ao_untimed(out) && ao_is_playing(out) && ao_get_delay(out) <= 0)
        ao_reset(out);
}

// An untimed output (a file, the encoder) takes audio as fast as it comes:
// hold the chain while the audio written is ahead of the video.
static void update_throttle(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    bool throttle = qvctx->audio_status == QV_STATUS_PLAYING && qvctx->av_delay > 0 && qvctx->ao &&
                    ao_untimed(qvctx->ao) && qvctx->video_status != QV_STATUS_EOF;
    if (ao_c && throttle != ao_c->untimed_throttle) {
        ao_c->untimed_throttle = throttle;
        qv_wakeup_core(qvctx);
        qv_filter_wakeup(ao_c->ao_filter);
    }
}

bool audio_encoder_lags(QVContext *qvctx, double pts)
{
    ao *out = qvctx->ao;
    ao_chain *ao_c = qvctx->ao_chain;
    if (!qvctx->encode_lavc_ctx || !out || !ao_c || !ao_untimed(out) || qvctx->audio_status != QV_STATUS_PLAYING)
        return false;
    // Only while audio is still to come: queued for the output's thread,
    // which wakes the core as it takes it, or on its way through a chain
    // that is not ended and not held back (it is held while ahead of the
    // video). The encoder takes audio as soon as it is queued, so at low
    // frame rates the audio of a frame's time is often still in the chain
    // when the frame is ready.
    bool coming = qv_async_queue_get_samples(ao_get_queue(out)) || (qvctx->av_delay <= 0 && !ao_c->out_eof);
    if (!coming)
        return false;
    double heard = playing_audio_pts(qvctx);
    bool lags = heard != QV_NOPTS_VALUE && heard + qvctx->opts->audio_delay < pts - 0.1;
    // Audio still in the chain may wait on the demuxer, which does not
    // always wake the core at once: look again soon.
    if (lags && !qv_async_queue_get_samples(ao_get_queue(out)))
        qv_set_timeout(qvctx, 0.01);
    return lags;
}

// The samples of the frame before the play end: as many as clipping at the
// end keeps (all of them without an end inside the frame).
static int samples_before_end(qv_aframe *af, double end)
{
    int size = qv_aframe_get_size(af);
    double f_end = qv_aframe_end_pts(af);
    if (end == QV_NOPTS_VALUE || f_end == QV_NOPTS_VALUE || f_end < end)
        return size;
    qv_aframe *head = qv_aframe_new_ref(af);
    qv_aframe_clip_timestamps(head, QV_NOPTS_VALUE, end);
    int keep = qv_aframe_get_size(head);
    ta_free(head);
    return keep;
}

// Cuts the frame after its first keep samples: the rest as a new frame, or
// null (the frame clipped at the end, as before) when no copy can be had.
static qv_aframe *split_frame(qv_aframe *af, int keep)
{
    int size = qv_aframe_get_size(af);
    qv_aframe *rest = qv_aframe_new_ref(af);
    qv_aframe_skip_samples(rest, keep);
    if (qv_aframe_get_size(rest) != size - keep)
        TA_FREEP(&rest);
    qv_aframe_set_size(af, keep);
    return rest;
}

// Passes one frame from the chain into the output's queue. Audio from the
// play end on is held, not dropped: an end moved later lets it through.
static void pass_frame(ao_chain *ao_c, qv_frame frame)
{
    QVContext *qvctx = ao_c->qvctx;
    qv_aframe *af = (qv_aframe *)frame.data;
    double start = qvctx->audio_status == QV_STATUS_SYNCING && ao_c->start_pts_known ? ao_c->start_pts : QV_NOPTS_VALUE;
    qv_aframe_clip_timestamps(af, start, QV_NOPTS_VALUE);
    if (!qv_aframe_get_size(af)) {
        qv_frame_unref(&frame);
        qv_filter_internal_mark_progress(ao_c->ao_filter); // read on
        return;
    }
    double end = get_play_end_pts(qvctx);
    int samples = samples_before_end(af, end);
    if (!samples) {
        qv_pin_out_unread(ao_c->ao_filter->ppins[0], frame);
        ao_c->held_end = end;
        if (!ao_c->eof_passed) {
            ao_c->eof_passed = true;
            qv_pin_in_write(ao_c->queue_filter->pins[0], qv_make_frame(QV_FRAME_EOF, nullptr));
            ao_c->out_eof = true;
            qv_wakeup_core(qvctx);
        }
        return;
    }
    if (qvctx->audio_status == QV_STATUS_DRAINING || qvctx->audio_status == QV_STATUS_EOF) {
        qv_pin_out_unread(ao_c->ao_filter->ppins[0], frame);
        // The chain goes on: syncing must wait for this frame, not find
        // the old end and drain again.
        ao_c->start_pts_known = ao_c->out_eof = false;
        qvctx->audio_status = QV_STATUS_SYNCING;
        qv_wakeup_core(qvctx);
        QV_VERBOSE(ao_c->log, "new audio frame after EOF\n");
        return;
    }
    // Across the play end: the part before it goes on, the rest is put back
    // and held on the next step.
    if (samples < qv_aframe_get_size(af)) {
        if (qv_aframe *rest = split_frame(af, samples)) {
            qv_pin_out_unread(ao_c->ao_filter->ppins[0], qv_make_frame(QV_FRAME_AUDIO, rest));
            qv_filter_internal_mark_progress(ao_c->ao_filter);
        }
    }
    ao_c->out_eof = false;
    ao_c->eof_passed = false;
    qvctx->audio_samples_written += samples;
    qvctx->audio_frames_shown++;
    if (qvctx->video_status != QV_STATUS_EOF)
        qvctx->av_delay += samples / (qv_aframe_get_rate(af) / qvctx->audio_speed);
    ao_c->last_out_pts = qv_aframe_end_pts(af);
    update_throttle(qvctx);
    if (qvctx->audio_status == QV_STATUS_SYNCING && qvctx->ao && ao_is_playing(qvctx->ao)) {
        qvctx->audio_status = QV_STATUS_READY;
        QV_VERBOSE(ao_c->log, "previous audio still playing; continuing\n");
    }
    qv_pin_in_write(ao_c->queue_filter->pins[0], frame);
}

static void ao_process(qv_filter *f)
{
    ao_chain *ao_c = *(ao_chain **)f->priv;
    QVContext *qvctx = ao_c->qvctx;
    if (!ao_c->queue_filter) {
        qv_pin_out_request_data(f->ppins[0]);
        qv_frame frame = qv_pin_out_read(f->ppins[0]);
        if (frame.type == QV_FRAME_EOF) {
            QV_VERBOSE(ao_c->log, "got EOF with no data before it\n");
            ao_c->out_eof = true;
            qvctx->audio_status = QV_STATUS_DRAINING;
            qv_wakeup_core(qvctx);
        } else if (frame.type) {
            qv_pin_out_unread(f->ppins[0], frame);
        }
        return;
    }
    if (qvctx->audio_status != QV_STATUS_PLAYING) {
        if (qv_async_queue_is_full(ao_c->ao_queue))
            qv_wakeup_core(qvctx);
        if (qvctx->audio_status == QV_STATUS_SYNCING && !ao_c->start_pts_known)
            return;
    }
    if (ao_c->untimed_throttle || !qv_pin_in_needs_data(ao_c->queue_filter->pins[0]))
        return;
    qv_frame frame = qv_pin_out_read(f->ppins[0]);
    if (frame.type == QV_FRAME_EOF) {
        QV_VERBOSE(ao_c->log, "audio filter EOF\n");
        ao_c->out_eof = true;
        qv_wakeup_core(qvctx);
        qv_pin_in_write(ao_c->queue_filter->pins[0], frame);
    } else if (frame.type == QV_FRAME_AUDIO) {
        pass_frame(ao_c, frame);
    } else {
        qv_frame_unref(&frame);
        qv_pin_out_request_data(f->ppins[0]);
    }
}

static const qv_filter_info ao_filter_info = {
    .name = "ao",
    .priv_size = sizeof(ao_chain *),
    .process = ao_process,
};

static bool init_audio_decoder(QVContext *qvctx, track *t)
{
    qv_assert(!t->dec);
    if (t->stream) {
        t->dec = qv_decoder_wrapper_create(qvctx->filter_root, t->stream);
        if (t->dec) {
            qv_decoder_wrapper_set_spdif_flag(t->dec, true);
            if (qv_decoder_wrapper_reinit(t->dec))
                return true;
            free_track_decoder(t);
        }
    }
    error_on_track(qvctx, t);
    return false;
}

int recreate_audio_filters(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    qv_assert(ao_c);
    if (!qv_output_chain_update_filters(ao_c->filter, qvctx->opts->af_settings)) {
        QV_ERR(qvctx->log, "Audio filter initialized failed!\n");
        return -1;
    }
    update_playback_speed(qvctx);
    qv_notify(qvctx, QOV_EVENT_AUDIO_RECONFIG, nullptr);
    return 0;
}

int reinit_audio_filters(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    if (!ao_c)
        return 0;
    double delay = qv_output_get_measured_total_delay(ao_c->filter);
    if (recreate_audio_filters(qvctx) < 0)
        return -1;
    // Audio held in the replaced filters is lost: show the gap by a refresh.
    double dropped = delay - qv_output_get_measured_total_delay(ao_c->filter);
    if (qvctx->audio_status == QV_STATUS_PLAYING && dropped >= 0.2)
        issue_refresh_seek(qvctx, SEEK_PREC_EXACT);
    return 1;
}

void reinit_audio_chain_src(QVContext *qvctx, track *t)
{
    qv_assert(!qvctx->ao_chain);
    qv_notify(qvctx, QOV_EVENT_AUDIO_RECONFIG, nullptr);
    ao_chain *ao_c = ta_xnew(nullptr, ao_chain);
    qvctx->ao_chain = ao_c;
    ao_c->qvctx = qvctx;
    ao_c->log = qvctx->log;
    ao_c->spdif_passthrough = true;
    ao_c->last_out_pts = ao_c->held_end = QV_NOPTS_VALUE;
    ao_c->delay = qvctx->opts->audio_delay;
    ao_c->filter = qv_output_chain_create(qvctx->filter_root, QV_OUTPUT_CHAIN_AUDIO);
    ao_c->ao_filter = qv_filter_create(qvctx->filter_root, &ao_filter_info);
    if (!ao_c->filter || !ao_c->ao_filter)
        goto fail;
    *(ao_chain **)ao_c->ao_filter->priv = ao_c;
    qv_filter_add_pin(ao_c->ao_filter, QV_PIN_IN, "in");
    qv_pin_connect(ao_c->ao_filter->pins[0], qv_filter_get_named_pin(ao_c->filter->f, "out"));
    if (t) {
        ao_c->track = t;
        t->ao_c = ao_c;
        if (!init_audio_decoder(qvctx, t))
            goto fail;
        ao_c->dec_src = t->dec->f->pins[0];
        qv_pin_connect(qv_filter_get_named_pin(ao_c->filter->f, "in"), ao_c->dec_src);
    }
    reset_audio_state(qvctx);
    if (recreate_audio_filters(qvctx) < 0)
        goto fail;
    if (qvctx->ao)
        audio_update_volume(qvctx);
    qv_wakeup_core(qvctx);
    return;
fail:
    uninit_audio_chain(qvctx);
    uninit_audio_out(qvctx);
    error_on_track(qvctx, t);
}

void reinit_audio_chain(QVContext *qvctx)
{
    track *t = qvctx->current_track[0][TRACK_AUDIO];
    if (!t || !t->stream) {
        if (!qvctx->encode_lavc_ctx)
            uninit_audio_out(qvctx);
        error_on_track(qvctx, t);
        return;
    }
    reinit_audio_chain_src(qvctx, t);
}

// An output that stopped while audio plays ran dry: at the chain's end that
// is the end of audio, else an underrun, reported once. The output starts
// again once the queue is full (or the chain ended); the check is repeated
// on every step while the underrun is pending, since the input that ran out
// may take a while to come back.
static void handle_underrun(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    ao *out = qvctx->ao;
    // An output kept from the previous file is not yet linked to this
    // chain's queue: there is nothing of this chain to judge yet.
    if (!out || !ao_c || !ao_c->ao_queue)
        return;
    if (qvctx->audio_status != QV_STATUS_PLAYING && qvctx->audio_status != QV_STATUS_DRAINING)
        return;
    if (!ao_is_playing(out) && !ao_c->ao_underrun) {
        bool queue_empty = !qv_async_queue_get_frames(ao_c->ao_queue);
        if (ao_c->out_eof && queue_empty) {
            QV_VERBOSE(qvctx->log, "AO signaled EOF (while in state %s)\n", chain_status_name(qvctx->audio_status));
            qvctx->audio_status = QV_STATUS_EOF;
            qv_wakeup_core(qvctx);
            ao_reset(out);
            return;
        }
        QV_WARN(qvctx->log, "Audio device underrun detected.\n");
        ao_c->ao_underrun = ao_c->underrun = true;
    }
    if (ao_c->ao_underrun && (ao_c->out_eof || qv_async_queue_is_full(ao_c->ao_queue))) {
        QV_VERBOSE(qvctx->log, "restarting audio after underrun\n");
        ao_start(out);
        ao_c->ao_underrun = ao_c->underrun = false;
    }
}

void audio_chain_failed(QVContext *qvctx)
{
    track *t = qvctx->ao_chain ? qvctx->ao_chain->track : nullptr;
    uninit_audio_chain(qvctx);
    uninit_audio_out(qvctx);
    error_on_track(qvctx, t);
}

// The demuxer goes on where it is, so what the filters hold is still to be
// played: only the audio chain starts over (which clears the decoder's reset
// flag), and video keeps its decoder, whose state a flush would lose up to
// the next keyframe.
static void restart_after_timestamp_reset(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    qv_filter_reset(ao_c->track->dec->f);
    qv_filter_reset(ao_c->filter->f);
    qv_filter_reset(ao_c->ao_filter);
    reset_playback_sync(qvctx);
}

void fill_audio_out_buffers(QVContext *qvctx)
{
    if (qvctx->ao && ao_query_and_reset_events(qvctx->ao, AO_EVT_RELOAD))
        reload_audio_output(qvctx);
    update_throttle(qvctx);
    ao_chain *ao_c = qvctx->ao_chain;
    if (!ao_c)
        return;
    if (qv_filter_has_failed(ao_c->filter->f)) {
        track *t = ao_c->track;
        uninit_audio_chain(qvctx);
        error_on_track(qvctx, t);
        return;
    }
    if (ao_c->filter->ao_needs_update && !audio_handle_new_format(qvctx))
        return;
    ao_c = qvctx->ao_chain;
    if (!ao_c)
        return;
    if (qvctx->vo_chain && ao_c->track && ao_c->track->dec && qv_decoder_wrapper_get_pts_reset(ao_c->track->dec)) {
        QV_WARN(qvctx->log, "Reset playback due to audio timestamp reset.\n");
        restart_after_timestamp_reset(qvctx);
        qv_wakeup_core(qvctx);
        return;
    }
    ao_c = qvctx->ao_chain;
    if (!ao_c)
        return;
    if (qvctx->audio_status == QV_STATUS_SYNCING) {
        bool wait;
        double pts = audio_start_pts(qvctx, &wait);
        bool known = !wait;
        stop_drained_untimed_output(qvctx);
        if (qvctx->ao && ao_is_playing(qvctx->ao) && qvctx->video_status != QV_STATUS_EOF) {
            QV_VERBOSE(qvctx->log, "blocked, waiting for old audio to play\n");
            known = false;
        }
        if (known != ao_c->start_pts_known || pts != ao_c->start_pts) {
            ao_c->start_pts_known = known;
            ao_c->start_pts = pts;
            qv_filter_wakeup(ao_c->ao_filter);
        }
        if (qvctx->ao && ao_c->ao_queue && qv_async_queue_is_full(ao_c->ao_queue)) {
            set_audio_status(qvctx, QV_STATUS_READY, "audio ready");
        } else if (ao_c->out_eof) {
            set_audio_status(qvctx, QV_STATUS_READY, "audio ready (and EOF)");
        }
    }
    if (ao_c->held_end != QV_NOPTS_VALUE && get_play_end_pts(qvctx) != ao_c->held_end) {
        ao_c->held_end = QV_NOPTS_VALUE;
        qv_filter_wakeup(ao_c->ao_filter);
    }
    handle_underrun(qvctx);
    if (qvctx->audio_status == QV_STATUS_PLAYING && ao_c->out_eof)
        set_audio_status(qvctx, QV_STATUS_DRAINING, "audio draining");
    if (qvctx->audio_status == QV_STATUS_DRAINING &&
        (!qvctx->ao || !ao_is_playing(qvctx->ao) || qvctx->opts->gapless_audio != 0))
        set_audio_status(qvctx, QV_STATUS_EOF, "audio EOF reached");
    if (qvctx->restart_complete)
        audio_start_ao(qvctx);
}

void audio_start_ao(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    if (!ao_c || !qvctx->ao || qvctx->audio_status != QV_STATUS_READY)
        return;
    bool wait;
    double start = audio_start_pts(qvctx, &wait);
    if (wait)
        return;
    double heard = playing_audio_pts(qvctx);
    if (start != QV_NOPTS_VALUE && heard != QV_NOPTS_VALUE && start < heard && qvctx->video_status != QV_STATUS_EOF) {
        double diff = (heard - start) / qvctx->opts->playback_speed;
        if (!get_internal_paused(qvctx))
            qv_set_timeout(qvctx, diff);
        if (qvctx->last_logged_audio_delay != diff) {
            QV_VERBOSE(qvctx->log, "delaying audio start %f vs. %f, diff=%f\n", heard, start, diff);
            qvctx->last_logged_audio_delay = diff;
        }
        ao_c->delaying_audio_start = true;
        return;
    }
    QV_VERBOSE(qvctx->log, "starting audio playback\n");
    ao_c->delaying_audio_start = false;
    ao_start(qvctx->ao);
    qvctx->audio_status = QV_STATUS_PLAYING;
    if (ao_c->out_eof)
        set_audio_status(qvctx, QV_STATUS_DRAINING, "audio draining");
    ao_c->underrun = false;
    qvctx->last_logged_audio_delay = -1;
    qv_wakeup_core(qvctx);
}
