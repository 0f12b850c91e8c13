// The source's descriptive data: chapters, attachments, timed metadata in
// the cached ranges, charset conversion of tags at open and replay gain.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux_internal.h"
#include "misc/charset_conv.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

int demuxer_add_chapter(demuxer *demuxer, const char *name, uint64_t demuxer_id, double pts)
{
    demux_chapter c = {
        .added_index = demuxer->num_chapters,
        .pts = pts,
        .metadata = ta_xnew(demuxer, qv_tags),
        .demuxer_id = demuxer_id,
    };
    qv_tags_set_str(c.metadata, "TITLE", name ? name : "");
    QV_TARRAY_APPEND(demuxer, demuxer->chapters, demuxer->num_chapters, c);
    return demuxer->num_chapters - 1;
}

void demuxer_add_attachment(demuxer *demuxer, const char *name, const char *type, const void *data,
                            size_t data_size)
{
    if (!(demuxer->num_attachments % 32)) {
        ta_xresize_array(demuxer, demuxer->attachments, demuxer->num_attachments + 32);
    }
    demux_attachment *att = &demuxer->attachments[demuxer->num_attachments++];
    att->name = ta_xstrdup(demuxer->attachments, name);
    att->type = ta_xstrdup(demuxer->attachments, type);
    att->data = ta_xmemdup(demuxer->attachments, data, data_size);
    att->data_size = (unsigned int)data_size;
}

demux_chapter *demux_copy_chapter_data(demux_chapter *c, int num)
{
    demux_chapter *res = ta_xnew_array(nullptr, demux_chapter, num);
    for (int n = 0; n < num; n++) {
        res[n] = c[n];
        res[n].metadata = qv_tags_dup(res, res[n].metadata);
    }
    return res;
}

void demux_add_timed_metadata(demux_shared *in, qv_tags *tags, sh_stream *sh, double pts)
{
    cached_range *r = in->current_range;
    if (!r || (sh && sh != in->tag_stream))
        return;
    if (pts == QV_NOPTS_VALUE) {
        for (int n = 0; n < r->num_streams; n++) {
            double ts = r->streams[n]->last_ts;
            if (ts != QV_NOPTS_VALUE && (pts == QV_NOPTS_VALUE || ts > pts))
                pts = ts;
        }
        if (pts == QV_NOPTS_VALUE)
            pts = in->d_thread->start_time;
    }
    timed_metadata_entry *e = ta_xnew(r, timed_metadata_entry);
    e->pts = pts;
    e->tags = qv_tags_dup(e, tags);
    e->from_stream = !!sh;
    QV_TARRAY_APPEND(r, r->metadata, r->num_metadata, e);
    // The next update merges what is in force then. Comparing the entries
    // in force at the previous and the new playback time alone would miss
    // the first entry of a range (both times map to it).
    in->force_metadata_update = true;
}

void demux_stream_tags_changed(demuxer *demuxer, sh_stream *sh, qv_tags *tags, double pts)
{
    demux_shared *in = demuxer->in;
    qv_assert(demuxer == in->d_thread);
    stream_reader *ds = sh ? sh->ds : nullptr;
    qv_assert(!sh || ds);
    pthread_mutex_lock(&in->lock);
    if (pts == QV_NOPTS_VALUE)
        QV_WARN(demuxer->log, "Discarding timed metadata without timestamp.\n");
    else
        demux_add_timed_metadata(in, tags, sh, pts);
    pthread_mutex_unlock(&in->lock);
    ta_free(tags);
}

void demux_metadata_changed(demuxer *demuxer)
{
    qv_assert(demuxer == demuxer->in->d_thread);
    demux_shared *in = demuxer->in;
    pthread_mutex_lock(&in->lock);
    demux_add_timed_metadata(in, demuxer->metadata, nullptr, QV_NOPTS_VALUE);
    pthread_mutex_unlock(&in->lock);
}

// The entry in force at pts: the last whose time is before pts (the first
// entry until the second one's time has passed).
static timed_metadata_entry *lookup_timed_metadata(demux_shared *in, double pts)
{
    cached_range *r = in->current_range;
    if (!r || !r->num_metadata || pts == QV_NOPTS_VALUE)
        return nullptr;
    int num = r->num_metadata;
    int start = 1;
    int i = in->metadata_hint;
    if (i >= 0 && i < num && r->metadata[i]->pts <= pts)
        start = i + 1;
    in->metadata_hint = num - 1;
    for (int n = start; n < num; n++) {
        if (r->metadata[n]->pts >= pts) {
            in->metadata_hint = n - 1;
            break;
        }
    }
    return r->metadata[in->metadata_hint];
}

static void update_final_metadata(demux_shared *in, timed_metadata_entry *tm)
{
    demuxer *d = in->d_user;
    qv_assert(d == d->in->d_user);
    int num_video = 0, num_audio = 0;
    sh_stream *audio = nullptr;
    for (int n = 0; n < in->num_streams; n++) {
        sh_stream *sh = in->streams[n];
        if (sh->type == SH_VIDEO && !sh->attached_picture)
            num_video++;
        if (sh->type == SH_AUDIO) {
            num_audio++;
            audio = sh;
        }
    }
    if (!num_video && num_audio == 1 && audio == in->tag_stream)
        qv_tags_merge(d->metadata, tm ? tm->tags : audio->tags);
    else if (tm && !tm->from_stream)
        qv_tags_merge(d->metadata, tm->tags);
    d->events |= DEMUX_CHANGED_METADATA;
}

void demux_update_timed_metadata(demux_shared *in, double playback_pts)
{
    timed_metadata_entry *prev = lookup_timed_metadata(in, in->last_playback_pts);
    timed_metadata_entry *cur = lookup_timed_metadata(in, playback_pts);
    if (prev != cur || in->force_metadata_update) {
        in->force_metadata_update = false;
        update_final_metadata(in, cur);
    }
    in->last_playback_pts = playback_pts;
}

// A tag value read with strtod and narrowed to float; false when nothing
// was read or the value is not finite (or, for peaks, not above 0).
static bool parse_rg(qv_tags *tags, const char *key, float *out, bool peak)
{
    const char *s = qv_tags_get_str(tags, key);
    if (!s)
        return false;
    char *end = nullptr;
    float v = (float)strtod(s, &end);
    if (end == s || !isfinite(v) || (peak && !(v > 0)))
        return false;
    *out = v;
    return true;
}

enum rg_result { RG_ABSENT, RG_INVALID, RG_OK };

static rg_result read_rg(qv_log *log, qv_tags *tags, const char *key, float *out, bool peak)
{
    if (!qv_tags_get_str(tags, key))
        return RG_ABSENT;
    if (parse_rg(tags, key, out, peak))
        return RG_OK;
    if (!peak)
        QV_ERR(log, "Invalid replaygain value\n");
    return RG_INVALID;
}

// A gain and its optional peak; false when the gain is unusable or the
// peak is invalid. A valid gain sets the peak to 1.0 first, and that value
// stays when the peak turns out invalid.
static bool read_gain_pair(qv_log *log, qv_tags *tags, const char *gk, const char *pk, float *gain, float *peak)
{
    if (read_rg(log, tags, gk, gain, false) != RG_OK)
        return false;
    *peak = 1.0f;
    return read_rg(log, tags, pk, peak, true) != RG_INVALID;
}

replaygain_values *decode_rgain(qv_log *log, qv_tags *tags)
{
    replaygain_values rg = {};
    if (read_gain_pair(log, tags, "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", &rg.track_gain,
                       &rg.track_peak)) {
        if (!read_gain_pair(log, tags, "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK", &rg.album_gain,
                            &rg.album_peak)) {
            rg.album_gain = rg.track_gain;
            rg.album_peak = rg.track_peak;
        }
        return (replaygain_values *)ta_xmemdup(nullptr, &rg, sizeof(rg));
    }
    if (read_gain_pair(log, tags, "REPLAYGAIN_GAIN", "REPLAYGAIN_PEAK", &rg.track_gain, &rg.track_peak)) {
        rg.album_gain = rg.track_gain;
        rg.album_peak = rg.track_peak;
        return (replaygain_values *)ta_xmemdup(nullptr, &rg, sizeof(rg));
    }
    float track = 0, album = 0;
    if (read_rg(log, tags, "R128_TRACK_GAIN", &track, false) != RG_OK)
        return nullptr;
    if (read_rg(log, tags, "R128_ALBUM_GAIN", &album, false) != RG_OK)
        album = track;
    // R128 gains are Q7.8 numbers against EBU R128's reference level, 5 dB
    // below the one of the REPLAYGAIN tags. These tags carry no peaks: the
    // peaks stay as the sets above left them, 0 (unknown, so clipping
    // prevention does not limit the gain) unless a gain there was valid.
    rg.track_gain = track / 256.0f + 5.0f;
    rg.album_gain = album / 256.0f + 5.0f;
    return (replaygain_values *)ta_xmemdup(nullptr, &rg, sizeof(rg));
}

void demux_update_replaygain(demux_shared *in)
{
    for (int n = 0; n < in->num_streams; n++) {
        sh_stream *sh = in->streams[n];
        if (sh->type != SH_AUDIO || sh->codec->replaygain)
            continue;
        replaygain_values *rg = decode_rgain(in->d_user->log, sh->tags);
        if (!rg)
            rg = decode_rgain(in->d_user->log, in->d_user->metadata);
        if (rg)
            sh->codec->replaygain = ta_xsteal(in, rg);
    }
}

// Text of every tag value the charset guess looks at.
static bstr collect_tag_text(demux_shared *in, void *ta)
{
    bstr text = {};
    auto add = [&](const char *s) {
        if (s) {
            bstr_xappend(ta, &text, bstr0(s));
            bstr_xappend(ta, &text, bstr0("\n"));
        }
    };
    auto add_tags = [&](qv_tags *t) {
        for (int n = 0; t && n < t->num_keys; n++)
            add(t->values[n]);
    };
    demuxer *d = in->d_thread;
    for (int n = 0; n < in->num_streams; n++) {
        add(in->streams[n]->title);
        add_tags(in->streams[n]->tags);
    }
    for (int n = 0; n < d->num_chapters; n++)
        add_tags(d->chapters[n].metadata);
    add_tags(d->metadata);
    return text;
}

static void convert_string(demux_shared *in, void *parent, char **s)
{
    if (!*s)
        return;
    bstr src = bstr0(*s);
    bstr conv = qv_iconv_to_utf8(in->d_thread->log, src, in->tag_charset, 0);
    if (conv.start && conv.start != src.start) {
        if (bstrcmp(conv, src))
            *s = bstrto0(parent, conv);
        ta_free(conv.start);
    }
}

static void convert_tags(demux_shared *in, qv_tags *t)
{
    for (int n = 0; t && n < t->num_keys; n++)
        convert_string(in, t, &t->values[n]);
}

void demux_convert_tags_charset(demux_shared *in)
{
    demuxer *d = in->d_thread;
    const char *cp = d->opts->meta_cp;
    if (!cp || !cp[0] || !strcasecmp(cp, "utf8") || !strcasecmp(cp, "utf-8"))
        return;
    void *ta = ta_new_context(nullptr);
    bstr text = collect_tag_text(in, ta);
    const char *guess = qv_charset_guess(ta, d->log, text, cp, 0);
    in->tag_charset = guess ? ta_xstrdup(in, guess) : nullptr;
    ta_free(ta);
    if (!in->tag_charset || !strcasecmp(in->tag_charset, "utf-8") || !strcasecmp(in->tag_charset, "utf8"))
        return;
    QV_INFO(d->log, "Using tag charset: %s\n", in->tag_charset);
    for (int n = 0; n < in->num_streams; n++) {
        convert_string(in, in->streams[n], &in->streams[n]->title);
        convert_tags(in, in->streams[n]->tags);
    }
    for (int n = 0; n < d->num_chapters; n++)
        convert_tags(in, d->chapters[n].metadata);
    convert_tags(in, d->metadata);
}
