// The track list: tracks made from demuxed streams, default selection by
// id, language, flags and bitrate, switching at run time, and the rule that
// ends a file when its last audio and video track failed.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <Foundation/NSLocale.hpp>

#include <string>
#include <vector>

#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "demux/stheader.h"
#include "filters/f_decoder_wrapper.h"
#include "misc/language.h"
#include "misc/path_utils.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "options/path.h"
#include "player/command.h"
#include "player/playlist.h"
#include "player/play.h"
#include "stream/stream.h"
#include "ta/ta.h"

void free_track_decoder(track *t)
{
    if (t->dec)
        ta_free(t->dec->f);
    t->dec = nullptr;
}

int *track_option(QVContext *qvctx, int order, int type)
{
    QVOpts *o = qvctx->opts;
    if (type == TRACK_VIDEO)
        return &o->video_id;
    if (type == TRACK_AUDIO)
        return &o->audio_id;
    return order == 0 ? &o->sub_id : &o->secondary_sub_id;
}

static const char *track_option_name(int order, int type)
{
    static const char *const names[] = {"vid", "aid", "sid", "secondary-sid"};
    return names[type == TRACK_SUB ? 2 + order : type];
}

// Stores the choice through the option storage, so that the next update of
// the player's option cache keeps it instead of copying the old value back.
void mark_track_selection(QVContext *qvctx, int order, int type, int value)
{
    int *option = track_option(qvctx, order, type);
    *option = value;
    m_config_notify_change_opt_ptr(qvctx->option_config, option);
    qv_notify_property(qvctx, track_option_name(order, type));
}

static int track_type_of(enum stream_type t)
{
    return t == SH_VIDEO ? TRACK_VIDEO : t == SH_AUDIO ? TRACK_AUDIO : TRACK_SUB;
}

track *add_stream_track(QVContext *qvctx, demuxer *d, sh_stream *stream)
{
    for (int n = 0; n < qvctx->num_tracks; n++) {
        if (qvctx->tracks[n]->stream == stream)
            return qvctx->tracks[n];
    }
    track *t = ta_xnew(nullptr, track);
    t->type = track_type_of(stream->type);
    t->user_tid = 1;
    for (int n = 0; n < qvctx->num_tracks; n++) {
        if (qvctx->tracks[n]->type == t->type && qvctx->tracks[n]->user_tid >= t->user_tid)
            t->user_tid = qvctx->tracks[n]->user_tid + 1;
    }
    t->ff_index = stream->ff_index;
    t->demuxer_id = stream->demuxer_id;
    t->program_id = stream->program_id;
    t->title = stream->title ? ta_xstrdup(t, stream->title) : nullptr;
    t->lang = stream->lang ? ta_xstrdup(t, stream->lang) : nullptr;
    t->default_track = stream->is_default;
    t->forced_track = stream->is_forced;
    t->dependent_track = stream->is_dependent;
    t->visual_impaired_track = stream->is_visual_impaired;
    t->hearing_impaired_track = stream->is_hearing_impaired;
    t->attached_picture = stream->attached_picture != nullptr;
    t->image = stream->is_image;
    t->demuxer = d;
    t->stream = stream;
    QV_TARRAY_APPEND(qvctx, qvctx->tracks, qvctx->num_tracks, t);
    qv_notify(qvctx, PLAYER_EVENT_TRACKS_CHANGED, nullptr);
    return t;
}

void add_demuxer_tracks(QVContext *qvctx, demuxer *d)
{
    for (int n = 0; n < demux_get_num_stream(d); n++)
        add_stream_track(qvctx, d, demux_get_stream(d, n));
}

struct selection_ctx {
    QVContext *qvctx = nullptr;
    int type = 0;
    int preferred_program = -1;
    char **langs = nullptr;
    bool os_langs = false;
};

static bool preferred_external(track *t)
{
    return t->is_external && !t->no_default;
}

static int hls_bitrate(track *t)
{
    return t->stream ? t->stream->hls_bitrate : 0;
}

// True when track a is preferred over track b.
static bool compare_track(selection_ctx *s, track *a, track *b, bool forced)
{
    QVOpts *o = s->qvctx->opts;
    if (!o->autoload_files && a->is_external != b->is_external)
        return !a->is_external;
    if (preferred_external(a) != preferred_external(b)) {
        if (a->attached_picture && b->attached_picture && o->audio_display == 1)
            return !a->is_external;
        return preferred_external(a);
    }
    if (a->auto_loaded != b->auto_loaded)
        return !a->auto_loaded;
    if (s->preferred_program >= 0 && a->program_id >= 0 && b->program_id >= 0 &&
        (a->program_id == s->preferred_program) != (b->program_id == s->preferred_program))
        return a->program_id == s->preferred_program;
    int la = qv_match_lang(s->langs, a->lang), lb = qv_match_lang(s->langs, b->lang);
    if (!s->os_langs && la != lb)
        return la > lb;
    if (forced)
        return a->forced_track;
    if (a->default_track != b->default_track && !b->forced_select)
        return a->default_track;
    if (s->type == TRACK_SUB && b->forced_track && !b->forced_select)
        return !a->forced_track;
    if (s->os_langs && la != lb)
        return la > lb;
    if (a->attached_picture != b->attached_picture)
        return !a->attached_picture;
    if (a->image != b->image)
        return !a->image;
    if (a->dependent_track != b->dependent_track)
        return !a->dependent_track;
    int limit = o->hls_bitrate, ra = hls_bitrate(a), rb = hls_bitrate(b);
    if (limit >= 0 && a->stream && b->stream && ra != rb) {
        bool over_a = ra > limit, over_b = rb > limit;
        if (over_a != over_b)
            return over_b;
        return over_a ? ra < rb : ra > rb;
    }
    return a->user_tid <= b->user_tid;
}

static bool selected_in_lower_order(QVContext *qvctx, int order, int type, track *t)
{
    for (int n = 0; n < order; n++) {
        if (qvctx->current_track[n][type] == t)
            return true;
    }
    return false;
}

static track *pick_subtitle(selection_ctx *s, int order)
{
    QVContext *qvctx = s->qvctx;
    QVOpts *o = qvctx->opts;
    track *audio = qvctx->current_track[0][TRACK_AUDIO];
    const char *audio_lang = audio ? audio->lang : nullptr;
    char *alang[] = {(char *)audio_lang, nullptr};
    bool list_matches_audio = audio_lang && qv_match_lang(s->langs, audio_lang) > 0;
    track *pick = nullptr;
    for (int n = 0; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        if (t->type != TRACK_SUB || t->no_auto_select || selected_in_lower_order(qvctx, order, TRACK_SUB, t))
            continue;
        bool forced_pref = t->forced_track && (o->subs_fallback_forced == 2 ||
                                               (o->subs_fallback_forced == 1 && audio_lang &&
                                                qv_match_lang(alang, t->lang) > 0));
        bool lang_match = !s->os_langs && qv_match_lang(s->langs, t->lang) > 0;
        bool fallback = (t->is_external && !t->no_default) || o->subs_fallback == 2 ||
                        (o->subs_fallback == 1 && t->default_track);
        int with_audio = o->subs_with_matching_audio;
        bool candidate = !(list_matches_audio && (with_audio == 0 || (with_audio == 1 && !t->forced_track)));
        if (!candidate)
            continue;
        if ((!pick && (forced_pref || lang_match || fallback)) || (pick && compare_track(s, t, pick, forced_pref))) {
            pick = t;
            pick->forced_select = forced_pref;
        }
    }
    return pick;
}

char **qv_get_user_langs(void)
{
    std::vector<std::string> langs = NS::Locale::preferredLanguages();
    if (langs.empty())
        return nullptr;
    // One allocation: the array, with the texts as its children.
    char **list = nullptr;
    int num = 0;
    for (const std::string &lang : langs)
        QV_TARRAY_APPEND(nullptr, list, num, ta_strdup(nullptr, lang.c_str()));
    QV_TARRAY_APPEND(nullptr, list, num, nullptr);
    for (int n = 0; list[n]; n++)
        ta_set_parent(list[n], list);
    return list;
}

track *select_default_track(QVContext *qvctx, int order, int type)
{
    QVOpts *o = qvctx->opts;
    int tid = *track_option(qvctx, order, type);
    if (tid == -2)
        return nullptr;
    selection_ctx s = {.qvctx = qvctx, .type = type, .preferred_program = -1};
    track *video = qvctx->current_track[0][TRACK_VIDEO];
    if (type != TRACK_VIDEO && video)
        s.preferred_program = video->program_id;
    s.langs = type == TRACK_VIDEO ? o->video_lang : type == TRACK_AUDIO ? o->audio_lang : o->sub_lang;
    char **os_langs = nullptr;
    if (type == TRACK_SUB && (!s.langs || !s.langs[0] || !s.langs[0][0]) && o->subs_match_os_language) {
        os_langs = qv_get_user_langs();
        s.langs = os_langs;
        s.os_langs = true;
    }
    track *pick = nullptr;
    if (tid >= 0) {
        pick = qv_track_by_tid(qvctx, type, tid);
    } else if (type == TRACK_SUB) {
        pick = pick_subtitle(&s, order);
    } else {
        for (int n = 0; n < qvctx->num_tracks; n++) {
            track *t = qvctx->tracks[n];
            if (t->type != type || t->no_auto_select || selected_in_lower_order(qvctx, order, type, t))
                continue;
            if (!pick || compare_track(&s, t, pick, false))
                pick = t;
        }
    }
    ta_free(os_langs);
    if (pick && tid < 0 && pick->attached_picture && o->audio_display == 0)
        pick = nullptr;
    if (pick && tid < 0 && pick->is_external && !o->autoload_files)
        pick = nullptr;
    return pick;
}

track *qv_track_by_tid(QVContext *qvctx, int type, int tid)
{
    if (tid == -1)
        return qvctx->current_track[0][type];
    for (int n = 0; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        if (t->type == type && t->user_tid == tid)
            return t;
    }
    return nullptr;
}

void reselect_demux_stream(QVContext *qvctx, track *t, bool refresh_only)
{
    if (!t->stream)
        return;
    double pts = get_current_time(qvctx);
    if (pts != QV_NOPTS_VALUE) {
        pts += get_track_seek_offset(qvctx, t);
        if (t->type == TRACK_SUB)
            pts -= 10.0;
    }
    if (refresh_only)
        demuxer_refresh_track(t->demuxer, t->stream, pts);
    else
        demuxer_select_track(t->demuxer, t->stream, pts, t->selected);
}

char *track_layout_hash(QVContext *qvctx)
{
    char *h = ta_xstrdup(nullptr, "");
    for (int type = 0; type < TRACK_TYPE_COUNT; type++) {
        for (int n = 0; n < qvctx->num_tracks; n++) {
            track *t = qvctx->tracks[n];
            if (t->type == type)
                ta_asprintf_append(&h, "%d-%d-%d-%d-%s\n", type, t->user_tid, t->default_track,
                               t->is_external, t->lang ? t->lang : "");
        }
    }
    return h;
}

void check_previous_track_selection(QVContext *qvctx)
{
    if (!qvctx->track_layout_hash)
        return;
    char *h = track_layout_hash(qvctx);
    if (strcmp(h, qvctx->track_layout_hash) != 0) {
        for (int order = 0; order < 2; order++) {
            for (int t = 0; t < TRACK_TYPE_COUNT; t++) {
                if (order && t != TRACK_SUB)
                    continue;
                int *opt = track_option(qvctx, order, t);
                if (*opt >= 0)
                    mark_track_selection(qvctx, order, t, order ? -2 : -1);
            }
        }
        TA_FREEP(&qvctx->track_layout_hash);
    }
    ta_free(h);
}

static void remember_layout(QVContext *qvctx)
{
    ta_free(qvctx->track_layout_hash);
    qvctx->track_layout_hash = track_layout_hash(qvctx);
    ta_set_parent(qvctx->track_layout_hash, qvctx);
}

void qv_switch_track_n(QVContext *qvctx, int order, int type, track *t, int flags)
{
    qv_assert(type >= 0 && type < TRACK_TYPE_COUNT && order >= 0 && order < (type == TRACK_SUB ? 2 : 1));
    if (flags & 1)
        mark_track_selection(qvctx, order, type, t ? t->user_tid : -2);
    if (!qvctx->demuxer)
        return;
    track *cur = qvctx->current_track[order][type];
    if (cur == t)
        return;
    const char *refuse = nullptr;
    if (cur && cur->sink)
        refuse = "Can't disable input to complex filter.\n";
    else if ((type == TRACK_VIDEO && qvctx->vo_chain && qvctx->vo_chain->filter_src) ||
             (type == TRACK_AUDIO && qvctx->ao_chain && qvctx->ao_chain->filter_src))
        refuse = "Can't switch away from complex filter output.\n";
    if (refuse || (t && t->selected)) {
        if (refuse)
            QV_ERR(qvctx->log, "%s", refuse);
        else
            QV_ERR(qvctx->log, "Track %d is already selected.\n", t->user_tid);
        mark_track_selection(qvctx, order, type, -1);
        return;
    }
    if (order == 0 && type == TRACK_VIDEO) {
        uninit_video_chain(qvctx);
        if (!t)
            handle_force_window(qvctx, true);
    } else if (order == 0 && type == TRACK_AUDIO) {
        clear_audio_output_buffers(qvctx);
        uninit_audio_chain(qvctx);
        if (!t)
            uninit_audio_out(qvctx);
    } else if (type == TRACK_SUB && cur) {
        uninit_sub(qvctx, cur);
    }
    if (cur) {
        cur->selected = false;
        reselect_demux_stream(qvctx, cur, false);
    }
    qvctx->current_track[order][type] = t;
    if (t) {
        t->selected = true;
        reselect_demux_stream(qvctx, t, false);
    }
    if (type == TRACK_VIDEO)
        reinit_video_chain(qvctx);
    else if (type == TRACK_AUDIO)
        reinit_audio_chain(qvctx);
    else
        reinit_sub(qvctx, t);
    qv_notify(qvctx, PLAYER_EVENT_TRACK_SWITCHED, nullptr);
    qv_wakeup_core(qvctx);
    remember_layout(qvctx);
}

void qv_switch_track(QVContext *qvctx, int type, track *t, int flags)
{
    qv_switch_track_n(qvctx, 0, type, t, flags);
}

void error_on_track(QVContext *qvctx, track *t)
{
    if (!t || !t->selected)
        return;
    // The callers have torn the chain down already; what remains of the
    // deselection is the current slot and the choice going back to auto.
    for (int order = 0; order < 2; order++) {
        if (qvctx->current_track[order][t->type] == t) {
            qvctx->current_track[order][t->type] = nullptr;
            mark_track_selection(qvctx, order, t->type, -1);
        }
    }
    t->selected = false;
    reselect_demux_stream(qvctx, t, false);
    if (t->type == TRACK_AUDIO)
        QV_INFO(qvctx->log, "Audio: no audio\n");
    if (t->type == TRACK_VIDEO)
        QV_INFO(qvctx->log, "Video: no video\n");
    if (qvctx->opts->stop_playback_on_init_failure ||
        (!qvctx->current_track[0][TRACK_AUDIO] && !qvctx->current_track[0][TRACK_VIDEO])) {
        if (!qvctx->stop_play)
            qvctx->stop_play = STOP_REASON_ERROR;
        if (qvctx->play_error >= 0)
            qvctx->play_error = QOV_ERROR_NOTHING_TO_PLAY;
    }
    qv_wakeup_core(qvctx);
}

// One line per edition of a file that has several.
static void print_editions(QVContext *qvctx, demuxer *d)
{
    const char *lead = qvctx->playlist->num_entries > 1 || qvctx->playing->playlist_path ? " " : "";
    for (int n = 0; n < d->num_editions; n++) {
        edition_entry *e = &d->editions[n];
        const char *title = qv_tags_get_str(e->metadata, "title");
        QV_INFO(qvctx->log, "%s%s --edition=%d%s%s%s%s\n", lead, n == d->edition ? "\u25cf" : "\u25cb", n,
                title ? " '" : "", title ? title : "", title ? "'" : "", e->is_default ? " [default]" : "");
    }
}

// Prints the tags that "display-tags" selects and that changed since they
// were printed last; keeps them as the shown ones.
static void print_changed_tags(QVContext *qvctx, demuxer *d)
{
    qv_tags *now = qv_tags_filtered(qvctx, d->metadata, qvctx->opts->display_tags);
    qv_tags *shown = qvctx->filtered_tags;
    qv_log *log = qv_log_new(nullptr, qvctx->log, "!display-tags");
    bool header = false;
    int next = 0;
    for (int n = 0; n < now->num_keys; n++) {
        if (shown && next < shown->num_keys && strcmp(now->keys[n], shown->keys[next]) == 0 &&
            strcmp(now->values[n], shown->values[next]) == 0) {
            next++;
            continue;
        }
        if (shown && next < shown->num_keys && strcmp(now->keys[n], shown->keys[next]) == 0)
            next++;
        if (!header)
            QV_INFO(log, "File tags:\n");
        header = true;
        QV_INFO(log, " %s: %s\n", now->keys[n], now->values[n]);
    }
    ta_free(log);
    ta_free(qvctx->filtered_tags);
    qvctx->filtered_tags = now;
    qv_notify(qvctx, PLAYER_EVENT_METADATA_UPDATE, nullptr);
}

void update_demuxer_properties(QVContext *qvctx)
{
    demuxer *d = qvctx->demuxer;
    if (!d)
        return;
    demux_update(d, get_current_time(qvctx));
    int events = d->events;
    if ((events & DEMUX_CHANGED_INIT) && d->num_editions > 1)
        print_editions(qvctx, d);
    if (events & DEMUX_CHANGED_STREAMS) {
        int before = qvctx->num_tracks;
        add_demuxer_tracks(qvctx, d);
        if (qvctx->num_tracks != before || !qvctx->playback_initialized)
            print_track_list(qvctx, nullptr);
    }
    if (events & DEMUX_CHANGED_METADATA)
        print_changed_tags(qvctx, d);
    if (events & DEMUX_CHANGED_DURATION)
        qv_notify(qvctx, PLAYER_EVENT_DURATION_UPDATE, nullptr);
    d->events = 0;
}

char *qv_format_track_metadata(void *ctx, track *t, bool add_lang)
{
    char *b = ta_xstrdup(ctx, "");
    if (t->title)
        ta_asprintf_append(&b, "'%s' ", t->title);
    ta_asprintf_append(&b, "(");
    if (add_lang && t->lang)
        ta_asprintf_append(&b, "%s ", t->lang);
    const char *codec = t->stream && t->stream->codec->codec && t->stream->codec->codec[0] ? t->stream->codec->codec
                                                                                          : "<unknown>";
    ta_asprintf_append(&b, "%s", codec);
    if (t->stream) {
        qv_codec_params *c = t->stream->codec;
        const char *profile = qv_codec_name_load(&c->codec_profile);
        if (profile && profile[0])
            ta_asprintf_append(&b, " [%s]", profile);
        if (c->disp_w > 0 && c->disp_h > 0)
            ta_asprintf_append(&b, " %dx%d", c->disp_w, c->disp_h);
        if (c->fps > 0 && !t->image) {
            char *fps = qv_format_double(nullptr, c->fps, 4, false, false, true);
            ta_asprintf_append(&b, " %s fps", fps);
            ta_free(fps);
        }
        if (c->channels.num > 0)
            ta_asprintf_append(&b, " %dch", c->channels.num);
        if (c->samplerate > 0)
            ta_asprintf_append(&b, " %d Hz", c->samplerate);
        // Rounded to kbps; the limit keeps the rounding inside an int.
        int rate = c->bitrate > 0 ? c->bitrate : t->stream->hls_bitrate;
        if (rate > 0 && rate < INT_MAX - 500)
            ta_asprintf_append(&b, " %d kbps", (rate + 500) / 1000);
    }
    ta_asprintf_append(&b, ")");
    const struct {
        bool on;
        const char *name;
    } flags[] = {{t->default_track, "default"},         {t->forced_track, "forced"},
                 {t->dependent_track, "dependent"},     {t->visual_impaired_track, "visual-impaired"},
                 {t->hearing_impaired_track, "hearing-impaired"}, {t->is_external, "external"}};
    bool first = true;
    for (const auto &f : flags) {
        if (!f.on)
            continue;
        ta_asprintf_append(&b, " %s%s", first ? "[" : "", f.name);
        first = false;
    }
    if (!first)
        ta_asprintf_append(&b, "]");
    return b;
}

void print_track_list(QVContext *qvctx, const char *msg)
{
    if (msg)
        QV_INFO(qvctx->log, "%s\n", msg);
    static const char *const names[] = {"Video", "Audio", "Subs"};
    static const char *const ids[] = {"vid", "aid", "sid"};
    static const char *const langs[] = {"vlang", "alang", "slang"};
    int width = 0;
    for (int n = 0; n < qvctx->num_tracks; n++)
        if (qvctx->tracks[n]->lang && (int)strlen(qvctx->tracks[n]->lang) > width)
            width = (int)strlen(qvctx->tracks[n]->lang);
    bool indent = msg || qvctx->playlist->num_entries > 1 || (qvctx->playing && qvctx->playing->playlist_path);
    for (int type = 0; type < TRACK_TYPE_COUNT; type++) {
        for (int n = 0; n < qvctx->num_tracks; n++) {
            track *t = qvctx->tracks[n];
            if (t->type != type)
                continue;
            char *meta = qv_format_track_metadata(nullptr, t, false);
            const char *lang = t->lang ? t->lang : "";
            int pad = t->lang ? width : width + 10;
            QV_INFO(qvctx->log, "%s%s %-5s  --%s=%-2d --%s=%-*s  %s\n", indent ? " " : "", t->selected ? "●" : "○",
                    type == TRACK_VIDEO && t->image ? "Image" : names[type], ids[type], t->user_tid, langs[type],
                    pad, lang, meta);
            ta_free(meta);
        }
    }
}

static char *external_title(void *ctx, QVContext *qvctx, const char *filename)
{
    char *base = qv_basename(filename);
    if (!qvctx->filename)
        return ta_xstrdup(ctx, base);
    bstr main = bstr0(qv_basename(qvctx->filename));
    int dot = bstrrchr(main, '.');
    if (dot >= 0)
        main.len = dot;
    // Only the whole main name followed by "." is a prefix: "ep10.srt" is not
    // a file of "ep1.mkv".
    bstr b = bstr0(base);
    if (main.len && bstr_startswith(b, main)) {
        bstr rest = bstr_cut(b, main.len);
        if (bstr_startswith0(rest, ".") && rest.len > 1)
            return bstrto0(ctx, bstr_cut(rest, 1));
    }
    return ta_xstrdup(ctx, base);
}

// How the file is named in messages: URLs unescaped, in-memory data by its
// scheme only.
static char *external_display_name(void *ctx, const char *filename)
{
    if (strncmp(filename, "memory://", 9) == 0)
        return ta_xstrdup(ctx, "memory://");
    if (qv_is_url(bstr0(filename)))
        return qv_url_unescape(ctx, (char *)filename);
    return ta_xstrdup(ctx, filename);
}

int qv_add_external_file(QVContext *qvctx, const char *filename, int type, qv_cancel *cancel, int flags)
{
    QVOpts *o = qvctx->opts;
    if (!filename || (cancel && qv_cancel_test(cancel)))
        return -1;
    demux_open_params params = {};
    params.depth = 1;
    params.stream_flags = 4;
    if (type == TRACK_SUB && o->sub_demuxer_name && o->sub_demuxer_name[0])
        params.force_format = o->sub_demuxer_name;
    if (type == TRACK_AUDIO && o->audio_demuxer_name && o->audio_demuxer_name[0])
        params.force_format = o->audio_demuxer_name;
    char *path = qv_get_user_path(nullptr, qvctx->global, filename);
    char *disp = external_display_name(path, filename);
    qv_core_unlock(qvctx);
    demuxer *d = demux_open_url(path, &params, cancel, qvctx->global);
    if (d && qvctx->opts->demuxer_thread && !d->all_data_read) {
        demux_set_wakeup_cb(d, qv_wakeup_core_cb, qvctx);
        demux_start_thread(d);
    }
    qv_core_lock(qvctx);
    int first = -1;
    if (!d || qvctx->stop_play) {
        if (d)
            demux_cancel_and_free(d);
        if (!cancel || !qv_cancel_test(cancel))
            QV_ERR(qvctx->log, "Can not open external file %s.\n", disp);
        ta_free(path);
        return -1;
    }
    if (type != TRACK_SUB && o->rebase_start_time)
        demux_set_ts_offset(d, -d->start_time);
    bool has_type = false;
    for (int n = 0; n < demux_get_num_stream(d); n++)
        has_type |= type == TRACK_ANY || track_type_of(demux_get_stream(d, n)->type) == type;
    if (!has_type) {
        static const char *const tn[] = {"video ", "audio ", "subtitle ", ""};
        QV_ERR(qvctx->log, "No %sstreams in file %s.\n", tn[type], disp);
        demux_cancel_and_free(d);
        ta_free(path);
        return -1;
    }
    for (int n = 0; n < demux_get_num_stream(d); n++) {
        sh_stream *sh = demux_get_stream(d, n);
        track *t = add_stream_track(qvctx, d, sh);
        t->is_external = true;
        if (!sh->title)
            t->title = external_title(t, qvctx, filename);
        t->external_filename = qv_normalize_path(t, path);
        t->no_default = t->no_auto_select = type != TRACK_ANY && t->type != type;
        t->hearing_impaired_track |= flags & 4;
        t->visual_impaired_track |= flags & 8;
        t->attached_picture |= (flags & 16) && t->type == TRACK_VIDEO;
        t->forced_track |= flags & 32;
        t->default_track |= flags & 64;
        if (first < 0 && (type == TRACK_ANY || t->type == type))
            first = qvctx->num_tracks - 1;
    }
    qv_cancel_set_parent(d->cancel, qvctx->playback_abort);
    ta_free(path);
    return first;
}
