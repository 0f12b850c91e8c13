// State of the timeline demuxer, shared by its opening and its reading
// halves.
#pragma once

#include "demux/demux.h"
#include "demux/timeline.h"

struct timeline_source;

struct timeline_output_stream {
    struct sh_stream *sh;
    bool selected;
    int packets_past_end; // INT_MAX once a keyframe was seen past the segment's end
    struct timeline_source *source;
};

struct timeline_segment {
    int index;
    double start, end;
    double source_pos;
    char *url;
    bool lazy;
    struct demuxer *source;
    // One entry per stream of source: where its packets go (null drops them).
    struct timeline_output_stream **stream_map;
    int num_stream_map;
};

struct timeline_source {
    struct timeline_lane *lane;
    bool dash;
    bool no_clip;
    bool delay_open;
    double repeat_period; // 0 when the lane does not repeat
    double repeat_offset; // added to the timeline positions of the current pass
    struct timeline_segment **segments;
    int num_segments;
    struct timeline_segment *current;
    struct timeline_output_stream **streams;
    int num_streams;
    int packets_past_end;
    bool at_eof;
    double read_pos;
    bool has_selected;
    struct demux_packet *pending;
};

struct timeline_demuxer_state {
    struct timeline *timeline;
    bool owns_timeline;
    double duration;
    struct timeline_output_stream **streams;
    int num_streams;
    struct timeline_source **sources;
    int num_sources;
};

void timeline_associate_streams(struct demuxer *demuxer, struct timeline_source *src,
                                struct timeline_segment *seg);
void timeline_reselect_streams(struct demuxer *demuxer);
void timeline_switch_segment(struct demuxer *demuxer, struct timeline_source *src,
                             struct timeline_segment *seg, double start_pos, int flags, bool init);
bool timeline_read_packet(struct demuxer *demuxer, struct demux_packet **out);
void timeline_seek(struct demuxer *demuxer, double seek_pts, int flags);
void timeline_do_read_next_packet(struct demuxer *demuxer, struct timeline_source *src);
