// The playlist as the command line fills it: entries with file names and
// per-file options. A minimal stand-in for the player's playlist.
#pragma once

#include "misc/bstr.h"

struct qov_global;
struct qv_cancel;

struct playlist_param {
    bstr name, value;
};

struct playlist_entry {
    struct playlist *pl;
    int pl_index;
    char *filename;
    char *playlist_path; // the playlist file the entry came from, or NULL
    struct playlist_param *params;
    int num_params;
};

struct playlist {
    struct playlist_entry **entries;
    int num_entries;
    struct playlist_entry *current;
};

struct playlist *playlist_new(void *ta_parent);
void playlist_append_file(struct playlist *pl, const char *filename);
void playlist_entry_add_params(struct playlist_entry *e, struct playlist_param *params, int num_params);
struct playlist_entry *playlist_entry_get_rel(struct playlist_entry *e, int direction);
struct playlist_entry *playlist_get_first(struct playlist *pl);
struct playlist_entry *playlist_get_last(struct playlist *pl);
// Reads a playlist file, given as a user path ("~/", "~~/"...): one file name
// per line; empty lines and lines starting with "#" are skipped. NULL when
// the file cannot be read ("Error while parsing playlist").
struct playlist *playlist_parse_file(const char *file, struct qv_cancel *cancel, struct qov_global *global);
void playlist_transfer_entries(struct playlist *pl, struct playlist *source_pl);
