// The complex filter graph ("lavfi-complex"): its input pads are fed by the
// tracks named "vid1", "aid2", ..., its outputs "vo" and "ao" feed the video
// and audio chains.
#include <string.h>

#include "common/msg.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/f_lavfi.h"
#include "filters/f_output_chain.h"
#include "filters/filter.h"
#include "misc/qv_assert.h"
#include "options/options.h"
#include "player/command.h"
#include "player/option_effects.h"
#include "player/play.h"
#include "ta/ta.h"

static void kill_outputs(QVContext *qvctx, track *t)
{
    if (t->vo_c || t->ao_c) {
        QV_VERBOSE(qvctx->log, "deselecting track %d for lavfi-complex option\n", t->user_tid);
        qv_switch_track(qvctx, t->type, nullptr, 0);
    }
    qv_assert(!t->vo_c && !t->ao_c);
}

static void detach_graph(QVContext *qvctx)
{
    for (int n = 0; n < qvctx->num_tracks; n++)
        qvctx->tracks[n]->sink = nullptr;
    if (qvctx->vo_chain)
        qvctx->vo_chain->filter_src = nullptr;
    if (qvctx->ao_chain)
        qvctx->ao_chain->filter_src = nullptr;
    TA_FREEP(&qvctx->lavfi);
    TA_FREEP(&qvctx->lavfi_graph);
}

static qv_pin *find_pad(qv_filter *f, const char *name, qv_pin_dir dir)
{
    qv_pin *p = qv_filter_get_named_pin(f, name);
    return p && qv_pin_get_dir(p) == dir ? p : nullptr;
}

// Connects the "vo" or "ao" output to its chain, made without a track.
static void wire_output(QVContext *qvctx, int type)
{
    qv_pin *pad = find_pad(qvctx->lavfi, type == TRACK_VIDEO ? "vo" : "ao", QV_PIN_OUT);
    if (!pad)
        return;
    if (type == TRACK_VIDEO) {
        if (qvctx->vo_chain && qvctx->vo_chain->track)
            kill_outputs(qvctx, qvctx->vo_chain->track);
        if (!qvctx->vo_chain)
            reinit_video_chain_src(qvctx, nullptr);
        qv_assert(qvctx->vo_chain && !qvctx->vo_chain->track);
        qvctx->vo_chain->filter_src = pad;
        qv_pin_connect(qv_filter_get_named_pin(qvctx->vo_chain->filter->f, "in"), pad);
    } else {
        if (qvctx->ao_chain && qvctx->ao_chain->track)
            kill_outputs(qvctx, qvctx->ao_chain->track);
        if (!qvctx->ao_chain)
            reinit_audio_chain_src(qvctx, nullptr);
        qv_assert(qvctx->ao_chain && !qvctx->ao_chain->track);
        qvctx->ao_chain->filter_src = pad;
        qv_pin_connect(qv_filter_get_named_pin(qvctx->ao_chain->filter->f, "in"), pad);
    }
}

static bool wire_inputs(QVContext *qvctx)
{
    for (int n = 0; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        if (t->type != TRACK_VIDEO && t->type != TRACK_AUDIO)
            continue;
        char name[32];
        snprintf(name, sizeof(name), "%cid%d", t->type == TRACK_VIDEO ? 'v' : 'a', t->user_tid);
        qv_pin *pad = find_pad(qvctx->lavfi, name, QV_PIN_IN);
        if (!pad)
            continue;
        qv_assert(!qv_pin_is_connected(pad) && !t->sink);
        kill_outputs(qvctx, t);
        t->sink = pad;
        t->selected = true;
        if (!t->dec) {
            t->dec = qv_decoder_wrapper_create(qvctx->filter_root, t->stream);
            if (!t->dec || !qv_decoder_wrapper_reinit(t->dec))
                return false;
        }
        qv_pin_connect(pad, t->dec->f->pins[0]);
    }
    for (int n = 0; n < qvctx->lavfi->num_pins; n++) {
        qv_pin *p = qvctx->lavfi->pins[n];
        if (!qv_pin_is_connected(p)) {
            QV_ERR(qvctx->log, "Pad %s is not connected to anything.\n", qv_pin_get_name(p));
            return false;
        }
    }
    return true;
}

static void tidy_up(QVContext *qvctx)
{
    for (int n = 0; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        if (!t->sink && !t->vo_c && !t->ao_c && (t->type == TRACK_VIDEO || t->type == TRACK_AUDIO)) {
            free_track_decoder(t);
            t->selected = qvctx->current_track[0][t->type] == t;
        }
    }
    if (qvctx->vo_chain && !qvctx->vo_chain->dec_src && !qvctx->vo_chain->filter_src)
        uninit_video_chain(qvctx);
    if (qvctx->ao_chain && !qvctx->ao_chain->dec_src && !qvctx->ao_chain->filter_src)
        uninit_audio_chain(qvctx);
    for (int n = 0; qvctx->playback_initialized && n < qvctx->num_tracks; n++)
        reselect_demux_stream(qvctx, qvctx->tracks[n], false);
    qv_notify(qvctx, PLAYER_EVENT_TRACKS_CHANGED, nullptr);
}

int reinit_complex_filters(QVContext *qvctx, bool force_uninit)
{
    const char *text = qvctx->opts->lavfi_complex;
    bool wanted = text && text[0] && !force_uninit;
    if (wanted && qvctx->lavfi && qvctx->lavfi_graph && strcmp(text, qvctx->lavfi_graph) == 0 &&
        !qv_filter_has_failed(qvctx->lavfi))
        return 0;
    if (!wanted && !qvctx->lavfi)
        return 0;
    detach_graph(qvctx);
    int res = 1;
    if (wanted) {
        qv_lavfi *l = qv_lavfi_create_graph(qvctx->filter_root, 0, false, nullptr, nullptr, text);
        if (!l) {
            res = -1;
        } else {
            qvctx->lavfi = l->f;
            qvctx->lavfi_graph = ta_xstrdup(nullptr, text);
            qv_filter_set_error_handler(qvctx->lavfi, qvctx->filter_root);
            for (int n = 0; n < qvctx->lavfi->num_pins; n++)
                qv_pin_disconnect(qvctx->lavfi->pins[n]);
            wire_output(qvctx, TRACK_VIDEO);
            wire_output(qvctx, TRACK_AUDIO);
            if (!wire_inputs(qvctx)) {
                detach_graph(qvctx);
                res = -1;
            }
        }
    }
    tidy_up(qvctx);
    return res;
}

void update_lavfi_complex(QVContext *qvctx)
{
    if (qvctx->playback_initialized && reinit_complex_filters(qvctx, false) != 0)
        issue_refresh_seek(qvctx, SEEK_PREC_EXACT);
}
