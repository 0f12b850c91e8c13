// A libavfilter filter graph run as one filter of the engine's graph: its
// open inputs and outputs become the bridge's pins, frames cross as libav
// frames, and the libavfilter graph is built from the first frame of every
// input and rebuilt, without an end of stream reaching the outputs, when an
// input's format changes.
#pragma once

struct qv_filter;
struct qv_log;

struct qv_lavfi {
    struct qv_filter *f;
};

// Graph mode: graph_text in libavfilter's syntax. type forces every pad's
// frame type (0: any); bidirectional requires exactly one input and one
// output. hwdec_interop and graph_opts (a key/value list for the graph
// object) may be null.
struct qv_lavfi *qv_lavfi_create_graph(struct qv_filter *parent, int type, bool bidirectional,
                                       const char *hwdec_interop, char **graph_opts, const char *graph_text);
// Single-filter mode: one libavfilter filter by name with its options.
struct qv_lavfi *qv_lavfi_create_filter(struct qv_filter *parent, int type, bool bidirectional,
                                        const char *hwdec_interop, char **graph_opts, const char *filter,
                                        char **filter_opts);
// Whether the libavfilter filter maps one input to one output of the media
// type (libavutil's AVMEDIA_TYPE_VIDEO or AVMEDIA_TYPE_AUDIO).
bool qv_lavfi_is_usable(const char *name, int media_type);
// Names of all usable filters, ended by null; the array is a child of ta_ctx.
const char **qv_get_lavfi_filters(void *ta_ctx, int media_type);

// Help: one filter's options, and the list of usable filters.
void print_lavfi_help(struct qv_log *log, const char *name, int media_type);
void print_lavfi_help_list(struct qv_log *log, int media_type);
void dump_list(struct qv_log *log, int media_type);
// Help of the audio and video "lavfi" user filter entries.
void print_help_a(struct qv_log *log);
void print_help_v(struct qv_log *log);

// The options of the "lavfi" and "lavfi-bridge" user filter entries.
struct lavfi_user_options {
    bool is_bridge;
    int type;
    char *graph;
    char **o;
    char *name;
    char **opts;
    bool fix_pts;
    char *hwdec_interop;
};

// Creates the bridge of a user filter entry and frees the options.
struct qv_filter *lavfi_create(struct qv_filter *parent, void *options);
