// Timelines: a virtual file made of parts of other sources, in one or more
// parallel lanes, with chapters. Edit lists, CUE sheets and Matroska
// ordered chapters build one in their load-timeline operation; the
// timeline demuxer plays it.
//
// Building one from a load-timeline operation (the timeline is given):
//   timeline_lane *lane = timeline_add_lane(tl);
//   timeline_add_source(tl, d);               // every demuxer opened for it
//   timeline_lane_add_part(lane, start, end, source_pos, url, d);
//   lane->layout_source = d;                  // whose streams the lane exports
//   timeline_add_chapter(tl, pts, tags);
//   tl->metadata_source = d; tl->format_name = "...";
// A load that fails calls timeline_clear_lanes(tl).
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"

struct demux_chapter;
struct demuxer;
struct qov_global;
struct qv_cancel;
struct qv_log;
struct qv_tags;
struct sh_stream;

struct timeline_part {
    double start;      // timeline position where the part begins (seconds)
    double end;        // start + the part's length
    double source_pos; // position in the source where the part begins
    char *url;         // the source's file name or URL; may be null
    struct demuxer *source; // none for dash and delay-open lanes
};

struct timeline_lane {
    bstr init_data;  // init fragment; empty when none
    bool dash;       // parts are opened lazily and not clipped
    bool no_clip;    // packets are not clipped to part boundaries
    bool delay_open; // streams declared in the text; sources opened when played
    bool repeat;     // endless repetition of the lane's single part
    struct sh_stream **meta; // stream meta records, allocation children of the lane
    int num_meta;
    struct timeline_part *parts;
    int num_parts;
    struct demuxer *layout_source; // whose stream list defines the lane's streams
};

struct timeline {
    struct qov_global *global;
    struct qv_log *log;
    struct qv_cancel *cancel;
    bool network;
    bool streaming;
    int origin_flags;
    const char *format_name;
    struct demuxer *producer;
    struct demuxer **sources; // every demuxer the timeline owns (the producer may be among them)
    int num_sources;
    struct timeline_lane **lanes;
    int num_lanes;
    struct demux_chapter *chapters;
    int num_chapters;
    struct demuxer *metadata_source;
};

// Runs the demuxer's load-timeline operation; none when it has none or the
// timeline it built has no lane (sources opened for it are then freed).
struct timeline *timeline_load(struct qov_global *global, struct qv_log *log, struct demuxer *demuxer);
// Frees every source but the producer, then the timeline. None is ignored.
void timeline_destroy(struct timeline *tl);

// Building.
struct timeline_lane *timeline_add_lane(struct timeline *tl);
struct timeline_part *timeline_lane_add_part(struct timeline_lane *lane, double start, double end,
                                             double source_pos, const char *url, struct demuxer *source);
void timeline_add_source(struct timeline *tl, struct demuxer *source);
// A chapter at pts with a copy of the tags (none gives an empty list).
void timeline_add_chapter(struct timeline *tl, double pts, struct qv_tags *tags);
// Drops every lane (a failed load).
void timeline_clear_lanes(struct timeline *tl);

// The demuxer that plays a timeline. It is not probed: the front end opens
// it on the timeline a load returned (demux_open_params.timeline).
extern const struct demuxer_desc demuxer_desc_timeline;

// Whether the demuxer plays a timeline whose duration must not grow with
// the packets (an endless repeat: its duration stays one period).
bool timeline_has_fixed_duration(struct demuxer *demuxer);
