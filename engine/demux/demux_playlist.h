// The playlist demuxers' parser state, shared by the file formats and the
// directory scan.
#pragma once

#include <stdbool.h>

#include "demux/demux.h"
#include "misc/bstr.h"

struct playlist;
struct stream;

struct demux_playlist_opts {
    int dir_mode;
    char **directory_filter;
};
extern const struct m_sub_options demux_playlist_conf;

enum dir_mode {
    DIR_AUTO = 0,
    DIR_LAZY = 1,
    DIR_RECURSIVE = 2,
    DIR_IGNORE = 3,
};

// Directory filter bits.
enum {
    FILTER_VIDEO = 1,
    FILTER_AUDIO = 2,
    FILTER_IMAGE = 4,
    FILTER_ARCHIVE = 8,
    FILTER_PLAYLIST = 16,
    FILTER_NONE = 32,
};

struct playlist_parser {
    struct qov_global *global;
    struct qv_log *log;
    struct demuxer *demuxer;
    struct stream *s;
    char *buffer;
    int utf16;
    struct playlist *pl;
    bool error;
    bool probing;
    bool force;
    bool add_base;
    int autocreate;
    enum demux_check check_level;
    struct stream *real_stream;
    const char *format;
    const char *codepage;
    struct m_config_cache *opts_cache;
    struct demux_playlist_opts *opts;
    struct QVOpts *root_opts;
    void *line_tmp; // conversion of the last line
};

// The directory joined with an entry name; none when the path would be
// longer than the scan's limit (8191 bytes).
char *playlist_dir_join(void *ta_parent, const char *dir, const char *name);

// The directory format's parse function.
int parse_dir(struct playlist_parser *p);

extern const struct demuxer_desc demuxer_desc_directory;
extern const struct demuxer_desc demuxer_desc_playlist;
extern const struct demuxer_desc demuxer_desc_null;
extern const struct demuxer_desc demuxer_desc_qov;
