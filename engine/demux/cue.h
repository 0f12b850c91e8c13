// CUE sheets: tracks of audio files with start times and tags.
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"

struct demuxer;
struct qv_tags;

struct cue_sheet_track {
    double pregap_time; // INDEX 00; 0 when absent
    double start;       // INDEX 01; 0 when absent
    char *file;         // the FILE in force at INDEX 01, or none
    int source;         // index among the distinct files (set by the demuxer)
    struct qv_tags *tags;
};

struct cue_sheet {
    struct cue_sheet_track *tracks;
    int num_tracks;
    struct qv_tags *tags;
};

// Whether the text prefix looks like a sheet.
bool qv_probe_cue(bstr data);
// The sheet (freed by the caller with ta_free), or none on a syntax error.
struct cue_sheet *qv_parse_cue(bstr data);
// 0 when the sheet has tracks that all name one file (or all none), else -1.
int qv_check_embedded_cue(struct cue_sheet *sheet);

// Chapters from a "cuesheet" tag of a demuxer that made none (the front
// end's open).
void demux_add_embedded_cue_chapters(struct demuxer *demuxer, struct qv_tags *stream_tags);

extern const struct demuxer_desc demuxer_desc_cue;
