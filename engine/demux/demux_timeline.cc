// The timeline demuxer: exports one set of streams for a timeline, maps
// the streams of every part's source onto them, prints the timeline and
// keeps only the current part's source reading. Reading and seeking are in
// demux_timeline_read.cc.
#include <math.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux_timeline_internal.h"
#include "demux/packet.h"
#include "misc/bstr.h"
#include "ta/ta.h"

static timeline_demuxer_state *state_of(demuxer *demuxer)
{
    return (timeline_demuxer_state *)demuxer->priv;
}

void timeline_associate_streams(demuxer *demuxer, timeline_source *src, timeline_segment *seg)
{
    if (!seg->source || seg->stream_map)
        return;
    int num = demux_get_num_stream(seg->source);
    seg->stream_map = ta_xnew_array(seg, timeline_output_stream *, num ? num : 1);
    seg->num_stream_map = 0;
    for (int n = 0; n < num; n++) {
        sh_stream *sh = demux_get_stream(seg->source, n);
        timeline_output_stream *other = nullptr;
        for (int i = 0; i < src->num_streams; i++) {
            timeline_output_stream *os = src->streams[i];
            bool used = false;
            for (int k = 0; k < seg->num_stream_map; k++)
                used |= seg->stream_map[k] == os;
            if (os->sh->type != sh->type || used)
                continue;
            if (!other)
                other = os;
            if (sh->demuxer_id >= 0 && os->sh->demuxer_id == sh->demuxer_id)
                other = os;
        }
        if (!other)
            QV_WARN(demuxer->log, "Source stream %d (%s) unused and hidden.\n", n, stream_type_name(sh->type));
        seg->stream_map[seg->num_stream_map++] = other;
    }
}

static void report_bytes(demuxer *demuxer, struct demuxer *source)
{
    demux_report_unbuffered_read_bytes(demuxer, demux_get_bytes_read_hack(source));
}

void timeline_reselect_streams(demuxer *demuxer)
{
    timeline_demuxer_state *p = state_of(demuxer);
    for (int n = 0; n < p->num_streams; n++)
        p->streams[n]->selected = demux_stream_is_selected(p->streams[n]->sh);
    for (int x = 0; x < p->num_sources; x++) {
        timeline_source *src = p->sources[x];
        for (int n = 0; n < src->num_segments; n++) {
            timeline_segment *seg = src->segments[n];
            if (!seg->source)
                continue;
            for (int i = 0; i < seg->num_stream_map; i++) {
                timeline_output_stream *os = seg->stream_map[i];
                bool selected = os && os->selected && src->current && src->current->source == seg->source;
                demuxer_select_track(seg->source, demux_get_stream(seg->source, i), QV_NOPTS_VALUE, selected);
                report_bytes(demuxer, seg->source);
            }
        }
        bool was_selected = src->has_selected;
        src->has_selected = false;
        for (int n = 0; n < src->num_streams; n++)
            src->has_selected |= src->streams[n]->selected;
        if (!was_selected && src->has_selected) {
            src->at_eof = false;
            src->read_pos = QV_NOPTS_VALUE;
            free_demux_packet(src->pending);
            src->pending = nullptr;
        }
    }
}

// Copies the meta fields of one stream to an exported one.
static void apply_meta(sh_stream *dst, sh_stream *src)
{
    if (src->demuxer_id >= 0)
        dst->demuxer_id = src->demuxer_id;
    if (src->title)
        dst->title = ta_xstrdup(dst, src->title);
    if (src->lang)
        dst->lang = ta_xstrdup(dst, src->lang);
    dst->is_default = src->is_default;
    dst->is_forced = src->is_forced;
    if (src->hls_bitrate)
        dst->hls_bitrate = src->hls_bitrate;
    dst->missing_timestamps = src->missing_timestamps;
    if (src->attached_picture)
        dst->attached_picture = demux_copy_packet(nullptr, src->attached_picture);
    dst->is_image = src->is_image;
}

static sh_stream *find_meta(timeline_lane *lane, int index)
{
    for (int n = 0; n < lane->num_meta; n++) {
        sh_stream *m = lane->meta[n];
        if (m->index < 0 || m->index == index)
            return m;
    }
    return nullptr;
}

static void add_output_stream(demuxer *demuxer, timeline_source *src, sh_stream *sh)
{
    timeline_demuxer_state *p = state_of(demuxer);
    demux_add_sh_stream(demuxer, sh);
    timeline_output_stream *os = ta_xnew(p, timeline_output_stream);
    os->sh = sh;
    os->source = src;
    QV_TARRAY_APPEND(p, p->streams, p->num_streams, os);
    QV_TARRAY_APPEND(src, src->streams, src->num_streams, os);
}

static void export_streams(demuxer *demuxer, timeline_source *src)
{
    timeline_lane *lane = src->lane;
    if (src->delay_open) {
        for (int n = 0; n < lane->num_meta; n++) {
            sh_stream *m = lane->meta[n];
            sh_stream *sh = demux_alloc_sh_stream(m->type);
            sh->codec = m->codec;
            apply_meta(sh, m);
            demuxer->is_network = demuxer->streaming = true;
            add_output_stream(demuxer, src, sh);
        }
        return;
    }
    if (!lane->layout_source)
        return;
    int num = demux_get_num_stream(lane->layout_source);
    for (int n = 0; n < num; n++) {
        sh_stream *ls = demux_get_stream(lane->layout_source, n);
        sh_stream *sh = demux_alloc_sh_stream(ls->type);
        apply_meta(sh, ls);
        sh->codec = ls->codec;
        if (sh_stream *m = find_meta(lane, n))
            apply_meta(sh, m);
        add_output_stream(demuxer, src, sh);
    }
}

// The single-part, single-lane layout a repeating lane needs.
static bool repeat_ok(timeline *tl, timeline_lane *lane)
{
    if (lane->num_parts != 1 || tl->num_lanes != 1 || lane->dash || lane->no_clip || lane->delay_open)
        return false;
    timeline_part *part = &lane->parts[0];
    return isfinite(part->end) && part->start == 0 && part->end > 0;
}

static bool add_segments(demuxer *demuxer, timeline_source *src)
{
    timeline_lane *lane = src->lane;
    for (int n = 0; n < lane->num_parts; n++) {
        timeline_part *part = &lane->parts[n];
        if (part->source) {
            demuxer->is_network |= part->source->is_network;
            demuxer->streaming |= part->source->streaming;
        } else if (!src->dash && !src->delay_open) {
            return false;
        }
        timeline_segment *seg = ta_xnew(src, timeline_segment);
        seg->index = n;
        seg->start = part->start;
        seg->end = part->end;
        seg->source_pos = part->source_pos;
        const char *url = part->source ? part->source->filename : part->url;
        seg->url = url ? ta_xstrdup(seg, url) : nullptr;
        seg->lazy = !part->source;
        seg->source = part->source;
        timeline_associate_streams(demuxer, src, seg);
        QV_TARRAY_APPEND(src, src->segments, src->num_segments, seg);
    }
    return true;
}

static bool add_tl(demuxer *demuxer, timeline_lane *lane)
{
    timeline_demuxer_state *p = state_of(demuxer);
    timeline_source *src = ta_xnew(p, timeline_source);
    src->lane = lane;
    src->dash = lane->dash;
    src->no_clip = lane->no_clip || lane->dash;
    src->delay_open = lane->delay_open;
    src->read_pos = QV_NOPTS_VALUE;
    if (!lane->num_parts)
        return false;
    if (lane->repeat) {
        if (!repeat_ok(p->timeline, lane))
            return false;
        src->repeat_period = lane->parts[0].end;
    }
    QV_TARRAY_APPEND(p, p->sources, p->num_sources, src);
    p->duration = QV_MAX(p->duration, lane->parts[lane->num_parts - 1].end);
    export_streams(demuxer, src);
    if (!add_segments(demuxer, src))
        return false;
    if (lane->layout_source) {
        demuxer->is_network |= lane->layout_source->is_network;
        demuxer->streaming |= lane->layout_source->streaming;
    }
    return true;
}

static void print_segment(demuxer *demuxer, timeline_source *src, int index)
{
    timeline_segment *seg = src->segments[index];
    char *line = ta_xasprintf(nullptr, " %2d: %12f - %12f [%12f] (", seg->index, seg->start, seg->end,
                              seg->source_pos);
    for (int n = 0; n < seg->num_stream_map; n++) {
        timeline_output_stream *os = seg->stream_map[n];
        ta_asprintf_append(&line, "%s%d", n ? " " : "", os ? os->sh->index : -1);
    }
    int first = index;
    for (int n = 0; seg->source && n < index; n++) {
        if (src->segments[n]->source == seg->source) {
            first = n;
            break;
        }
    }
    QV_VERBOSE(demuxer->log, "%s)\n  source %d:'%s'\n", line, first, seg->url ? seg->url : "");
    ta_free(line);
}

static void print_timeline(demuxer *demuxer)
{
    timeline_demuxer_state *p = state_of(demuxer);
    QV_VERBOSE(demuxer->log, "Timeline segments:\n");
    for (int x = 0; x < p->num_sources; x++) {
        timeline_source *src = p->sources[x];
        if (x >= 1)
            QV_VERBOSE(demuxer->log, " --- new parallel stream ---\n");
        for (int n = 0; n < src->num_segments; n++)
            print_segment(demuxer, src, n);
        if (src->dash)
            QV_VERBOSE(demuxer->log, " (Using pseudo-DASH mode.)\n");
    }
    QV_VERBOSE(demuxer->log, "Total duration: %f\n", p->duration);
}

static void take_over_metadata(demuxer *demuxer, timeline *tl)
{
    if (tl->num_chapters) {
        demuxer->chapters = demux_copy_chapter_data(tl->chapters, tl->num_chapters);
        ta_set_parent(demuxer->chapters, demuxer);
        demuxer->num_chapters = tl->num_chapters;
    }
    struct demuxer *meta = tl->metadata_source;
    if (!meta)
        return;
    qv_tags_replace(demuxer->metadata, meta->metadata);
    demuxer->attachments = meta->attachments;
    demuxer->num_attachments = meta->num_attachments;
    demuxer->editions = meta->editions;
    demuxer->num_editions = meta->num_editions;
    demuxer->edition = meta->edition;
}

static int d_open(demuxer *demuxer, enum demux_check)
{
    timeline_demuxer_state *p = ta_xnew(demuxer, timeline_demuxer_state);
    demuxer->priv = p;
    p->timeline = demuxer->params ? demuxer->params->timeline : nullptr;
    if (!p->timeline || !p->timeline->num_lanes)
        return -1;
    timeline *tl = p->timeline;
    take_over_metadata(demuxer, tl);
    for (int n = 0; n < tl->num_lanes; n++) {
        if (!add_tl(demuxer, tl->lanes[n]))
            return -1;
    }
    if (!p->num_sources)
        return -1;
    demuxer->is_network |= tl->network;
    demuxer->streaming |= tl->streaming;
    demuxer->duration = p->duration;
    print_timeline(demuxer);
    demuxer->seekable = true;
    demuxer->partially_seekable = false;
    const char *meta_type = "unknown";
    if (tl->metadata_source)
        meta_type = tl->metadata_source->filetype ? tl->metadata_source->filetype
                                                  : tl->metadata_source->desc->name;
    demuxer->filetype = ta_xasprintf(p, "%s/%s", tl->format_name, meta_type);
    timeline_reselect_streams(demuxer);
    p->owns_timeline = true;
    return 0;
}

static void d_close(demuxer *demuxer)
{
    timeline_demuxer_state *p = state_of(demuxer);
    if (!p)
        return;
    for (int x = 0; x < p->num_sources; x++) {
        timeline_source *src = p->sources[x];
        src->current = nullptr;
        free_demux_packet(src->pending);
        src->pending = nullptr;
        for (int n = 0; n < src->num_segments; n++) {
            timeline_segment *seg = src->segments[n];
            if (seg->lazy && seg->source) {
                demux_free(seg->source);
                seg->source = nullptr;
            }
        }
    }
    if (p->owns_timeline) {
        struct demuxer *producer = p->timeline->producer;
        timeline_destroy(p->timeline);
        p->timeline = nullptr;
        demux_free(producer);
    }
}

bool timeline_has_fixed_duration(struct demuxer *demuxer)
{
    if (demuxer->desc != &demuxer_desc_timeline || !demuxer->priv)
        return false;
    timeline_demuxer_state *p = state_of(demuxer);
    return p->num_sources == 1 && p->sources[0]->repeat_period != 0;
}

static void d_switched_tracks(demuxer *demuxer)
{
    timeline_reselect_streams(demuxer);
}

const struct demuxer_desc demuxer_desc_timeline = {
    .name = "timeline",
    .desc = "timeline segments",
    .open = d_open,
    .read_packet = timeline_read_packet,
    .close = d_close,
    .seek = timeline_seek,
    .switched_tracks = d_switched_tracks,
};
