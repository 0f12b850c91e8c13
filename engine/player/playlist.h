// The player's playlist: an ordered list of files to play with per-entry
// options, the entry playing, shuffling, stepping over nested playlists and
// reading playlist files through the demuxers. Used only under the core
// lock.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "misc/bstr.h"

struct qov_global;
struct qv_cancel;

struct playlist_param {
    bstr name, value;
};

struct playlist_entry {
    struct playlist *pl; // none after removal
    int pl_index;        // -1 when not in a list
    uint64_t id;         // unique within the list for its life
    char *filename;
    struct playlist_param *params;
    int num_params;
    char *title;
    int original_index; // before the last shuffle; -1 when unknown
    bool init_failed;   // nothing could be played from it
    bool playlist_prev_attempt; // reached by stepping back, not played yet
    bool removed;       // taken out of the list, still referenced
    int reserved;       // extra references keeping a removed entry alive
    int stream_flags;   // origin of the entry
    char *playlist_path; // the playlist file it was read from, or none
};

struct playlist {
    struct playlist_entry **entries;
    int num_entries;
    struct playlist_entry *current;
    bool current_was_replaced; // current was removed; current names its successor
    bool playlist_completed;   // playback ran past the last entry
    bool playlist_started;     // playback of some entry has begun
    char *playlist_dir;        // where the entry opened directly lives
    uint64_t id_alloc;         // the last id given
};

struct playlist *playlist_new(void *ta_parent);

struct playlist_entry *playlist_entry_new(const char *filename);
void playlist_entry_add_param(struct playlist_entry *e, bstr name, bstr value);
void playlist_entry_add_params(struct playlist_entry *e, struct playlist_param *params, int num_params);
// Drops one reference; the entry must be out of any list once the last goes.
void playlist_entry_unref(struct playlist_entry *e);

void playlist_insert_at(struct playlist *pl, struct playlist_entry *entry, struct playlist_entry *at);
void playlist_append_file(struct playlist *pl, const char *filename);
void playlist_remove(struct playlist *pl, struct playlist_entry *entry);
void playlist_clear(struct playlist *pl);
void playlist_clear_except_current(struct playlist *pl);
void playlist_move(struct playlist *pl, struct playlist_entry *entry, struct playlist_entry *at);
void playlist_shuffle(struct playlist *pl);
void playlist_unshuffle(struct playlist *pl);

struct playlist_entry *playlist_get_first(struct playlist *pl);
struct playlist_entry *playlist_get_last(struct playlist *pl);
struct playlist_entry *playlist_entry_get_rel(struct playlist_entry *e, int direction);
struct playlist_entry *playlist_get_next(struct playlist *pl, int direction);
struct playlist_entry *playlist_get_first_in_next_playlist(struct playlist *pl, int direction);
struct playlist_entry *playlist_get_first_in_same_playlist(struct playlist_entry *entry, char *current_path);
struct playlist_entry *playlist_entry_from_index(struct playlist *pl, int index);
int playlist_entry_to_index(struct playlist *pl, struct playlist_entry *e);
int playlist_entry_count(struct playlist *pl);

void playlist_add_base_path(struct playlist *pl, bstr base_path);
void playlist_set_stream_flags(struct playlist *pl, int flags);
void playlist_populate_playlist_path(struct playlist *pl, const char *path);
// Move every entry of source into pl; the first moved entry, or none.
struct playlist_entry *playlist_transfer_entries_to(struct playlist *pl, int dst_index, struct playlist *source_pl);
struct playlist_entry *playlist_transfer_entries(struct playlist *pl, struct playlist *source_pl);
struct playlist_entry *playlist_append_entries(struct playlist *pl, struct playlist *source_pl);
void playlist_set_current(struct playlist *pl);

// Reads a playlist file (a user path such as "~/list.m3u") with the
// playlist demuxer; a new list the caller owns, or none.
struct playlist *playlist_parse_file(const char *file, struct qv_cancel *cancel, struct qov_global *global);

// Whether the text is in the list, ignoring case; false for no list.
bool str_in_list(bstr str, char **list);
