// Loading, building and freeing timelines.
#include "demux/timeline.h"

#include "common/tags.h"
#include "demux/demux.h"
#include "ta/ta.h"

struct timeline *timeline_load(struct qov_global *global, struct qv_log *log, struct demuxer *demuxer)
{
    if (!demuxer->desc->load_timeline)
        return nullptr;
    timeline *tl = ta_xnew(nullptr, timeline);
    tl->global = global;
    tl->log = log;
    tl->cancel = demuxer->cancel;
    tl->origin_flags = demuxer->stream_origin;
    tl->format_name = "unknown";
    tl->producer = demuxer;
    demuxer->desc->load_timeline(tl);
    if (tl->num_lanes)
        return tl;
    timeline_destroy(tl);
    return nullptr;
}

void timeline_destroy(struct timeline *tl)
{
    if (!tl)
        return;
    for (int n = 0; n < tl->num_sources; n++) {
        if (tl->sources[n] != tl->producer)
            demux_free(tl->sources[n]);
    }
    ta_free(tl);
}

struct timeline_lane *timeline_add_lane(struct timeline *tl)
{
    timeline_lane *lane = ta_xnew(tl, timeline_lane);
    QV_TARRAY_APPEND(tl, tl->lanes, tl->num_lanes, lane);
    return lane;
}

struct timeline_part *timeline_lane_add_part(struct timeline_lane *lane, double start, double end,
                                             double source_pos, const char *url, struct demuxer *source)
{
    timeline_part part = {
        .start = start,
        .end = end,
        .source_pos = source_pos,
        .url = url ? ta_xstrdup(lane, url) : nullptr,
        .source = source,
    };
    QV_TARRAY_APPEND(lane, lane->parts, lane->num_parts, part);
    return &lane->parts[lane->num_parts - 1];
}

void timeline_add_source(struct timeline *tl, struct demuxer *source)
{
    QV_TARRAY_APPEND(tl, tl->sources, tl->num_sources, source);
}

void timeline_add_chapter(struct timeline *tl, double pts, struct qv_tags *tags)
{
    demux_chapter c = {
        .added_index = tl->num_chapters,
        .pts = pts,
        .metadata = tags ? qv_tags_dup(tl, tags) : ta_xnew(tl, qv_tags),
        .demuxer_id = (uint64_t)-1,
    };
    QV_TARRAY_APPEND(tl, tl->chapters, tl->num_chapters, c);
}

void timeline_clear_lanes(struct timeline *tl)
{
    for (int n = 0; n < tl->num_lanes; n++)
        ta_free(tl->lanes[n]);
    tl->num_lanes = 0;
}
