// Properties of the playlist: its entries, the current and playing
// positions, and moving playback to another entry.
#include <string.h>

#include "misc/path_utils.h"
#include "player/command.h"
#include "player/play.h"
#include "player/playlist.h"
#include "player/properties.h"
#include "player/properties_list_text.h"

static QVContext *qv_ctx(void *ctx)
{
    return (QVContext *)ctx;
}

static int playlist_item(int index, int action, void *arg, void *ctx)
{
    QVContext *qvctx = (QVContext *)ctx;
    playlist_entry *e = qvctx->playlist->entries[index];
    m_sub_property props[] = {
        {.name = "filename", .type = {.type = &m_option_type_string}, .value = {.str = e->filename}},
        {.name = "current", .type = {.type = &m_option_type_bool}, .value = {.bool_ = true},
         .unavailable = e != qvctx->playlist->current},
        {.name = "playing", .type = {.type = &m_option_type_bool}, .value = {.bool_ = true},
         .unavailable = e != qvctx->playing},
        {.name = "title", .type = {.type = &m_option_type_string}, .value = {.str = e->title},
         .unavailable = !e->title},
        {.name = "id", .type = {.type = &m_option_type_int64}, .value = {.int64 = (int64_t)e->id}},
        {.name = "playlist-path", .type = {.type = &m_option_type_string}, .value = {.str = e->playlist_path},
         .unavailable = !e->playlist_path},
        {},
    };
    return m_property_read_sub(props, action, arg);
}

// The shown name: the title, or the last path part of the file name.
static char *entry_line(QVContext *qvctx, playlist_entry *e, bool current)
{
    const char *name = e->filename;
    const char *base = qv_is_url(bstr0(name)) ? "" : qv_basename(name);
    if (base[0])
        name = base;
    const char *reset = current ? qv_list_reset_text(qvctx) : "";
    if (e->title && strcmp(e->title, name) != 0)
        return ta_xasprintf(nullptr, "%s (%s)%s\n", e->title, name, reset);
    return ta_xasprintf(nullptr, "%s%s\n", e->title ? e->title : name, reset);
}

static char *print_playlist(QVContext *qvctx)
{
    playlist *pl = qvctx->playlist;
    char *res = ta_xstrdup(nullptr, "");
    for (int n = 0; n < pl->num_entries; n++) {
        bool current = pl->entries[n] == pl->current;
        if (current) {
            char *style = qv_list_selected_style(qvctx);
            res = ta_talloc_asprintf_append(res, "%s", style);
            ta_free(style);
        }
        char *line = entry_line(qvctx, pl->entries[n], current);
        res = ta_talloc_asprintf_append(res, "%s", line);
        ta_free(line);
    }
    int current = playlist_entry_to_index(pl, pl->current);
    return qv_cut_list_text("Playlist", res, current, qv_list_visible_lines(qvctx));
}

static int prop_playlist(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (action == PROP_ACTION_PRINT) {
        *(char **)arg = print_playlist(qvctx);
        return PROP_RESULT_OK;
    }
    return m_property_read_list(action, arg, qvctx->playlist->num_entries, playlist_item, qvctx);
}

static int prop_playlist_path(void *ctx, m_property *, int action, void *arg)
{
    playlist_entry *e = qv_ctx(ctx)->playlist->current;
    if (!e || !e->playlist_path)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_strdup_ro(action, arg, e->playlist_path);
}

// playlist-pos (base 0) and playlist-pos-1 (base 1).
static int prop_playlist_pos(void *ctx, m_property *prop, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    playlist *pl = qvctx->playlist;
    int base = prop->priv ? 1 : 0;
    switch (action) {
    case PROP_ACTION_GET: {
        int pos = playlist_entry_to_index(pl, pl->current);
        *(int *)arg = pos < 0 ? -1 : pos + base;
        return PROP_RESULT_OK;
    }
    case PROP_ACTION_SET: {
        int pos = *(int *)arg - base;
        if (pos >= 0 && playlist_entry_to_index(pl, pl->current) == pos)
            return PROP_RESULT_OK;
        qv_set_playlist_entry(qvctx, playlist_entry_from_index(pl, pos));
        return PROP_RESULT_OK;
    }
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = (m_option){.type = &m_option_type_int};
        return PROP_RESULT_OK;
    case PROP_ACTION_GET_CONSTRICTED_TYPE:
        *(m_option *)arg = (m_option){.type = &m_option_type_int, .min = (double)base,
                                      .max = (double)(playlist_entry_count(pl) - 1 + base)};
        return PROP_RESULT_OK;
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static int prop_playlist_current_pos(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    playlist *pl = qvctx->playlist;
    switch (action) {
    case PROP_ACTION_GET:
        *(int *)arg = playlist_entry_to_index(pl, pl->current);
        return PROP_RESULT_OK;
    case PROP_ACTION_SET:
        pl->current = playlist_entry_from_index(pl, *(int *)arg);
        pl->current_was_replaced = false;
        qv_notify(qvctx, PLAYER_EVENT_PLAYLIST_CHANGE, nullptr);
        return PROP_RESULT_OK;
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = (m_option){.type = &m_option_type_int};
        return PROP_RESULT_OK;
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static int prop_playlist_playing_pos(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    return m_property_int_ro(action, arg, playlist_entry_to_index(qvctx->playlist, qvctx->playing));
}

const m_property qv_playlist_properties[] = {
    {.name = "playlist", .call = prop_playlist},
    {.name = "playlist-path", .call = prop_playlist_path},
    {.name = "playlist-pos", .call = prop_playlist_pos},
    {.name = "playlist-pos-1", .call = prop_playlist_pos, .priv = (void *)"1"},
    {.name = "playlist-current-pos", .call = prop_playlist_current_pos},
    {.name = "playlist-playing-pos", .call = prop_playlist_playing_pos},
    {},
};
