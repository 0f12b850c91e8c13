// Edit lists ("# qov EDL v0"): the parsed document the edit-list demuxer
// builds its timeline from.
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"

struct qv_log;
struct qv_tags;
struct sh_stream;

#define EDL_HEADER "# qov EDL v0\n"
#define EDL_MAX_PARAMS 20

struct edl_segment {
    char *file;
    double offset; // 0 when absent
    bool offset_given;
    bool chapter_times;
    bool layout;
    double length; // -1: to the end of the source
    char *title;
};

struct edl_part_group {
    bool no_chapters, dash, no_clip, delay_open, repeat;
    char *init_url;
    struct sh_stream **meta;
    int num_meta;
    struct edl_segment *parts;
    int num_parts;
};

struct edl_document {
    struct edl_part_group **pars;
    int num_pars;
    struct qv_tags *tags;
};

// Parses the text (without the header line); none after logging why.
struct edl_document *parse_edl(bstr text, struct qv_log *log);
// Frees the document and the stream meta records it still owns.
void edl_document_free(struct edl_document *doc);

extern const struct demuxer_desc demuxer_desc_edl;
