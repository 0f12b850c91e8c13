// The player's playlist: entries, ids and indexes, removal with reserved
// references, moving, shuffling, stepping and playlist files.
#include "player/playlist.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "misc/path_utils.h"
#include "misc/qv_assert.h"
#include "misc/random.h"
#include "options/path.h"
#include "stream/stream.h"
#include "ta/ta.h"

struct playlist *playlist_new(void *ta_parent)
{
    return ta_xnew(ta_parent, playlist);
}

struct playlist_entry *playlist_entry_new(const char *filename)
{
    playlist_entry *e = ta_xnew(nullptr, playlist_entry);
    char *local = qv_file_url_to_filename(e, bstr0(filename));
    e->filename = local ? local : ta_xstrdup(e, filename);
    e->stream_flags = STREAM_ORIGIN_DIRECT;
    e->original_index = -1;
    e->pl_index = -1;
    return e;
}

void playlist_entry_add_param(struct playlist_entry *e, bstr name, bstr value)
{
    playlist_param p = {bstrdup(e, name), bstrdup(e, value)};
    QV_TARRAY_APPEND(e, e->params, e->num_params, p);
}

void playlist_entry_add_params(struct playlist_entry *e, struct playlist_param *params, int num_params)
{
    for (int n = 0; n < num_params; n++)
        playlist_entry_add_param(e, params[n].name, params[n].value);
}

void playlist_entry_unref(struct playlist_entry *e)
{
    if (e->reserved > 0) {
        e->reserved--;
        return;
    }
    qv_assert(!e->pl);
    ta_free(e);
}

static void renumber(playlist *pl, int from, int to)
{
    for (int n = QV_MAX(from, 0); n < QV_MIN(to, pl->num_entries); n++)
        pl->entries[n]->pl_index = n;
}

static void insert_at_index(playlist *pl, playlist_entry *e, int index)
{
    qv_assert(index >= 0 && index <= pl->num_entries);
    QV_TARRAY_GROW(pl, pl->entries, pl->num_entries);
    memmove(&pl->entries[index + 1], &pl->entries[index], (pl->num_entries - index) * sizeof(pl->entries[0]));
    pl->entries[index] = e;
    pl->num_entries++;
    e->pl = pl;
    ta_set_parent(e, pl);
    renumber(pl, index, pl->num_entries);
}

void playlist_insert_at(struct playlist *pl, struct playlist_entry *entry, struct playlist_entry *at)
{
    qv_assert(entry->filename && entry->filename[0]);
    qv_assert(!at || at->pl == pl);
    entry->id = ++pl->id_alloc;
    insert_at_index(pl, entry, at ? at->pl_index : pl->num_entries);
}

void playlist_append_file(struct playlist *pl, const char *filename)
{
    playlist_insert_at(pl, playlist_entry_new(filename), nullptr);
}

static void remove_index(playlist *pl, int index)
{
    memmove(&pl->entries[index], &pl->entries[index + 1], (pl->num_entries - index - 1) * sizeof(pl->entries[0]));
    pl->num_entries--;
    renumber(pl, index, pl->num_entries);
}

void playlist_remove(struct playlist *pl, struct playlist_entry *entry)
{
    qv_assert(entry->pl == pl && pl->entries[entry->pl_index] == entry);
    if (pl->current == entry) {
        pl->current = playlist_entry_get_rel(entry, 1);
        pl->current_was_replaced = true;
    }
    remove_index(pl, entry->pl_index);
    entry->pl = nullptr;
    entry->pl_index = -1;
    ta_set_parent(entry, nullptr);
    entry->removed = true;
    playlist_entry_unref(entry);
}

void playlist_clear(struct playlist *pl)
{
    for (int n = pl->num_entries - 1; n >= 0; n--)
        playlist_remove(pl, pl->entries[n]);
    qv_assert(!pl->current);
    pl->current_was_replaced = false;
    pl->playlist_completed = false;
    pl->playlist_started = false;
    ta_free(pl->playlist_dir);
    pl->playlist_dir = nullptr;
}

void playlist_clear_except_current(struct playlist *pl)
{
    for (int n = pl->num_entries - 1; n >= 0; n--) {
        if (pl->entries[n] != pl->current)
            playlist_remove(pl, pl->entries[n]);
    }
    pl->playlist_completed = false;
    pl->playlist_started = false;
}

void playlist_move(struct playlist *pl, struct playlist_entry *entry, struct playlist_entry *at)
{
    if (entry == at)
        return;
    qv_assert(entry->pl == pl && (!at || at->pl == pl));
    int target = at ? at->pl_index : pl->num_entries;
    int old = entry->pl_index;
    QV_TARRAY_GROW(pl, pl->entries, pl->num_entries);
    memmove(&pl->entries[target + 1], &pl->entries[target], (pl->num_entries - target) * sizeof(pl->entries[0]));
    pl->entries[target] = entry;
    pl->num_entries++;
    if (old >= target)
        old++;
    remove_index(pl, old);
    renumber(pl, QV_MIN(target, old) - 1, QV_MAX(target, old) + 2);
}

void playlist_shuffle(struct playlist *pl)
{
    for (int n = 0; n < pl->num_entries; n++)
        pl->entries[n]->original_index = n;
    qv_rand_state s = qv_rand_seed(0);
    for (int n = 0; n + 1 < pl->num_entries; n++) {
        int j = (int)qv_rand_in_range32(&s, n, pl->num_entries);
        playlist_entry *tmp = pl->entries[n];
        pl->entries[n] = pl->entries[j];
        pl->entries[j] = tmp;
    }
    renumber(pl, 0, pl->num_entries);
}

// Shuffled entries go back to their original order; entries added since
// the shuffle follow them in their current order.
static bool unshuffle_before(const playlist_entry *a, const playlist_entry *b)
{
    bool a_new = a->original_index < 0, b_new = b->original_index < 0;
    if (a_new != b_new)
        return b_new;
    if (!a_new && a->original_index != b->original_index)
        return a->original_index < b->original_index;
    return a->pl_index < b->pl_index;
}

void playlist_unshuffle(struct playlist *pl)
{
    std::stable_sort(pl->entries, pl->entries + pl->num_entries, unshuffle_before);
    renumber(pl, 0, pl->num_entries);
}

struct playlist_entry *playlist_get_first(struct playlist *pl)
{
    return pl->num_entries ? pl->entries[0] : nullptr;
}

struct playlist_entry *playlist_get_last(struct playlist *pl)
{
    return pl->num_entries ? pl->entries[pl->num_entries - 1] : nullptr;
}

struct playlist_entry *playlist_entry_get_rel(struct playlist_entry *e, int direction)
{
    qv_assert(direction == -1 || direction == +1);
    if (!e->pl)
        return nullptr;
    return playlist_entry_from_index(e->pl, e->pl_index + direction);
}

struct playlist_entry *playlist_get_next(struct playlist *pl, int direction)
{
    qv_assert(direction == -1 || direction == +1);
    if (!pl->current) {
        if (direction < 0)
            return pl->playlist_completed ? playlist_get_last(pl) : nullptr;
        return pl->playlist_started ? nullptr : playlist_get_first(pl);
    }
    if (direction > 0 && pl->current_was_replaced)
        return pl->current;
    return playlist_entry_get_rel(pl->current, direction);
}

static bool same_path(const char *a, const char *b)
{
    return a && b && !strcmp(a, b);
}

struct playlist_entry *playlist_get_first_in_next_playlist(struct playlist *pl, int direction)
{
    playlist_entry *e = playlist_get_next(pl, direction);
    if (!e)
        return nullptr;
    char *path = pl->current ? pl->current->playlist_path : nullptr;
    while (path && e && same_path(e->playlist_path, path))
        e = playlist_entry_get_rel(e, direction);
    if (direction < 0)
        e = playlist_get_first_in_same_playlist(e, path);
    return e;
}

struct playlist_entry *playlist_get_first_in_same_playlist(struct playlist_entry *entry, char *current_path)
{
    if (!entry || !entry->playlist_path)
        return entry;
    char *dir = ta_xstrdup(nullptr, entry->playlist_path);
    size_t len = strlen(dir);
    while (len && dir[len - 1] == '/')
        dir[--len] = 0;
    char *prefix = ta_xasprintf(dir, "%s/", dir);
    bool inside = current_path && !strncmp(current_path, prefix, strlen(prefix));
    ta_free(dir);
    if (inside)
        return entry;
    for (;;) {
        playlist_entry *prev = playlist_entry_get_rel(entry, -1);
        if (!prev || !same_path(prev->playlist_path, entry->playlist_path))
            return entry;
        entry = prev;
    }
}

struct playlist_entry *playlist_entry_from_index(struct playlist *pl, int index)
{
    return index >= 0 && index < pl->num_entries ? pl->entries[index] : nullptr;
}

int playlist_entry_to_index(struct playlist *pl, struct playlist_entry *e)
{
    if (!e || e->pl != pl)
        return -1;
    qv_assert(pl->entries[e->pl_index] == e);
    return e->pl_index;
}

int playlist_entry_count(struct playlist *pl)
{
    return pl->num_entries;
}

void playlist_add_base_path(struct playlist *pl, bstr base_path)
{
    if (!base_path.len || bstr_equals0(base_path, "."))
        return;
    for (int n = 0; n < pl->num_entries; n++) {
        playlist_entry *e = pl->entries[n];
        if (qv_is_url(bstr0(e->filename)))
            continue;
        char *joined = qv_path_join_bstr(e, base_path, bstr0(e->filename));
        ta_free(e->filename);
        e->filename = joined;
    }
}

void playlist_set_stream_flags(struct playlist *pl, int flags)
{
    for (int n = 0; n < pl->num_entries; n++)
        pl->entries[n]->stream_flags = flags;
}

void playlist_populate_playlist_path(struct playlist *pl, const char *path)
{
    for (int n = 0; n < pl->num_entries; n++) {
        playlist_entry *e = pl->entries[n];
        ta_free(e->playlist_path);
        e->playlist_path = ta_xstrdup(e, path);
    }
}

struct playlist_entry *playlist_transfer_entries_to(struct playlist *pl, int dst_index, struct playlist *source_pl)
{
    qv_assert(pl != source_pl);
    qv_assert(dst_index >= 0 && dst_index <= pl->num_entries);
    playlist_entry *first = playlist_get_first(source_pl);
    int count = source_pl->num_entries;
    for (int n = 0; n < count; n++) {
        playlist_entry *e = source_pl->entries[n];
        e->id = ++pl->id_alloc;
        insert_at_index(pl, e, dst_index + n);
    }
    source_pl->num_entries = 0;
    source_pl->current = nullptr;
    pl->playlist_completed = source_pl->playlist_completed;
    pl->playlist_started = source_pl->playlist_started;
    return first;
}

struct playlist_entry *playlist_transfer_entries(struct playlist *pl, struct playlist *source_pl)
{
    int index = pl->num_entries;
    if (pl->current) {
        index = pl->current->pl_index + 1;
        if (pl->current_was_replaced)
            index++;
    }
    return playlist_transfer_entries_to(pl, QV_MIN(index, pl->num_entries), source_pl);
}

struct playlist_entry *playlist_append_entries(struct playlist *pl, struct playlist *source_pl)
{
    return playlist_transfer_entries_to(pl, pl->num_entries, source_pl);
}

void playlist_set_current(struct playlist *pl)
{
    if (!pl->playlist_dir)
        return;
    for (int n = 0; n < pl->num_entries; n++) {
        playlist_entry *e = pl->entries[n];
        if (!e->playlist_path)
            continue;
        bool match;
        if (e->playlist_path[0] == '.') {
            match = !strcmp(e->filename, e->playlist_path);
        } else {
            char *path = qv_path_join(nullptr, pl->playlist_dir, qv_basename(e->playlist_path));
            match = !strcmp(e->filename, path);
            ta_free(path);
        }
        if (match) {
            pl->current = e;
            return;
        }
    }
}

struct playlist *playlist_parse_file(const char *file, struct qv_cancel *cancel, struct qov_global *global)
{
    void *tmp = ta_xnew(nullptr, char);
    qv_log *log = qv_log_new(tmp, global->log, "!playlist_parser");
    QV_VERBOSE(log, "Parsing playlist file %s...\n", file);
    char *path = qv_get_user_path(tmp, global, file);
    demux_open_params params = {};
    params.force_format = (char *)"playlist";
    params.stream_flags = STREAM_ORIGIN_DIRECT;
    demuxer *d = demux_open_url(path, &params, cancel, global);
    if (!d) {
        ta_free(tmp);
        return nullptr;
    }
    playlist *res = nullptr;
    if (d->playlist) {
        res = playlist_new(nullptr);
        playlist_populate_playlist_path(d->playlist, file);
        playlist_transfer_entries(res, d->playlist);
        if (d->filetype && !strcmp(d->filetype, "hls"))
            QV_WARN(log, "This might be a HLS stream. For correct operation, pass it to the player\n"
                         "directly. Don't use --playlist.\n");
        QV_VERBOSE(log, "Playlist successfully parsed\n");
        if (!res->num_entries)
            QV_WARN(log, "Warning: empty playlist\n");
    } else {
        QV_ERR(log, "Error while parsing playlist\n");
    }
    demux_free(d);
    ta_free(tmp);
    return res;
}

bool str_in_list(bstr str, char **list)
{
    for (int n = 0; list && list[n]; n++) {
        if (!bstrcasecmp(str, bstr0(list[n])))
            return true;
    }
    return false;
}
