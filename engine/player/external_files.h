// Subtitle, audio and cover-art files that belong to a local media file.
#pragma once

#include <stdbool.h>

#include "demux/stheader.h"

struct qov_global;
struct QVOpts;

struct external_file_match {
    enum stream_type type; // SH_VIDEO for cover art
    int priority;          // 0: not wanted; 0 also ends the list
    char *fname;
    char *lang;            // guessed from the name, or null
    int flags;             // track flags guessed from the name
};

// The candidates for the media file, highest priority first (equal ones by
// name), ended by an all-zero entry; the list belongs to talloc_ctx.
struct external_file_match *find_external_files(void *talloc_ctx, struct qov_global *global, const char *fname,
                                                struct QVOpts *opts);
// Whether the name's extension is one of the subtitle extensions.
bool qv_might_be_subtitle_file(const char *filename);
// Refreshes those extensions from "sub-auto-exts".
void qv_update_subtitle_exts(struct QVOpts *opts);
