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
    if (o->pitch_correction)
        qv_output_chain_set_audio_speed(ao_c->filter, o->playback_speed / pitch,
                                        pitch * qvctx->audio_speed_correction, 1);
    else
        qv_output_chain_set_audio_speed(ao_c->filter, 1 / pitch, pitch * qvctx->audio_speed, 1);
}

float audio_get_gain(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    if (o->softvol_mute)
        return 0;
    double gain = 1;
    if (o->rgain_fallback)
        gain = pow(10.0, o->rgain_fallback / 20.0);
    double vol = o->softvol_volume > 0 ? pow(o->softvol_volume / 100.0, 3) : 0;
    return (float)(pow(10.0, o->softvol_gain / 20.0) * gain * vol);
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

// Passes one frame from the chain into the output's queue.
static void pass_frame(ao_chain *ao_c, qv_frame frame)
{
    QVContext *qvctx = ao_c->qvctx;
    qv_aframe *af = (qv_aframe *)frame.data;
    double end = get_play_end_pts(qvctx);
    if (end != QV_NOPTS_VALUE && qv_aframe_get_pts(af) >= end) {
        qv_frame_unref(&frame);
        if (!ao_c->eof_passed) {
            ao_c->eof_passed = true;
            qv_pin_in_write(ao_c->queue_filter->pins[0], qv_make_frame(QV_FRAME_EOF, nullptr));
            ao_c->out_eof = true;
            qv_wakeup_core(qvctx);
        }
        return;
    }
    double start = qvctx->audio_status == QV_STATUS_SYNCING && ao_c->start_pts_known ? ao_c->start_pts : QV_NOPTS_VALUE;
    qv_aframe_clip_timestamps(af, start, end);
    int samples = qv_aframe_get_size(af);
    if (!samples) {
        qv_frame_unref(&frame);
        qv_filter_internal_mark_progress(ao_c->ao_filter); // read on
        return;
    }
    if (qvctx->audio_status == QV_STATUS_DRAINING || qvctx->audio_status == QV_STATUS_EOF) {
        qv_pin_out_unread(ao_c->ao_filter->ppins[0], frame);
        ao_c->start_pts_known = false;
        qvctx->audio_status = QV_STATUS_SYNCING;
        qv_wakeup_core(qvctx);
        QV_VERBOSE(ao_c->log, "new audio frame after EOF\n");
        return;
    }
    ao_c->out_eof = false;
    qvctx->audio_samples_written += samples;
    qvctx->audio_frames_shown++;
    if (qvctx->video_status != QV_STATUS_EOF)
        qvctx->av_delay += samples / (qv_aframe_get_rate(af) / qvctx->audio_speed);
    ao_c->last_out_pts = qv_aframe_end_pts(af);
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

static void ao_chain_set_ao(ao_chain *ao_c, ao *out)
{
    if (ao_c->ao == out)
        return;
    qv_assert(!ao_c->ao);
    ao_c->ao = out;
    ao_c->ao_queue = ao_get_queue(out);
    ao_c->queue_filter = qv_async_queue_create_filter(ao_c->ao_filter, QV_PIN_IN, ao_c->ao_queue);
    qv_async_queue_set_notifier(ao_c->queue_filter, ao_c->ao_filter);
    qv_filter_set_high_priority(ao_c->queue_filter, true);
    audio_update_volume(ao_c->qvctx);
    if (ao_c->filter->ao_needs_update)
        qv_output_chain_set_ao(ao_c->filter, out);
    qv_filter_wakeup(ao_c->ao_filter);
}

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

static int recreate_audio_filters(QVContext *qvctx)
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

void reinit_audio_chain_src(QVContext *qvctx, track *t)
{
    qv_assert(!qvctx->ao_chain);
    qv_notify(qvctx, QOV_EVENT_AUDIO_RECONFIG, nullptr);
    ao_chain *ao_c = ta_xnew(nullptr, ao_chain);
    qvctx->ao_chain = ao_c;
    ao_c->qvctx = qvctx;
    ao_c->log = qvctx->log;
    ao_c->spdif_passthrough = true;
    ao_c->last_out_pts = QV_NOPTS_VALUE;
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

static bool keep_weak_output(QVContext *qvctx, qv_aframe *fmt)
{
    if (!qvctx->ao_opened_format)
        return false;
    qv_aframe *conv = qv_aframe_create();
    qv_aframe_config_copy(conv, fmt);
    int ao_format = qv_aframe_get_format(qvctx->ao_opened_format);
    bool same = af_format_conversion_score(ao_format, qv_aframe_get_format(fmt)) > INT32_MIN &&
                qv_aframe_set_format(conv, ao_format) && qv_aframe_config_equals(conv, qvctx->ao_opened_format);
    ta_free(conv);
    return same;
}

static void open_audio_output(QVContext *qvctx, qv_aframe *fmt)
{
    ao_chain *ao_c = qvctx->ao_chain;
    QVOpts *o = qvctx->opts;
    uninit_audio_out(qvctx);
    int flags = 0;
    if (o->ao_null_fallback && !ao_c->spdif_passthrough)
        flags |= AO_INIT_NULL_FALLBACK;
    if (o->audio_stream_silence)
        flags |= AO_INIT_STREAM_SILENCE;
    if (o->ao_exclusive)
        flags |= AO_INIT_EXCLUSIVE;
    bool explicit_layout = o->audio_output_channels.set && !o->audio_output_channels.auto_safe;
    if (af_fmt_is_pcm(qv_aframe_get_format(fmt)) && !explicit_layout)
        flags |= AO_INIT_SAFE_MULTICHANNEL_ONLY;
    if (!qvctx->vo_chain || qvctx->vo_chain->is_coverart)
        flags |= AO_INIT_MEDIA_ROLE_MUSIC;
    qvctx->ao_opened_format = qv_aframe_create();
    qv_aframe_config_copy(qvctx->ao_opened_format, fmt);
    qv_chmap map = {};
    qv_aframe_get_chmap(fmt, &map);
    qvctx->ao = ao_init_best(qvctx->global, flags, qv_wakeup_core_cb, qvctx, qvctx->encode_lavc_ctx, qv_aframe_get_rate(fmt),
                             qv_aframe_get_format(fmt), map);
    if (!qvctx->ao) {
        QV_ERR(qvctx->log, "Could not open/initialize audio device -> no sound.\n");
        qvctx->play_error = QOV_ERROR_AO_INIT_FAILED;
        track *t = ao_c->track;
        uninit_audio_chain(qvctx);
        uninit_audio_out(qvctx);
        error_on_track(qvctx, t);
        return;
    }
    int rate, format;
    qv_chmap ch;
    ao_get_format(qvctx->ao, &rate, &format, &ch);
    char name[128];
    qv_chmap_to_str_buf(name, sizeof(name), &ch);
    QV_INFO(qvctx->log, "AO: [%s] %dHz %s %dch %s\n", ao_get_name(qvctx->ao), rate, name, ch.num,
            af_fmt_to_str(format));
    QV_VERBOSE(qvctx->log, "AO: Description: %s\n", ao_get_description(qvctx->ao));
    ao_set_paused(qvctx->ao, qvctx->paused, qvctx->audio_status == QV_STATUS_EOF);
    ao_chain_set_ao(ao_c, qvctx->ao);
    audio_update_volume(qvctx);
    if (qvctx->audio_status == QV_STATUS_PLAYING)
        ao_start(qvctx->ao);
    qv_wakeup_core(qvctx);
    qv_notify(qvctx, QOV_EVENT_AUDIO_RECONFIG, nullptr);
}

// A new format at the chain's end: reuse or open an output; false to wait.
static bool handle_new_format(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    qv_aframe *fmt = qv_aframe_create();
    qv_aframe_config_copy(fmt, ao_c->filter->output_aformat);
    if (!qv_aframe_config_is_valid(fmt)) {
        ta_free(fmt);
        track *t = ao_c->track;
        uninit_audio_chain(qvctx);
        uninit_audio_out(qvctx);
        error_on_track(qvctx, t);
        return false;
    }
    QVOpts *o = qvctx->opts;
    if (af_fmt_is_pcm(qv_aframe_get_format(fmt))) {
        if (o->force_srate)
            qv_aframe_set_rate(fmt, o->force_srate);
        if (o->audio_output_format)
            qv_aframe_set_format(fmt, o->audio_output_format);
        if (o->audio_output_channels.num_chmaps == 1)
            qv_aframe_set_chmap(fmt, &o->audio_output_channels.chmaps[0]);
    }
    int gapless = o->gapless_audio;
    if (qvctx->ao && (gapless == 1 || (gapless == -1 && keep_weak_output(qvctx, fmt)))) {
        ao_chain_set_ao(ao_c, qvctx->ao);
        ta_free(fmt);
        return true;
    }
    if (qvctx->ao && qv_async_queue_get_frames(ao_get_queue(qvctx->ao)) && qvctx->audio_status == QV_STATUS_SYNCING)
        qvctx->audio_status = QV_STATUS_READY;
    if (qvctx->ao && qvctx->audio_status == QV_STATUS_READY && ao_is_playing(qvctx->ao)) {
        ta_free(fmt);
        return false;
    }
    open_audio_output(qvctx, fmt);
    ta_free(fmt);
    return qvctx->ao_chain != nullptr;
}

static void handle_underrun(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    ao *out = qvctx->ao;
    if (!out || ao_is_playing(out) || ao_c->ao_underrun)
        return;
    if (qvctx->audio_status != QV_STATUS_PLAYING && qvctx->audio_status != QV_STATUS_DRAINING)
        return;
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
    if (ao_c->out_eof || qv_async_queue_is_full(ao_c->ao_queue)) {
        QV_VERBOSE(qvctx->log, "restarting audio after underrun\n");
        ao_start(out);
        ao_c->ao_underrun = ao_c->underrun = false;
    }
}

void fill_audio_out_buffers(QVContext *qvctx)
{
    if (qvctx->ao && ao_query_and_reset_events(qvctx->ao, AO_EVT_RELOAD))
        ao_reset(qvctx->ao);
    ao_chain *ao_c = qvctx->ao_chain;
    if (!ao_c)
        return;
    if (qv_filter_has_failed(ao_c->filter->f)) {
        track *t = ao_c->track;
        uninit_audio_chain(qvctx);
        error_on_track(qvctx, t);
        return;
    }
    if (ao_c->filter->ao_needs_update && !handle_new_format(qvctx))
        return;
    ao_c = qvctx->ao_chain;
    if (!ao_c)
        return;
    if (qvctx->audio_status == QV_STATUS_SYNCING) {
        bool wait;
        double pts = audio_start_pts(qvctx, &wait);
        bool known = !wait;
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
