// Properties of the current file and the playlist: names and title, tags,
// chapters, editions, the playlist entries and positions.
#include <math.h>
#include <string.h>

#include "common/common.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "misc/node.h"
#include "misc/path_utils.h"
#include "options/options.h"
#include "player/command.h"
#include "player/play.h"
#include "player/playlist.h"
#include "player/properties.h"
#include "player/properties_list_text.h"
#include "stream/stream.h"

static QVContext *qv_ctx(void *ctx)
{
    return (QVContext *)ctx;
}

// The last path part of a name (URLs decoded), or the whole name.
static char *display_name(const char *filename)
{
    char *name = ta_xstrdup(nullptr, filename);
    if (qv_is_url(bstr0(name)))
        qv_url_unescape_inplace(name);
    const char *base = qv_basename(name);
    char *res = ta_xstrdup(nullptr, base[0] ? base : name);
    ta_free(name);
    return res;
}

static int answer_name(int action, void *arg, const char *filename)
{
    char *name = display_name(filename);
    if (action == PROP_ACTION_KEY_ACTION) {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        if (strcmp(ka->key, "no-ext") != 0) {
            ta_free(name);
            return PROP_RESULT_NOT_IMPLEMENTED;
        }
        bstr root = {};
        if (qv_splitext(name, &root))
            name[root.len] = '\0';
        action = ka->action;
        arg = ka->arg;
    }
    int r = m_property_strdup_ro(action, arg, name);
    ta_free(name);
    return r;
}

static int prop_filename(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->filename)
        return PROP_RESULT_UNAVAILABLE;
    return answer_name(action, arg, qvctx->filename);
}

static int prop_path(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->filename)
        return PROP_RESULT_UNAVAILABLE;
    char *path = qv_normalize_path(nullptr, qvctx->filename);
    int r = m_property_strdup_ro(action, arg, path);
    ta_free(path);
    return r;
}

// The title from the option, the playlist entry or the file's tags.
static const char *non_filename_title(QVContext *qvctx)
{
    if (qvctx->opts->media_title && qvctx->opts->media_title[0])
        return qvctx->opts->media_title;
    if (qvctx->playing && qvctx->playing->title && qvctx->playing->title[0])
        return qvctx->playing->title;
    const char *tag = qvctx->demuxer ? qv_tags_get_str(qvctx->demuxer->metadata, "title") : nullptr;
    return tag && tag[0] ? tag : nullptr;
}

static int prop_media_title(void *ctx, m_property *prop, int action, void *arg)
{
    const char *title = non_filename_title(qv_ctx(ctx));
    if (title)
        return m_property_strdup_ro(action, arg, title);
    return prop_filename(ctx, prop, action, arg);
}

// Tags

static int tag_item(int index, int action, void *arg, void *ctx)
{
    qv_tags *tags = (qv_tags *)ctx;
    m_sub_property props[] = {
        {.name = "key", .type = {.type = &m_option_type_string}, .value = {.str = tags->keys[index]}},
        {.name = "value", .type = {.type = &m_option_type_string}, .value = {.str = tags->values[index]}},
        {},
    };
    return m_property_read_sub(props, action, arg);
}

static int tags_key_action(qv_tags *tags, m_property_action_arg *ka)
{
    bstr key = bstr0(ka->key);
    if (bstr_eatstart0(&key, "list")) {
        if (key.len && !bstr_eatstart0(&key, "/"))
            return PROP_RESULT_UNKNOWN;
        m_property_action_arg inner = {.key = (const char *)key.start, .action = ka->action, .arg = ka->arg};
        return m_property_read_list(key.len ? PROP_ACTION_KEY_ACTION : ka->action, key.len ? &inner : ka->arg,
                                    tags->num_keys, tag_item, tags);
    }
    bstr_eatstart0(&key, "by-key/");
    const char *value = qv_tags_get_bstr(tags, key);
    if (!value)
        return PROP_RESULT_UNKNOWN;
    if (ka->action == PROP_ACTION_GET_TYPE || ka->action == PROP_ACTION_GET)
        return m_property_strdup_ro(ka->action, ka->arg, value);
    return PROP_RESULT_NOT_IMPLEMENTED;
}

int qv_property_tags(int action, void *arg, qv_tags *tags)
{
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = (m_option){.type = &m_option_type_node};
        return PROP_RESULT_OK;
    case PROP_ACTION_GET:
    case PROP_ACTION_GET_NODE: {
        qov_node *map = (qov_node *)arg;
        node_init(map, QOV_FORMAT_NODE_MAP, nullptr);
        for (int n = 0; n < tags->num_keys; n++)
            node_map_add_string(map, tags->keys[n], tags->values[n]);
        return PROP_RESULT_OK;
    }
    case PROP_ACTION_PRINT: {
        char *res = ta_xstrdup(nullptr, tags->num_keys ? "" : "(empty)");
        for (int n = 0; n < tags->num_keys; n++)
            res = ta_talloc_asprintf_append(res, "%s: %s\n", tags->keys[n], tags->values[n]);
        *(char **)arg = res;
        return PROP_RESULT_OK;
    }
    case PROP_ACTION_KEY_ACTION:
        return tags_key_action(tags, (m_property_action_arg *)arg);
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static int prop_metadata(void *ctx, m_property *, int action, void *arg)
{
    demuxer *d = qv_ctx(ctx)->demuxer;
    if (!d || !d->metadata)
        return PROP_RESULT_UNAVAILABLE;
    return qv_property_tags(action, arg, d->metadata);
}

// The tags the status display shows ("display-tags"), as last printed.
static int prop_filtered_metadata(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->filtered_tags)
        return PROP_RESULT_UNAVAILABLE;
    return qv_property_tags(action, arg, qvctx->filtered_tags);
}

static int prop_chapter_metadata(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    int chapter = get_current_chapter(qvctx);
    if (chapter < 0 || chapter >= qvctx->num_chapters || !qvctx->chapters[chapter].metadata)
        return PROP_RESULT_UNAVAILABLE;
    return qv_property_tags(action, arg, qvctx->chapters[chapter].metadata);
}

// Chapters

static int chapter_item(int index, int action, void *arg, void *ctx)
{
    QVContext *qvctx = (QVContext *)ctx;
    demux_chapter *c = &qvctx->chapters[index];
    char *title = qv_tags_get_str(c->metadata, "title");
    m_sub_property props[] = {
        {.name = "title", .type = {.type = &m_option_type_string}, .value = {.str = title}, .unavailable = !title},
        {.name = "time", .type = {.type = &m_option_type_time}, .value = {.double_ = c->pts}},
        {},
    };
    return m_property_read_sub(props, action, arg);
}

static char *print_chapters(QVContext *qvctx)
{
    int current = get_current_chapter(qvctx);
    char *res = ta_xstrdup(nullptr, "");
    for (int n = 0; n < qvctx->num_chapters; n++) {
        if (n == current) {
            char *style = qv_list_selected_style(qvctx);
            res = ta_talloc_asprintf_append(res, "%s", style);
            ta_free(style);
        }
        char *time = qv_format_time(qvctx->chapters[n].pts, false);
        const char *title = qv_tags_get_str(qvctx->chapters[n].metadata, "title");
        char *name = ta_xstrdup(nullptr, title ? title : "");
        res = ta_talloc_asprintf_append(res, "%s  %s%s\n", time, name, n == current ? qv_list_reset_text(qvctx) : "");
        ta_free(time);
        ta_free(name);
    }
    if (!qvctx->num_chapters)
        return ta_talloc_asprintf_append(res, "No chapters.");
    return qv_cut_list_text("Chapters", res, current, qv_list_visible_lines(qvctx));
}

// Replaces the chapters by the elements of a node array that lie inside the file.
static int set_chapters(QVContext *qvctx, const qov_node *value)
{
    if (!qvctx->demuxer || value->format != QOV_FORMAT_NODE_ARRAY)
        return PROP_RESULT_ERROR;
    double len = get_time_length(qvctx);
    ta_free(qvctx->chapters);
    qvctx->chapters = nullptr;
    qvctx->num_chapters = 0;
    for (int n = 0; n < value->u.list->num; n++) {
        qov_node *item = &value->u.list->values[n];
        if (item->format != QOV_FORMAT_NODE_MAP)
            continue;
        qov_node *title = node_map_get(item, "title"), *time = node_map_get(item, "time");
        double t = !time ? -1 : time->format == QOV_FORMAT_DOUBLE ? time->u.double_
                              : time->format == QOV_FORMAT_INT64 ? (double)time->u.int64 : -1;
        if (t < 0 || len == QV_NOPTS_VALUE || t >= len)
            continue;
        demux_chapter c = {.added_index = 0, .pts = t, .metadata = ta_xnew(nullptr, qv_tags), .demuxer_id = 0};
        if (title && title->format == QOV_FORMAT_STRING)
            qv_tags_set_str(c.metadata, "title", title->u.string);
        QV_TARRAY_APPEND(nullptr, qvctx->chapters, qvctx->num_chapters, c);
        ta_set_parent(c.metadata, qvctx->chapters);
    }
    qv_notify(qvctx, PLAYER_EVENT_CHAPTER_CHANGE, nullptr);
    qv_notify_property(qvctx, "chapter-list");
    return PROP_RESULT_OK;
}

static int prop_chapter_list(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    switch (action) {
    case PROP_ACTION_PRINT:
        *(char **)arg = print_chapters(qvctx);
        return PROP_RESULT_OK;
    case PROP_ACTION_SET:
        return set_chapters(qvctx, (const qov_node *)arg);
    }
    return m_property_read_list(action, arg, qvctx->num_chapters, chapter_item, qvctx);
}

// Editions

static int edition_item(int index, int action, void *arg, void *ctx)
{
    demuxer *d = (demuxer *)ctx;
    char *title = qv_tags_get_str(d->editions[index].metadata, "title");
    m_sub_property props[] = {
        {.name = "id", .type = {.type = &m_option_type_int}, .value = {.int_ = index}},
        {.name = "title", .type = {.type = &m_option_type_string}, .value = {.str = title}, .unavailable = !title},
        {.name = "default", .type = {.type = &m_option_type_bool}, .value = {.bool_ = d->editions[index].is_default}},
        {},
    };
    return m_property_read_sub(props, action, arg);
}

static int prop_edition_list(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    demuxer *d = qvctx->demuxer;
    if (!d)
        return PROP_RESULT_UNAVAILABLE;
    if (action != PROP_ACTION_PRINT)
        return m_property_read_list(action, arg, d->num_editions, edition_item, d);
    char *res = ta_xstrdup(nullptr, d->num_editions ? "" : "No editions.");
    for (int n = 0; n < d->num_editions; n++) {
        bool current = n == d->edition;
        char *style = current ? qv_list_selected_style(qvctx) : ta_xstrdup(nullptr, "");
        const char *title = qv_tags_get_str(d->editions[n].metadata, "title");
        res = ta_talloc_asprintf_append(res, "%s%d: '%s'%s\n", style, n, title ? title : "unnamed",
                                        current ? qv_list_reset_text(qvctx) : "");
        ta_free(style);
    }
    *(char **)arg = res;
    return PROP_RESULT_OK;
}

const m_property qv_file_properties[] = {
    {.name = "filename", .call = prop_filename},
    {.name = "path", .call = prop_path},
    {.name = "media-title", .call = prop_media_title},
    {.name = "metadata", .call = prop_metadata},
    {.name = "filtered-metadata", .call = prop_filtered_metadata},
    {.name = "chapter-metadata", .call = prop_chapter_metadata},
    {.name = "chapter-list", .call = prop_chapter_list},
    {.name = "edition-list", .call = prop_edition_list},
    {},
};
