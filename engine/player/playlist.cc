// Minimal playlist: entries, per-file options and plain-text playlist files.
#include "player/playlist.h"

#include <string.h>

#include "common/global.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "options/path.h"
#include "stream/stream.h"
#include "ta/ta.h"

struct playlist *playlist_new(void *ta_parent)
{
    return ta_xnew(ta_parent, playlist);
}

static void insert_at(playlist *pl, playlist_entry *e, int index)
{
    QV_TARRAY_GROW(pl, pl->entries, pl->num_entries);
    memmove(&pl->entries[index + 1], &pl->entries[index], (pl->num_entries - index) * sizeof(pl->entries[0]));
    pl->entries[index] = e;
    pl->num_entries++;
    for (int n = index; n < pl->num_entries; n++)
        pl->entries[n]->pl_index = n;
    e->pl = pl;
    ta_set_parent(e, pl);
}

void playlist_append_file(struct playlist *pl, const char *filename)
{
    playlist_entry *e = ta_xnew(pl, playlist_entry);
    if (strncmp(filename, "file://", 7) == 0)
        filename += 7;
    e->filename = ta_xstrdup(e, filename);
    insert_at(pl, e, pl->num_entries);
}

void playlist_entry_add_params(struct playlist_entry *e, struct playlist_param *params, int num_params)
{
    for (int n = 0; n < num_params; n++) {
        playlist_param p = {bstrdup(e, params[n].name), bstrdup(e, params[n].value)};
        QV_TARRAY_APPEND(e, e->params, e->num_params, p);
    }
}

struct playlist_entry *playlist_entry_get_rel(struct playlist_entry *e, int direction)
{
    qv_assert(direction == -1 || direction == +1);
    int index = e->pl_index + direction;
    if (!e->pl || index < 0 || index >= e->pl->num_entries)
        return nullptr;
    return e->pl->entries[index];
}

struct playlist_entry *playlist_get_first(struct playlist *pl)
{
    return pl->num_entries ? pl->entries[0] : nullptr;
}

struct playlist_entry *playlist_get_last(struct playlist *pl)
{
    return pl->num_entries ? pl->entries[pl->num_entries - 1] : nullptr;
}

struct playlist *playlist_parse_file(const char *file, struct qv_cancel *, struct qov_global *global)
{
    struct qv_log *log = global ? global->log : qv_null_log;
    char *path = global ? qv_get_user_path(nullptr, global, file) : ta_xstrdup(nullptr, file);
    bstr data = stream_read_file2(path, nullptr, STREAM_ORIGIN_DIRECT, global, 1000000000);
    if (!data.start) {
        qv_msg(log, QV_MSGL_ERR, "Error while parsing playlist\n");
        ta_free(path);
        return nullptr;
    }
    playlist *pl = playlist_new(nullptr);
    bstr rest = data;
    while (rest.len) {
        bstr line = bstr_strip(bstr_splitchar(rest, &rest, '\n'));
        if (!line.len || line.start[0] == '#')
            continue;
        char *name = bstrto0(nullptr, line);
        playlist_append_file(pl, name);
        ta_free(name);
        playlist_get_last(pl)->playlist_path = ta_xstrdup(playlist_get_last(pl), path);
    }
    ta_free(data.start);
    ta_free(path);
    if (!pl->num_entries)
        qv_msg(log, QV_MSGL_WARN, "Warning: empty playlist\n");
    return pl;
}

void playlist_transfer_entries(struct playlist *pl, struct playlist *source_pl)
{
    int index = pl->current ? pl->current->pl_index + 1 : pl->num_entries;
    for (int n = 0; n < source_pl->num_entries; n++)
        insert_at(pl, source_pl->entries[n], index + n);
    source_pl->num_entries = 0;
    source_pl->current = nullptr;
}
