// Reading and seeking a timeline: packets of the current part's source are
// shifted onto the timeline, clipped to the part and handed out in read
// order across the lanes; a used-up part switches to the next one, and a
// repeating lane wraps to its single part with the offset grown by one
// period, so that its timestamps keep rising from pass to pass.
#include <limits.h>
#include <math.h>

#include "common/common.h"
#include "common/msg.h"
#include "demux/demux_timeline_internal.h"
#include "demux/packet.h"
#include "ta/ta.h"

// Packets of one stream past a part's end before the part counts as done.
static int past_end_limit(enum stream_type type)
{
    return type == SH_VIDEO ? 16 : type == SH_AUDIO ? 1 : 0;
}

// Packets read past a part's end after which it is done regardless.
#define PAST_END_MAX 100

static timeline_demuxer_state *state_of(demuxer *demuxer)
{
    return (timeline_demuxer_state *)demuxer->priv;
}

static void report_bytes(demuxer *demuxer, struct demuxer *source)
{
    demux_report_unbuffered_read_bytes(demuxer, demux_get_bytes_read_hack(source));
}

static void open_lazy_segment(demuxer *demuxer, timeline_source *src, timeline_segment *seg)
{
    timeline_lane *lane = src->lane;
    demux_open_params params = {};
    params.init_fragment = lane->init_data.start;
    params.init_fragment_size = (int)lane->init_data.len;
    params.skip_stream_probe = src->dash;
    params.stream_flags = demuxer->stream_origin;
    params.depth = demuxer->depth + 1;
    seg->source = seg->url ? demux_open_url(seg->url, &params, demuxer->cancel, demuxer->global) : nullptr;
    if (!seg->source) {
        if (!demux_cancel_test(demuxer))
            QV_ERR(demuxer->log, "failed to load segment\n");
        return;
    }
    report_bytes(demuxer, seg->source);
}

void timeline_switch_segment(demuxer *demuxer, timeline_source *src, timeline_segment *seg, double start_pos,
                             int flags, bool init)
{
    if (!(flags & DEMUX_SEEK_FORWARD))
        flags |= DEMUX_SEEK_PRECISE;
    QV_VERBOSE(demuxer->log, "switch to segment %d\n", seg->index);
    if (src->current && src->current->source)
        report_bytes(demuxer, src->current->source);
    src->current = seg;
    if (seg->lazy && !seg->source)
        open_lazy_segment(demuxer, src, seg);
    timeline_associate_streams(demuxer, src, seg);
    if (!seg->source)
        return;
    timeline_reselect_streams(demuxer);
    if (!src->no_clip)
        demux_set_ts_offset(seg->source, src->repeat_offset + seg->start - seg->source_pos);
    if (!(init && src->no_clip))
        demux_seek(seg->source, start_pos, flags);
    for (int n = 0; n < src->num_streams; n++)
        src->streams[n]->packets_past_end = 0;
    src->packets_past_end = 0;
    src->at_eof = false;
}

// Whether the current part is used up: packets were missing or past its
// end, and every selected stream has seen enough of them.
static bool segment_finished(timeline_source *src)
{
    if (src->packets_past_end <= 0)
        return false;
    if (src->packets_past_end >= PAST_END_MAX)
        return true;
    for (int n = 0; n < src->num_streams; n++) {
        timeline_output_stream *os = src->streams[n];
        if (os->selected && os->packets_past_end < past_end_limit(os->sh->type))
            return false;
    }
    return true;
}

// Moves on after the current part: its successor, the wrap of a repeating
// lane, or the end.
static void next_segment(demuxer *demuxer, timeline_source *src)
{
    timeline_segment *cur = src->current;
    if (cur->index + 1 < src->num_segments) {
        timeline_segment *next = src->segments[cur->index + 1];
        timeline_switch_segment(demuxer, src, next, src->repeat_offset + next->start, 0, true);
    } else if (src->repeat_period != 0) {
        src->repeat_offset += src->repeat_period;
        timeline_segment *first = src->segments[0];
        timeline_switch_segment(demuxer, src, first, src->repeat_offset + first->start, 0, true);
    } else {
        src->at_eof = true;
    }
}

// Clip window, segment marks and byte position of a packet of the part.
static void mark_packet(timeline_source *src, timeline_segment *seg, demux_packet *pkt, double start, double end)
{
    if (!(src->no_clip && !src->delay_open)) {
        pkt->from_segment = true;
        if (!pkt->codec)
            pkt->codec = demux_get_stream(seg->source, pkt->stream)->codec;
    }
    if (!src->no_clip) {
        if (pkt->clip_start == QV_NOPTS_VALUE || pkt->clip_start < start)
            pkt->clip_start = start;
        if (pkt->clip_end == QV_NOPTS_VALUE || pkt->clip_end > end)
            pkt->clip_end = end;
    }
    if (src->repeat_period != 0)
        pkt->pos = -1;
    else if (pkt->pos >= 0)
        pkt->pos |= (int64_t)(seg->index & 0x7fff) << 48;
}

// Counts a packet at or past the part's end; true when it is dropped (a
// keyframe there ends the stream's part at once).
static bool past_end_drop(timeline_source *src, timeline_output_stream *os, demux_packet *pkt, double end)
{
    if (src->no_clip || pkt->pts == QV_NOPTS_VALUE || pkt->pts < end)
        return false;
    if (pkt->keyframe || os->packets_past_end == INT_MAX) {
        os->packets_past_end = INT_MAX;
        return true;
    }
    os->packets_past_end++;
    return false;
}

void timeline_do_read_next_packet(demuxer *demuxer, timeline_source *src)
{
    if (src->pending)
        return;
    timeline_segment *seg = src->current;
    if (!seg || !seg->source) {
        src->at_eof = true;
        return;
    }
    double start = src->repeat_offset + seg->start;
    double end = src->repeat_offset + seg->end;
    demux_packet *pkt = demux_read_any_packet(seg->source);
    if (!pkt || (!src->no_clip && pkt->pts != QV_NOPTS_VALUE && pkt->pts >= end))
        src->packets_past_end++;
    report_bytes(demuxer, seg->source);
    bool finished = segment_finished(src);
    src->at_eof = false;
    if (!pkt || finished) {
        free_demux_packet(pkt);
        next_segment(demuxer, src);
        return;
    }
    if (pkt->stream < 0 || pkt->stream >= seg->num_stream_map) {
        free_demux_packet(pkt);
        return;
    }
    mark_packet(src, seg, pkt, start, end);
    timeline_output_stream *os = seg->stream_map[pkt->stream];
    if (!os || past_end_drop(src, os, pkt, end)) {
        free_demux_packet(pkt);
        return;
    }
    double ts = pkt->dts != QV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (src->read_pos == QV_NOPTS_VALUE || (ts != QV_NOPTS_VALUE && ts > src->read_pos))
        src->read_pos = ts;
    pkt->stream = os->sh->index;
    src->pending = pkt;
}

bool timeline_read_packet(demuxer *demuxer, demux_packet **out)
{
    timeline_demuxer_state *p = state_of(demuxer);
    timeline_source *chosen = nullptr;
    for (int n = 0; n < p->num_sources; n++) {
        timeline_source *src = p->sources[n];
        if (!src->has_selected || src->at_eof)
            continue;
        if (!src->current)
            timeline_switch_segment(demuxer, src, src->segments[0], 0.0, 0, true);
        if (!src->current || !src->current->source)
            continue;
        if (!chosen || src->read_pos == QV_NOPTS_VALUE ||
            (chosen->read_pos != QV_NOPTS_VALUE && src->read_pos < chosen->read_pos))
            chosen = src;
    }
    if (!chosen)
        return false;
    timeline_do_read_next_packet(demuxer, chosen);
    *out = chosen->pending;
    chosen->pending = nullptr;
    return true;
}

static void reposition(demuxer *demuxer, timeline_source *src, double pts, int flags)
{
    if (src->repeat_period != 0)
        src->repeat_offset = src->repeat_period * floor(QV_MAX(pts, 0) / src->repeat_period);
    timeline_segment *target = src->segments[src->num_segments - 1];
    for (int n = 0; n < src->num_segments; n++) {
        if (src->repeat_offset + src->segments[n]->end > pts) {
            target = src->segments[n];
            break;
        }
    }
    timeline_switch_segment(demuxer, src, target, pts, flags, false);
    src->read_pos = QV_NOPTS_VALUE;
    free_demux_packet(src->pending);
    src->pending = nullptr;
}

// The video source whose first packet sets the target of the audio-only
// sources; none unless there is an audio-only source.
static timeline_source *seek_master(timeline_demuxer_state *p)
{
    timeline_source *master = nullptr;
    bool audio_only = false;
    for (int n = 0; n < p->num_sources; n++) {
        timeline_source *src = p->sources[n];
        bool video = false, audio = false;
        for (int i = 0; i < src->num_streams; i++) {
            timeline_output_stream *os = src->streams[i];
            video |= os->selected && os->sh->type == SH_VIDEO;
            audio |= os->selected && os->sh->type == SH_AUDIO;
        }
        if (video)
            master = src;
        else if (audio)
            audio_only = true;
    }
    return audio_only ? master : nullptr;
}

void timeline_seek(demuxer *demuxer, double pts, int flags)
{
    timeline_demuxer_state *p = state_of(demuxer);
    if (flags & DEMUX_SEEK_FRACTION)
        pts *= p->duration;
    flags &= DEMUX_SEEK_FORWARD | DEMUX_SEEK_PRECISE;
    timeline_source *master = seek_master(p);
    if (master) {
        reposition(demuxer, master, pts, flags);
        timeline_do_read_next_packet(demuxer, master);
        demux_packet *pkt = master->pending;
        if (pkt && pkt->pts != QV_NOPTS_VALUE) {
            QV_VERBOSE(demuxer->log, "adjust seek target from %f to %f\n", pts, pkt->pts);
            pts = pkt->pts;
            flags &= ~DEMUX_SEEK_FORWARD;
        }
    }
    for (int n = 0; n < p->num_sources; n++) {
        timeline_source *src = p->sources[n];
        if (src != master && src->has_selected)
            reposition(demuxer, src, pts, flags);
    }
}
