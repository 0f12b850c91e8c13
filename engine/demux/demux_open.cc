// Opening a source by probing the descriptor registry, the twin demuxer
// objects and their shared state, adding streams, the player's update
// call, and freeing (synchronous or on the read-ahead thread).
#include <stdlib.h>
#include <string.h>

#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "common/tags.h"
#include "demux/cue.h"
#include "demux/demux_internal.h"
#include "demux/packet_pool.h"
#include "demux/timeline.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "options/m_config_core.h"
#include "osdep/threads.h"
#include "stream/stream.h"
#include "ta/ta.h"

const char *const demux_level_names[4] = {"force", "unsafe", "request", "normal"};

// Stream facts handed to every probe attempt.
struct stream_facts {
    bool seekable, is_network, streaming;
    int stream_origin;
    qv_cancel *cancel;
    char *filename;
};

const char *stream_type_name(enum stream_type type)
{
    switch (type) {
    case SH_VIDEO: return "video";
    case SH_AUDIO: return "audio";
    case SH_SUB: return "sub";
    default: return "unknown";
    }
}

static void free_sh_stream(void *p)
{
    sh_stream *sh = (sh_stream *)p;
    if (sh->attached_picture)
        free_demux_packet(sh->attached_picture);
}

sh_stream *demux_alloc_sh_stream(enum stream_type type)
{
    sh_stream *sh = ta_xnew(nullptr, sh_stream);
    ta_set_destructor(sh, free_sh_stream);
    sh->type = type;
    sh->index = sh->demuxer_id = sh->ff_index = sh->program_id = -1;
    sh->codec = ta_xnew(sh, qv_codec_params);
    sh->codec->type = type;
    sh->tags = ta_xnew(sh, qv_tags);
    return sh;
}

void demux_add_sh_stream_locked(demux_shared *in, sh_stream *sh)
{
    qv_assert(!sh->ds);
    sh->index = in->num_streams;
    stream_reader *ds = ta_xnew(sh, stream_reader);
    ds->in = in;
    ds->sh = sh;
    ds->type = sh->type;
    ds->index = sh->index;
    ds->all_dts_increasing = ds->all_pos_increasing = true;
    demux_ds_clear_reader_state(ds, true);
    sh->ds = ds;
    if (!sh->codec->codec)
        qv_codec_name_store(&sh->codec->codec, "");
    if (sh->ff_index < 0)
        sh->ff_index = sh->index;
    QV_TARRAY_APPEND(in, in->streams, in->num_streams, sh);
    qv_assert(in->streams[sh->index] == sh);
    if (in->current_range) {
        for (int n = 0; n < in->num_ranges; n++)
            demux_add_missing_streams(in, in->ranges[n]);
        ds->queue = in->current_range->streams[sh->index];
    }
    demux_update_stream_selection_state(in, ds);
    ds->back_preroll = demux_back_preroll(in, sh);
    if (!sh->attached_picture && !in->tag_stream)
        in->tag_stream = sh;
    in->events |= DEMUX_CHANGED_STREAMS;
    if (in->wakeup_cb)
        in->wakeup_cb(in->wakeup_ctx);
}

void demux_add_sh_stream(demuxer *demuxer, sh_stream *sh)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_thread);
    pthread_mutex_lock(&in->lock);
    demux_add_sh_stream_locked(in, sh);
    pthread_mutex_unlock(&in->lock);
}

int demux_get_num_stream(demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    pthread_mutex_lock(&in->lock);
    int r = in->num_streams;
    pthread_mutex_unlock(&in->lock);
    return r;
}

sh_stream *demux_get_stream(demuxer *demuxer, int index)
{
    demux_shared *in = demuxer->in;
    pthread_mutex_lock(&in->lock);
    qv_assert(index >= 0 && index < in->num_streams);
    sh_stream *r = in->streams[index];
    pthread_mutex_unlock(&in->lock);
    return r;
}

sh_stream *demuxer_stream_by_demuxer_id(demuxer *d, enum stream_type t, int id)
{
    if (id < 0)
        return nullptr;
    int num = demux_get_num_stream(d);
    for (int n = 0; n < num; n++) {
        sh_stream *s = demux_get_stream(d, n);
        if (s->type == t && s->demuxer_id == id)
            return s;
    }
    return nullptr;
}

bool demux_is_network_cached(demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    pthread_mutex_lock(&in->lock);
    bool r = in->network_cache;
    pthread_mutex_unlock(&in->lock);
    return r;
}

bool demux_cancel_test(demuxer *demuxer)
{
    return qv_cancel_test(demuxer->cancel);
}

void demux_set_ts_offset(demuxer *demuxer, double offset)
{
    demux_shared *in = demuxer->in;
    pthread_mutex_lock(&in->lock);
    in->ts_offset = offset;
    pthread_mutex_unlock(&in->lock);
}

void demux_close_stream(demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    qv_assert(!in->threading && demuxer == in->d_thread);
    if (!demuxer->stream || !in->owns_stream)
        return;
    QV_VERBOSE(demuxer->log, "demuxer read all data; closing stream\n");
    free_stream(demuxer->stream);
    demuxer->stream = nullptr;
    in->d_user->stream = nullptr;
}

// The player-side update: pending events, timed metadata, replay gain and
// the grown duration.
void demux_update(demuxer *demuxer, double pts)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    pthread_mutex_lock(&in->lock);
    if (!in->threading)
        demux_update_cache(in);
    demuxer->filesize = in->stream_size;
    demux_update_timed_metadata(in, demux_ts_add(pts, -in->ts_offset));
    demuxer->events |= in->events;
    in->events = 0;
    if (demuxer->events & (DEMUX_CHANGED_STREAMS | DEMUX_CHANGED_METADATA))
        demux_update_replaygain(in);
    if (demuxer->events & DEMUX_CHANGED_DURATION)
        demuxer->duration = in->duration;
    pthread_mutex_unlock(&in->lock);
}

void demux_shutdown(demux_shared *in)
{
    demuxer *d = in->d_thread;
    if (d->desc->close)
        d->desc->close(d);
    d->priv = nullptr;
    in->d_user->priv = nullptr;
    pthread_mutex_lock(&in->lock);
    demux_record_shutdown(in);
    for (int n = 0; n < in->num_ranges; n++)
        demux_clear_cached_range(in, in->ranges[n]);
    qv_assert(in->total_bytes == 0);
    in->current_range = nullptr;
    demux_free_empty_cached_ranges(in);
    ta_free(in->cache);
    in->cache = nullptr;
    pthread_mutex_unlock(&in->lock);
    if (in->owns_stream)
        free_stream(d->stream);
    d->stream = nullptr;
    in->d_user->stream = nullptr;
}

static void free_demuxer_objects(demux_shared *in)
{
    for (int n = 0; n < in->num_streams; n++)
        ta_free(in->streams[n]);
    in->num_streams = 0;
    demuxer *d_user = in->d_user;
    qv_cancel *cancel = d_user->cancel;
    pthread_mutex_destroy(&in->lock);
    pthread_cond_destroy(&in->wakeup);
    ta_free(d_user);
    ta_free(cancel);
}

void demux_free(demuxer *demuxer)
{
    if (!demuxer)
        return;
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    demux_stop_thread(demuxer);
    demux_shutdown(in);
    free_demuxer_objects(in);
}

void demux_cancel_and_free(demuxer *demuxer)
{
    if (!demuxer)
        return;
    qv_cancel_trigger(demuxer->cancel);
    demux_free(demuxer);
}

struct demux_free_async_state *demux_free_async(demuxer *demuxer)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_user);
    if (!in->threading)
        return nullptr;
    pthread_mutex_lock(&in->lock);
    in->terminate = true;
    in->async_shutdown = true;
    pthread_cond_signal(&in->wakeup);
    pthread_mutex_unlock(&in->lock);
    return (struct demux_free_async_state *)in;
}

void demux_free_async_force(struct demux_free_async_state *state)
{
    demux_shared *in = (demux_shared *)state;
    qv_cancel_trigger(in->d_user->cancel);
}

bool demux_free_async_finish(struct demux_free_async_state *state)
{
    demux_shared *in = (demux_shared *)state;
    pthread_mutex_lock(&in->lock);
    bool busy = in->async_shutdown;
    pthread_mutex_unlock(&in->lock);
    if (busy)
        return false;
    pthread_join(in->thread, nullptr);
    in->threading = false;
    free_demuxer_objects(in);
    return true;
}

static demux_shared *create_shared(demuxer *d, demux_open_params *params, bool owns_stream)
{
    demux_shared *in = ta_xnew(d, demux_shared);
    in->log = d->log;
    in->global = d->global;
    in->packet_pool = d->packet_pool;
    if (d->global->stats)
        in->stats = stats_ctx_create(in, d->global, "demuxer");
    in->can_cache = params->is_top_level;
    in->can_record = params->stream_record;
    in->no_packet_since_seek = in->seek_to_start = true;
    in->seek_in_progress_pts = in->last_read_ts = in->max_av_ts = QV_NOPTS_VALUE;
    in->last_playback_pts = QV_NOPTS_VALUE;
    in->duration = -1;
    in->stream_size = -1;
    in->owns_stream = owns_stream;
    int ret = qv_mutex_init(&in->lock);
    qv_assert(!ret);
    // Monotonic-clock waits: a step of the wall clock must not make the
    // read-ahead thread oversleep or spin.
    qv_cond_init(&in->wakeup);
    return in;
}

static demuxer *create_user_demuxer(qov_global *global, qv_log *glog, const demuxer_desc *desc, stream *s,
                                    const stream_facts *facts, demux_open_params *params)
{
    demuxer *d = ta_xnew(nullptr, demuxer);
    d->desc = desc;
    d->filepos = -1;
    d->filename = ta_xstrdup(d, facts->filename);
    d->seekable = facts->seekable;
    d->duration = -1;
    d->is_network = facts->is_network;
    d->streaming = facts->streaming;
    d->stream_origin = facts->stream_origin;
    d->depth = params->depth;
    d->events = DEMUX_CHANGED_ALL;
    d->global = global;
    d->glog = glog;
    // Under the "demux" log, which the opened demuxer owns in the end.
    d->log = qv_log_new(glog, glog, desc->name);
    d->packet_pool = demux_packet_pool_get(global);
    d->cancel = facts->cancel;
    d->stream = s;
    d->metadata = ta_xnew(d, qv_tags);
    if (global->config) {
        d->opts_cache = m_config_cache_alloc(d, global, &demux_conf);
        d->opts = (demux_settings *)d->opts_cache->opts;
    } else {
        d->opts = (demux_settings *)ta_xmemdup(d, demux_conf.defaults, demux_conf.size);
    }
    d->access_references = d->opts->access_references;
    return d;
}

static int chapter_compare(const void *p1, const void *p2)
{
    const demux_chapter *c1 = (const demux_chapter *)p1, *c2 = (const demux_chapter *)p2;
    if (c1->pts != c2->pts)
        return c1->pts > c2->pts ? 1 : -1;
    return c1->added_index > c2->added_index ? 1 : -1;
}

// Copies what the descriptor's open found to the player's twin.
static void copy_open_results(demux_shared *in)
{
    demuxer *src = in->d_thread, *dst = in->d_user;
    dst->chapters = src->chapters;
    dst->num_chapters = src->num_chapters;
    dst->editions = src->editions;
    dst->num_editions = src->num_editions;
    dst->edition = src->edition;
    dst->attachments = src->attachments;
    dst->num_attachments = src->num_attachments;
    memcpy(dst->segment_uid, src->segment_uid, sizeof(dst->segment_uid));
    dst->segment_edition = src->segment_edition;
    dst->ordered_chapters = src->ordered_chapters;
    dst->num_ordered_chapters = src->num_ordered_chapters;
    dst->playlist = src->playlist;
    dst->seekable = src->seekable;
    dst->partially_seekable = src->partially_seekable;
    dst->filetype = src->filetype;
    dst->start_time = src->start_time;
    dst->duration = src->duration;
    dst->timestamps_may_reset = src->timestamps_may_reset;
    dst->all_data_read = src->all_data_read;
    dst->is_network = src->is_network;
    dst->streaming = src->streaming;
    dst->stream_origin = src->stream_origin;
    dst->priv = src->priv;
    ta_free(dst->metadata);
    dst->metadata = qv_tags_dup(dst, src->metadata);
    in->duration = src->duration;
    if (dst->num_chapters)
        qsort(dst->chapters, dst->num_chapters, sizeof(dst->chapters[0]), chapter_compare);
    in->events = DEMUX_CHANGED_ALL;
}

static void after_open(demux_shared *in)
{
    demuxer *d = in->d_thread;
    if (!d->seekable) {
        QV_VERBOSE(d->log, "Stream is not seekable.\n");
        if (d->opts->force_seekable) {
            QV_WARN(d->log, "Not seekable, but enabling seeking on user request.\n");
            d->seekable = d->partially_seekable = true;
        }
    }
    demux_add_embedded_cue_chapters(d, in->tag_stream ? in->tag_stream->tags : nullptr);
    if (d->opts->create_ccs) {
        pthread_mutex_lock(&in->lock);
        for (int n = 0; n < in->num_streams; n++) {
            sh_stream *sh = in->streams[n];
            if (sh->type == SH_VIDEO && !sh->attached_picture)
                demux_create_cc_track(in, sh);
        }
        pthread_mutex_unlock(&in->lock);
    }
    demux_convert_tags_charset(in);
    copy_open_results(in);
}

static demuxer *open_given_type(qov_global *global, qv_log *log, const demuxer_desc *desc, stream *s,
                                const stream_facts *facts, demux_open_params *params, enum demux_check check);

// The timeline hand-off: a source whose demuxer builds a timeline is played
// by a timeline demuxer on top of it, which then owns it. The source keeps
// a token of its own under the one the caller gets with the result.
static demuxer *open_timeline(qov_global *global, qv_log *log, demux_shared *in, const stream_facts *facts,
                              demux_open_params *params)
{
    timeline *tl = timeline_load(global, log, in->d_user);
    if (!tl)
        return nullptr;
    demux_open_params tl_params = {};
    tl_params.is_top_level = params->is_top_level;
    tl_params.stream_record = params->stream_record;
    tl_params.depth = params->depth + 1;
    tl_params.timeline = tl;
    demuxer *d = open_given_type(global, log, &demuxer_desc_timeline, nullptr, facts, &tl_params,
                                 DEMUX_LEVEL_FORCE);
    if (!d) {
        timeline_destroy(tl);
        return nullptr;
    }
    in->can_cache = false;
    in->can_record = false;
    qv_cancel *own = qv_cancel_new(nullptr);
    qv_cancel_set_parent(own, facts->cancel);
    in->d_user->cancel = in->d_thread->cancel = own;
    return d;
}

static demuxer *open_given_type(qov_global *global, qv_log *log, const demuxer_desc *desc, stream *s,
                                const stream_facts *facts, demux_open_params *params, enum demux_check check)
{
    if (qv_cancel_test(facts->cancel))
        return nullptr;
    if (params->depth >= 11) {
        QV_ERR(log, "Demuxer recursion depth exceeded.\n");
        return nullptr;
    }
    demuxer *d_user = create_user_demuxer(global, log, desc, s, facts, params);
    demux_shared *in = create_shared(d_user, params, !params->external_stream);
    d_user->in = in;
    demuxer *d_thread = (demuxer *)ta_xmemdup(d_user, d_user, sizeof(*d_user));
    d_thread->metadata = ta_xnew(d_thread, qv_tags);
    in->d_user = d_user;
    in->d_thread = d_thread;

    QV_DBG(log, "Trying demuxer: %s (force-level: %s)\n", desc->name, demux_level_names[check]);
    if (s)
        stream_seek(s, 0);
    d_thread->params = params;
    int ret = desc->open(d_thread, check);
    d_thread->params = nullptr;
    if (ret < 0) {
        // The byte stream and the token stay with the caller for the next attempt.
        d_user->stream = d_thread->stream = nullptr;
        d_user->cancel = nullptr;
        in->owns_stream = false;
        demux_free(d_user);
        return nullptr;
    }
    if (d_thread->filetype)
        QV_VERBOSE(log, "Detected file format: %s (%s)\n", d_thread->filetype, desc->desc);
    else
        QV_VERBOSE(log, "Detected file format: %s\n", desc->desc);
    after_open(in);
    demuxer *timeline_d = params->disable_timeline ? nullptr : open_timeline(global, log, in, facts, params);
    pthread_mutex_lock(&in->lock);
    demux_switch_to_fresh_cache_range(in);
    demux_update_opts(in);
    pthread_mutex_unlock(&in->lock);
    demux_update(d_user, QV_NOPTS_VALUE);
    return timeline_d ? timeline_d : d_user;
}

static const demuxer_desc *find_desc(const char *name)
{
    for (int n = 0; demuxer_list[n]; n++) {
        if (!strcmp(demuxer_list[n]->name, name))
            return demuxer_list[n];
    }
    return nullptr;
}

static demuxer *probe_registry(qov_global *global, qv_log *log, stream *s, const stream_facts *facts,
                               demux_open_params *params)
{
    const char *force = params->force_format;
    if (!force && s)
        force = s->demuxer_name;
    if (force && force[0] && !(s && s->is_directory)) {
        enum demux_check level = DEMUX_LEVEL_REQUEST;
        if (force[0] == '+') {
            force++;
            level = DEMUX_LEVEL_FORCE;
        }
        const demuxer_desc *desc = find_desc(force);
        if (!desc) {
            QV_ERR(log, "Demuxer %s does not exist.\n", force);
            return nullptr;
        }
        QV_VERBOSE(log, "Trying demuxers for level=%s.\n", demux_level_names[level]);
        return open_given_type(global, log, desc, s, facts, params, level);
    }
    const enum demux_check levels[] = {DEMUX_LEVEL_NORMAL, DEMUX_LEVEL_UNSAFE};
    for (enum demux_check level : levels) {
        QV_VERBOSE(log, "Trying demuxers for level=%s.\n", demux_level_names[level]);
        for (int n = 0; demuxer_list[n]; n++) {
            demuxer *d = open_given_type(global, log, demuxer_list[n], s, facts, params, level);
            if (d)
                return d;
        }
    }
    return nullptr;
}

static void fill_facts(stream_facts *facts, stream *s, qv_cancel *cancel, void *ta_parent)
{
    *facts = {};
    if (s) {
        facts->seekable = s->seekable;
        facts->is_network = s->is_network;
        facts->streaming = s->streaming;
        facts->stream_origin = s->origin;
        facts->filename = ta_xstrdup(ta_parent, s->url);
    }
    facts->cancel = cancel;
}

// Ownership of the log and the token moves to the opened demuxer.
static demuxer *adopt(demuxer *d, qv_log *log, qv_cancel *cancel)
{
    ta_set_parent(log, d);
    qv_assert(d->cancel == cancel && d->cancel);
    return d;
}

demuxer *demux_open_desc(const demuxer_desc *desc, stream *s, demux_open_params *params, qv_cancel *parent,
                         qov_global *global)
{
    qv_cancel *cancel = qv_cancel_new(nullptr);
    if (parent)
        qv_cancel_set_parent(cancel, parent);
    qv_log *log = qv_log_new(nullptr, global->log, "!demux");
    stream_facts facts;
    fill_facts(&facts, s, cancel, log);
    demuxer *d = open_given_type(global, log, desc, s, &facts, params, DEMUX_LEVEL_FORCE);
    if (!d) {
        params->demuxer_failed = s != nullptr;
        ta_free(log);
        ta_free(cancel);
        return nullptr;
    }
    return adopt(d, log, cancel);
}

static stream *open_source(const char *url, demux_open_params *params, qv_cancel *cancel, qov_global *global)
{
    if (params->external_stream)
        return params->external_stream;
    stream *s = stream_create(url, params->stream_flags, cancel, global);
    if (!s || !params->init_fragment_size)
        return s;
    stream *frag = stream_memory_open(global, params->init_fragment, params->init_fragment_size);
    qv_assert(frag);
    stream *parts[2] = {frag, s};
    stream *cat = stream_concat_open(global, cancel, parts, 2);
    if (!cat) {
        free_stream(frag);
        free_stream(s);
    }
    return cat;
}

demuxer *demux_open_url(const char *url, demux_open_params *params, qv_cancel *cancel, qov_global *global)
{
    if (!params)
        return nullptr;
    qv_cancel *c = qv_cancel_new(nullptr);
    if (cancel)
        qv_cancel_set_parent(c, cancel);
    stream *s = open_source(url, params, c, global);
    if (!s) {
        ta_free(c);
        return nullptr;
    }
    qv_log *log = qv_log_new(nullptr, global->log, "!demux");
    stream_facts facts;
    fill_facts(&facts, s, c, log);
    demuxer *d = probe_registry(global, log, s, &facts, params);
    if (d)
        return adopt(d, log, c);
    params->demuxer_failed = true;
    ta_free(log);
    if (!params->external_stream)
        free_stream(s);
    ta_free(c);
    return nullptr;
}
