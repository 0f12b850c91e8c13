// The edit-list demuxer: recognises an edit list ("# qov EDL v0" files and
// "edl://" URLs), and builds a timeline from it, one lane per part group,
// opening the segments' sources.
#include <math.h>

#include <initializer_list>
#include <string.h>
#include <strings.h>

#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "demux/demux_edl.h"
#include "demux/timeline.h"
#include "misc/path_utils.h"
#include "stream/stream.h"
#include "ta/ta.h"

#define EDL_MAX_SIZE 1000000

struct edl_priv {
    bstr data;
};

static int try_open_file(struct demuxer *demuxer, enum demux_check check)
{
    if (!demuxer->access_references)
        return -1;
    edl_priv *p = ta_xnew(demuxer, edl_priv);
    demuxer->priv = p;
    demuxer->all_data_read = true;
    stream *s = demuxer->stream;
    if (s->info && !strcmp(s->info->name, "edl")) {
        p->data = bstr0(s->path);
        return 0;
    }
    const int header_len = (int)strlen(EDL_HEADER);
    if (check >= DEMUX_LEVEL_UNSAFE) {
        char buf[32];
        if (stream_read_peek(s, buf, header_len) != header_len || memcmp(buf, EDL_HEADER, header_len))
            return -1;
    }
    p->data = stream_read_complete(s, demuxer, EDL_MAX_SIZE);
    if (!p->data.start)
        return -1;
    bstr_eatstart0(&p->data, EDL_HEADER);
    demux_close_stream(demuxer);
    return 0;
}

// The demuxer of the file, opened once per lane.
static struct demuxer *open_source(timeline *tl, timeline_lane *lane, const char *filename)
{
    for (int n = 0; n < lane->num_parts; n++) {
        struct demuxer *d = lane->parts[n].source;
        if (d && !strcmp(d->filename, filename))
            return d;
    }
    if (lane->layout_source && !strcmp(lane->layout_source->filename, filename))
        return lane->layout_source;
    demux_open_params params = {};
    params.init_fragment = lane->init_data.start;
    params.init_fragment_size = (int)lane->init_data.len;
    params.depth = tl->producer->depth + 1;
    params.stream_flags = tl->origin_flags;
    struct demuxer *d = demux_open_url(filename, &params, tl->cancel, tl->global);
    if (d) {
        timeline_add_source(tl, d);
    } else {
        QV_ERR(tl->log, "EDL: Could not open source file '%s'.\n", filename);
    }
    return d;
}

static bool open_init_fragment(timeline *tl, timeline_lane *lane, const char *url)
{
    QV_VERBOSE(tl->log, "Opening init fragment...\n");
    stream *s = stream_create(url, tl->origin_flags, tl->cancel, tl->global);
    if (s) {
        tl->network |= s->is_network;
        tl->streaming |= s->streaming;
        lane->init_data = stream_read_complete(s, lane, EDL_MAX_SIZE);
        free_stream(s);
    }
    if (!lane->init_data.len) {
        QV_ERR(tl->log, "Could not read init fragment.\n");
        return false;
    }
    demux_open_params params = {};
    params.init_fragment = lane->init_data.start;
    params.init_fragment_size = (int)lane->init_data.len;
    params.depth = tl->producer->depth + 1;
    params.stream_flags = tl->origin_flags;
    struct demuxer *d = demux_open_url("memory://", &params, tl->cancel, tl->global);
    if (!d) {
        QV_ERR(tl->log, "Could not demux init fragment.\n");
        return false;
    }
    lane->layout_source = d;
    timeline_add_source(tl, d);
    return true;
}

static double chapter_time(struct demuxer *d, int index)
{
    return index >= 0 && index < d->num_chapters ? d->chapters[index].pts : -1;
}

// Start and length of a segment from its source; false when the segment
// cannot be placed (its start lies beyond the end of the source).
static bool resolve_length(timeline *tl, edl_segment *seg, int n, struct demuxer *source)
{
    if (seg->chapter_times) {
        double start = chapter_time(source, (int)seg->offset);
        double end = seg->length >= 0 ? chapter_time(source, (int)(seg->offset + seg->length)) : -1;
        seg->offset = start;
        if (start >= 0 && end >= 0)
            seg->length = end - start;
    }
    if (!seg->offset_given)
        seg->offset = source->start_time;
    double end_time = source->duration >= 0 ? source->duration + source->start_time : -1;
    if (seg->length < 0) {
        if (end_time < 0) {
            QV_WARN(tl->log, "EDL: source file '%s' has unknown duration.\n", seg->file);
            end_time = 1;
        }
        seg->length = end_time - seg->offset;
        // A start past the end would give a part that ends before it begins.
        if (seg->length < 0) {
            QV_ERR(tl->log, "EDL: segment %d starts at %f seconds, past the end of its source (%f seconds).\n",
                   n, seg->offset, end_time);
            return false;
        }
    } else if (end_time >= 0 && seg->offset + seg->length > end_time) {
        QV_WARN(tl->log, "EDL: entry %d uses %f seconds, but file has only %f seconds.\n", n,
                seg->offset + seg->length, end_time);
    }
    return true;
}

static void add_segment_chapters(timeline *tl, edl_segment *seg, struct demuxer *source, double t)
{
    qv_tags *tags = ta_xnew(nullptr, qv_tags);
    qv_tags_set_str(tags, "title", seg->title ? seg->title : seg->file);
    timeline_add_chapter(tl, t, tags);
    ta_free(tags);
    for (int n = 0; n < source->num_chapters; n++) {
        double pts = source->chapters[n].pts;
        if (pts >= seg->offset && pts <= seg->offset + seg->length)
            timeline_add_chapter(tl, t + pts - seg->offset, source->chapters[n].metadata);
    }
}

// One segment of a lane that is neither dash nor delay-open.
static bool plain_part(timeline *tl, edl_part_group *group, timeline_lane *lane, edl_segment *seg, int n,
                       double t, struct demuxer **out)
{
    QV_VERBOSE(tl->log, "Opening segment %d...\n", n);
    struct demuxer *source = open_source(tl, lane, seg->file);
    if (!source || !resolve_length(tl, seg, n, source))
        return false;
    if (!group->no_chapters)
        add_segment_chapters(tl, seg, source, t);
    *out = source;
    return true;
}

static bool add_part(timeline *tl, edl_part_group *group, timeline_lane *lane, edl_segment *seg, int n,
                     double *t)
{
    struct demuxer *source = nullptr;
    if (group->dash) {
        seg->offset = *t;
        if (seg->length <= 0)
            QV_WARN(tl->log, "Segment %d has unknown duration.\n", n);
        if (seg->offset_given)
            QV_WARN(tl->log, "Offsets are ignored.\n");
        if (!lane->layout_source)
            lane->layout_source = open_source(tl, lane, seg->file);
    } else if (group->delay_open) {
        if (n == 0 && !seg->offset_given) {
            seg->offset = *t;
            seg->offset_given = true;
        }
        if (seg->chapter_times || (seg->length < 0 && !group->no_clip)) {
            QV_ERR(tl->log, "Invalid specification for delay_open stream.\n");
            return false;
        }
    } else if (!plain_part(tl, group, lane, seg, n, *t, &source)) {
        return false;
    }
    timeline_lane_add_part(lane, *t, *t + seg->length, seg->offset, seg->file, source);
    *t += seg->length;
    if (source && seg->layout && !lane->layout_source)
        lane->layout_source = source;
    return true;
}

static struct demuxer *most_streams(timeline_lane *lane)
{
    struct demuxer *best = nullptr;
    for (int n = 0; n < lane->num_parts; n++) {
        struct demuxer *d = lane->parts[n].source;
        if (d && (!best || demux_get_num_stream(d) > demux_get_num_stream(best)))
            best = d;
    }
    return best;
}

static bool build_lane(timeline *tl, edl_document *doc, edl_part_group *group)
{
    timeline_lane *lane = timeline_add_lane(tl);
    lane->dash = group->dash;
    lane->no_clip = group->no_clip;
    lane->delay_open = group->delay_open;
    lane->repeat = group->repeat;
    for (int n = 0; n < group->num_meta; n++)
        ta_set_parent(group->meta[n], lane);
    lane->meta = group->meta;
    lane->num_meta = group->num_meta;
    if (lane->meta)
        ta_set_parent(lane->meta, lane);
    group->meta = nullptr;
    group->num_meta = 0;
    if (group->init_url && group->init_url[0] && !open_init_fragment(tl, lane, group->init_url))
        return false;
    double t = 0;
    for (int n = 0; n < group->num_parts; n++) {
        if (!add_part(tl, group, lane, &group->parts[n], n, &t))
            return false;
    }
    if (lane->no_clip && lane->num_parts > 1)
        QV_WARN(tl->log, "Multiple parts with no_clip. Undefined behavior ahead.\n");
    if (!lane->layout_source)
        lane->layout_source = most_streams(lane);
    if (!lane->layout_source && !lane->delay_open)
        return false;
    if (!tl->metadata_source)
        tl->metadata_source = lane->layout_source;
    if (tl->metadata_source)
        qv_tags_merge(tl->metadata_source->metadata, doc->tags);
    return true;
}

// Segment file names relative to the edit list's directory.
static void resolve_files(edl_document *doc, const char *edl_name)
{
    bstr proto = qv_split_proto(bstr0(edl_name), nullptr);
    for (const char *p : {"memory", "lavf", "hex", "edl"}) {
        if (!bstrcasecmp(proto, bstr0(p)))
            return;
    }
    bstr dir = qv_dirname(edl_name);
    for (int g = 0; g < doc->num_pars; g++) {
        edl_part_group *group = doc->pars[g];
        for (int n = 0; n < group->num_parts; n++) {
            edl_segment *seg = &group->parts[n];
            if (!qv_is_url(bstr0(seg->file)))
                seg->file = qv_path_join_bstr(group, dir, bstr0(seg->file));
        }
    }
}

static const char *format_name(timeline *tl)
{
    bool all_dash = true, all_multi = true;
    for (int n = 0; n < tl->num_lanes; n++) {
        timeline_lane *lane = tl->lanes[n];
        all_dash &= lane->dash;
        all_multi &= lane->no_clip && lane->num_parts == 1;
    }
    return all_dash ? "dash" : all_multi ? "multi" : "edl";
}

static void build_qov_edl_timeline(struct timeline *tl)
{
    edl_priv *p = (edl_priv *)tl->producer->priv;
    edl_document *doc = parse_edl(p->data, tl->log);
    if (!doc) {
        QV_ERR(tl->log, "Error in EDL.\n");
        return;
    }
    resolve_files(doc, tl->producer->filename);
    for (int n = 0; n < doc->num_pars; n++) {
        if (!build_lane(tl, doc, doc->pars[n])) {
            timeline_clear_lanes(tl);
            break;
        }
    }
    if (tl->num_lanes)
        tl->format_name = format_name(tl);
    edl_document_free(doc);
}

const struct demuxer_desc demuxer_desc_edl = {
    .name = "edl",
    .desc = "Edit decision list",
    .open = try_open_file,
    .load_timeline = build_qov_edl_timeline,
};
