// Opening the audio output for the format at the audio chain's end, the
// fall back from compressed passthrough to PCM, and reopening the output
// when it asks for a reload.
#include <stdio.h>
#include <string.h>

#include "audio/aframe.h"
#include "audio/chmap_sel.h"
#include "audio/format.h"
#include "audio/out/ao.h"
#include "common/msg.h"
#include "filters/async_queue.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/f_output_chain.h"
#include "filters/filter_internal.h"
#include "misc/qv_assert.h"
#include "options/options.h"
#include "player/command.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "ta/ta.h"

namespace {

void ao_chain_set_ao(ao_chain *ao_c, ao *out)
{
    if (ao_c->ao != out) {
        qv_assert(!ao_c->ao);
        ao_c->ao = out;
        ao_c->ao_queue = ao_get_queue(out);
        ao_c->queue_filter = qv_async_queue_create_filter(ao_c->ao_filter, QV_PIN_IN, ao_c->ao_queue);
        qv_async_queue_set_notifier(ao_c->queue_filter, ao_c->ao_filter);
        qv_filter_set_high_priority(ao_c->queue_filter, true);
        audio_update_volume(ao_c->qvctx);
    }
    // A format change within the stream leaves the output linked: the
    // converter still waits to be given it back.
    if (ao_c->filter->ao_needs_update)
        qv_output_chain_set_ao(ao_c->filter, out);
    qv_filter_wakeup(ao_c->ao_filter);
}

bool keep_weak_output(QVContext *qvctx, qv_aframe *fmt)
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

// A compressed format whose passthrough has not failed yet: when the output
// refuses it, the chain can still decode to PCM.
bool passthrough_pending(ao_chain *ao_c, int format)
{
    return ao_c->spdif_passthrough && !ao_c->spdif_failed && af_fmt_is_spdif(format);
}

// Whether the file has a video track that is more than a picture: the
// audio is then not heard as music.
bool has_real_video(QVContext *qvctx)
{
    if (qvctx->vo_chain && qvctx->vo_chain->is_coverart)
        return false;
    for (int n = 0; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        if (t->type == TRACK_VIDEO && !t->attached_picture && !t->image)
            return true;
    }
    return false;
}

int output_flags(QVContext *qvctx, int format)
{
    QVOpts *o = qvctx->opts;
    int flags = 0;
    if (o->ao_null_fallback && !passthrough_pending(qvctx->ao_chain, format))
        flags |= AO_INIT_NULL_FALLBACK;
    if (o->audio_stream_silence)
        flags |= AO_INIT_STREAM_SILENCE;
    if (o->ao_exclusive)
        flags |= AO_INIT_EXCLUSIVE;
    bool explicit_layout = o->audio_output_channels.set && !o->audio_output_channels.auto_safe;
    if (af_fmt_is_pcm(format) && !explicit_layout)
        flags |= AO_INIT_SAFE_MULTICHANNEL_ONLY;
    if (!has_real_video(qvctx))
        flags |= AO_INIT_MEDIA_ROLE_MUSIC;
    return flags;
}

// The layout to open the output with: for PCM with "audio-channels" set to
// a list, the entry of the list that suits the stream's layout best.
qv_chmap output_layout(QVContext *qvctx, qv_aframe *fmt)
{
    qv_chmap map = {};
    qv_aframe_get_chmap(fmt, &map);
    m_channel_list *list = &qvctx->opts->audio_output_channels;
    if (!af_fmt_is_pcm(qv_aframe_get_format(fmt)) || !list->set || list->auto_safe || !list->num_chmaps)
        return map;
    qv_chmap chosen = map;
    // No fitting entry: the stream's own layout, which the output may still take.
    return qv_chmap_sel_list(&chosen, list->chmaps, list->num_chmaps) ? chosen : map;
}

void close_output(QVContext *qvctx)
{
    ao_uninit(qvctx->ao);
    qvctx->ao = nullptr;
    TA_FREEP(&qvctx->ao_opened_format);
}

// Decodes the track to PCM from now on; false when the decoder cannot be
// reinitialised (chain and output are then torn down).
bool fall_back_to_pcm(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    QV_VERBOSE(qvctx->log, "Falling back to PCM output.\n");
    ao_c->spdif_passthrough = false;
    ao_c->spdif_failed = true;
    qv_decoder_wrapper_set_spdif_flag(ao_c->track->dec, false);
    if (!qv_decoder_wrapper_reinit(ao_c->track->dec)) {
        audio_chain_failed(qvctx);
        return false;
    }
    reset_audio_state(qvctx);
    qv_output_chain_reset_harder(ao_c->filter);
    // The requests pending before the reset are to be made again.
    qv_filter_wakeup(ao_c->filter->f);
    qv_wakeup_core(qvctx);
    return true;
}

void report_output(QVContext *qvctx)
{
    int rate, format;
    qv_chmap ch;
    ao_get_format(qvctx->ao, &rate, &format, &ch);
    char name[QV_CHMAP_STR_SIZE], readable[QV_CHMAP_STR_SIZE];
    qv_chmap_to_str_buf(name, sizeof(name), &ch);
    qv_chmap_to_str_hr_buf(readable, sizeof(readable), &ch);
    char layout[2 * QV_CHMAP_STR_SIZE + 4];
    if (strcmp(name, readable) != 0)
        snprintf(layout, sizeof(layout), "%s (%s)", name, readable);
    else
        snprintf(layout, sizeof(layout), "%s", name);
    QV_INFO(qvctx->log, "AO: [%s] %dHz %s %dch %s\n", ao_get_name(qvctx->ao), rate, layout, ch.num,
            af_fmt_to_str(format));
    QV_VERBOSE(qvctx->log, "AO: Description: %s\n", ao_get_description(qvctx->ao));
}

void open_audio_output(QVContext *qvctx, qv_aframe *fmt)
{
    ao_chain *ao_c = qvctx->ao_chain;
    uninit_audio_out(qvctx);
    int format = qv_aframe_get_format(fmt);
    bool pending = passthrough_pending(ao_c, format);
    qvctx->ao_opened_format = qv_aframe_create();
    qv_aframe_config_copy(qvctx->ao_opened_format, fmt);
    qv_chmap map = output_layout(qvctx, fmt);
    qvctx->ao = ao_init_best(qvctx->global, output_flags(qvctx, format), qv_wakeup_core_cb, qvctx,
                             qvctx->encode_lavc_ctx, qv_aframe_get_rate(fmt), format, map);
    if (qvctx->ao && af_fmt_is_spdif(format) && qvctx->ao->format != format) {
        QV_ERR(qvctx->log, "Passthrough format unsupported.\n");
        close_output(qvctx);
    }
    if (!qvctx->ao) {
        TA_FREEP(&qvctx->ao_opened_format);
        if (pending && ao_c->track && ao_c->track->dec) {
            fall_back_to_pcm(qvctx);
            return;
        }
        QV_ERR(qvctx->log, "Could not open/initialize audio device -> no sound.\n");
        qvctx->play_error = QOV_ERROR_AO_INIT_FAILED;
        audio_chain_failed(qvctx);
        return;
    }
    report_output(qvctx);
    update_window_title(qvctx, true);
    ao_set_paused(qvctx->ao, qvctx->paused, qvctx->audio_status == QV_STATUS_EOF);
    ao_chain_set_ao(ao_c, qvctx->ao);
    audio_update_volume(qvctx);
    if (qvctx->audio_status == QV_STATUS_PLAYING)
        ao_start(qvctx->ao);
    qv_wakeup_core(qvctx);
    qv_notify(qvctx, QOV_EVENT_AUDIO_RECONFIG, nullptr);
}

} // namespace

// A new format at the chain's end: reuse or open an output; false to wait.
bool audio_handle_new_format(QVContext *qvctx)
{
    ao_chain *ao_c = qvctx->ao_chain;
    qv_aframe *fmt = qv_aframe_create();
    qv_aframe_config_copy(fmt, ao_c->filter->output_aformat);
    if (!qv_aframe_config_is_valid(fmt)) {
        ta_free(fmt);
        audio_chain_failed(qvctx);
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
    // An encoder is opened once per output file: in encoding mode the
    // output stays, and the chain converts to its format.
    int gapless = o->gapless_audio;
    bool keep = gapless == 1 || qvctx->encode_lavc_ctx || (gapless == -1 && keep_weak_output(qvctx, fmt));
    if (qvctx->ao && keep) {
        ao_chain_set_ao(ao_c, qvctx->ao);
        ta_free(fmt);
        return true;
    }
    // Audio still queued for the old output is played before it is closed:
    // the wait ends once the output was started and audio is playing.
    if (qvctx->ao && qv_async_queue_get_frames(ao_get_queue(qvctx->ao)) && qvctx->audio_status == QV_STATUS_SYNCING)
        qvctx->audio_status = QV_STATUS_READY;
    if (qvctx->audio_status == QV_STATUS_READY) {
        ta_free(fmt);
        return false;
    }
    open_audio_output(qvctx, fmt);
    ta_free(fmt);
    // After a fall back to PCM the chain waits for the decoder's new format.
    return qvctx->ao_chain && qvctx->ao;
}

// The output asked to be reopened (its device's format changed, or it lost
// its buffers): close it; the chain's next format opens a new one, and a
// passthrough that failed before is tried again.
void reload_audio_output(QVContext *qvctx)
{
    if (!qvctx->ao)
        return;
    ao_reset(qvctx->ao);
    uninit_audio_out(qvctx);
    reinit_audio_filters(qvctx);
    ao_chain *ao_c = qvctx->ao_chain;
    if (ao_c) {
        reset_audio_state(qvctx);
        qv_output_chain_reset_harder(ao_c->filter);
        qv_filter_wakeup(ao_c->filter->f);
        if (ao_c->spdif_failed && ao_c->track && ao_c->track->dec) {
            ao_c->spdif_failed = false;
            ao_c->spdif_passthrough = true;
            qv_decoder_wrapper_set_spdif_flag(ao_c->track->dec, true);
            if (!qv_decoder_wrapper_reinit(ao_c->track->dec)) {
                QV_ERR(qvctx->log, "Error reinitializing audio.\n");
                audio_chain_failed(qvctx);
            }
        }
    }
    qv_wakeup_core(qvctx);
}
