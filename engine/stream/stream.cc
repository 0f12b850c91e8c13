// Opening streams: matching a URL against the handler registry, the origin
// rules that keep playlists from opening dangerous URLs, and the protocol
// lists.
#include "stream/stream.h"

#include <string.h>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "misc/path_utils.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "options/m_config_core.h"
#include "options/tables/rows.h"
#include "stream/stream_handlers.h"
#include "ta/ta.h"

const struct stream_info *const stream_list[] = {
    &stream_info_qov,  &stream_info_avdevice, &stream_info_memory, &stream_info_null,
    &stream_info_mf,   &stream_info_edl,      &stream_info_file,   &stream_info_slice,
    &stream_info_fd,   &stream_info_cb,       &stream_info_ffmpeg, &stream_info_ffmpeg_unsafe,
};
const int stream_list_count = (int)QV_ARRAY_SIZE(stream_list);

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT stream_opts

static const struct m_option stream_opts_rows[] = {
    {OPT("stream-buffer-size", byte_size, 0, buffer_size), OPT_RANGE(4096, STREAM_MAX_BUFFER_SIZE)},
    {OPT("load-unsafe-playlists", bool, 0, load_unsafe_playlists)},
    {},
};

static const struct stream_opts stream_opts_defaults = {
    .buffer_size = 128 * 1024,
};

const struct m_sub_options stream_conf = {
    .opts = stream_opts_rows,
    .size = sizeof(struct stream_opts),
    .defaults = &stream_opts_defaults,
};

// The group's values; its defaults when the player has no option storage
// (whole-file reads of tools and tests that run without one).
void *stream_get_config_group(void *ta_parent, struct qov_global *global, const struct m_sub_options *group)
{
    if (global && global->config)
        return qv_get_config_group(ta_parent, global, group);
    return ta_xmemdup(ta_parent, group->defaults, group->size);
}

// The protocol list of a row: an allocated one (set *owned) or the row's own.
static const char *const *row_protocols(const struct stream_info *sinfo, char ***owned)
{
    *owned = sinfo->get_protocols ? sinfo->get_protocols() : nullptr;
    return *owned ? (const char *const *)*owned : sinfo->protocols;
}

// Finds the path the row would open for the URL; false when it matches none
// of the row's protocols.
static bool match_protocol(const struct stream_info *sinfo, const char *url, const char **path)
{
    char **owned;
    const char *const *protocols = row_protocols(sinfo, &owned);
    bool found = false;
    if (!protocols) {
        *path = url;
        found = true;
    }
    for (int n = 0; protocols && protocols[n] && !found; n++) {
        bstr proto = bstr0(protocols[n]);
        if (!proto.len) {
            found = !qv_is_url(bstr0(url));
            *path = url;
        } else if (bstr_case_startswith(bstr0(url), proto) && strncmp(url + proto.len, "://", 3) == 0) {
            found = true;
            *path = url + proto.len + 3;
        }
    }
    ta_free(owned);
    return found;
}

// The origin a stream opened by this row gets for a request of the given
// origin; 0 refuses the request. A request from a stream of unsafe origin
// (a device, a descriptor, a client callback or an unrestricted network
// protocol) is trusted as network content: only rows that network content
// may reach take it. Direct trust stays with the user's own URLs.
static int apply_origin_rules(int request_origin, int row_origin, bool load_unsafe)
{
    if (load_unsafe)
        return STREAM_ORIGIN_DIRECT;
    if (!row_origin)
        return request_origin;
    switch (request_origin) {
    case STREAM_ORIGIN_DIRECT:
        return row_origin;
    case STREAM_ORIGIN_FS:
        return row_origin == STREAM_ORIGIN_FS || row_origin == STREAM_ORIGIN_NET ? row_origin : 0;
    case STREAM_ORIGIN_NET:
    case STREAM_ORIGIN_UNSAFE:
        return row_origin == STREAM_ORIGIN_NET ? row_origin : 0;
    default:
        return 0;
    }
}

static int stream_create_instance(const struct stream_info *sinfo, struct stream_open_request *args,
                                  struct stream **ret)
{
    const char *url = args->url;
    int flags = args->flags;
    const char *path = url;
    *ret = nullptr;

    if (flags & STREAM_FLAG_LOCAL_FS_ONLY) {
        if (!sinfo->local_fs)
            return STREAM_OPEN_NO_MATCH;
    } else if (!match_protocol(sinfo, url, &path)) {
        return STREAM_OPEN_NO_MATCH;
    }

    struct stream *s = ta_xnew(nullptr, struct stream);
    s->global = args->global;
    s->cancel = args->cancel;
    s->url = ta_xstrdup(s, url);
    s->path = ta_xstrdup(s, path);
    s->mode = flags & STREAM_FLAG_WRITE ? 1 : 0;
    s->partial_read = flags & STREAM_FLAG_PARTIAL_READ;
    s->info = sinfo;
    if ((flags & STREAM_FLAG_SILENT) || !s->global) {
        s->log = qv_null_log;
    } else {
        s->log = qv_log_new(s, s->global->log, sinfo->name);
        if (flags & STREAM_FLAG_QUIET)
            qv_msg_set_max_level(s->log, QV_MSGL_WARN);
    }
    struct stream_opts *opts = (struct stream_opts *)stream_get_config_group(s, s->global, &stream_conf);
    s->buffer_size = (int)opts->buffer_size;

    QV_VERBOSE(s->log, "Opening %s\n", url);

    if (strlen(url) >= STREAM_MAX_URL_LENGTH) {
        QV_ERR(s->log, "URL too large.\n");
        ta_free(s);
        return STREAM_OPEN_ERROR;
    }
    if (s->mode && !sinfo->can_write) {
        QV_DBG(s->log, "No write access implemented.\n");
        ta_free(s);
        return STREAM_OPEN_NO_MATCH;
    }

    s->origin = apply_origin_rules(flags & STREAM_FLAG_ORIGIN_MASK, sinfo->origin, opts->load_unsafe_playlists);
    if (!s->origin) {
        ta_free(s);
        return STREAM_OPEN_UNSAFE;
    }

    int r;
    if (sinfo->open2)
        r = sinfo->open2(s, args);
    else if (args->handler_arg)
        r = STREAM_OPEN_UNSUPPORTED;
    else
        r = sinfo->open(s);
    if (r != STREAM_OPEN_OK) {
        ta_free(s);
        return r;
    }

    if (!stream_resize_buffer(s, 0, 0)) {
        if (s->close)
            s->close(s);
        ta_free(s);
        return STREAM_OPEN_ERROR;
    }
    qv_assert(s->seekable == !!s->seek);

    if (s->mime_type)
        QV_VERBOSE(s->log, "Mime-type: '%s'\n", s->mime_type);
    QV_DBG(s->log, "Stream opened successfully.\n");
    *ret = s;
    return STREAM_OPEN_OK;
}

static void log_open_failure(struct stream_open_request *args, int r)
{
    if ((args->flags & STREAM_FLAG_SILENT) || qv_cancel_test(args->cancel) || !args->global)
        return;
    struct qv_log *log = qv_log_new(nullptr, args->global->log, "!stream");
    if (r == STREAM_OPEN_UNSAFE) {
        QV_ERR(log, "\nRefusing to load potentially unsafe URL from a playlist.\n"
                    "Use the --load-unsafe-playlists option to load it anyway.\n\n");
    } else if (r == STREAM_OPEN_NO_MATCH || r == STREAM_OPEN_UNSUPPORTED) {
        QV_ERR(log, "No protocol handler found to open URL %s\n", args->url);
        QV_ERR(log, "The protocol is either unsupported, or was disabled at compile-time.\n");
    } else {
        QV_ERR(log, "Failed to open %s.\n", args->url);
    }
    ta_free(log);
}

int stream_create_with_args(struct stream_open_request *args, struct stream **ret)
{
    qv_assert(args->url);
    int r = STREAM_OPEN_NO_MATCH;
    *ret = nullptr;
    if (args->handler) {
        r = stream_create_instance(args->handler, args, ret);
    } else {
        for (int n = 0; n < stream_list_count; n++) {
            r = stream_create_instance(stream_list[n], args, ret);
            if (r != STREAM_OPEN_UNSUPPORTED && r != STREAM_OPEN_NO_MATCH && r != STREAM_OPEN_UNSAFE)
                break;
        }
    }
    if (!*ret)
        log_open_failure(args, r);
    return r;
}

struct stream *stream_create(const char *url, int flags, struct qv_cancel *c, struct qov_global *global)
{
    struct stream_open_request args = {
        .global = global,
        .cancel = c,
        .url = url,
        .flags = flags,
    };
    struct stream *s;
    stream_create_with_args(&args, &s);
    return s;
}

struct stream *open_output_stream(const char *filename, struct qov_global *global)
{
    struct stream *s = stream_create(filename, STREAM_FLAG_WRITE | STREAM_ORIGIN_DIRECT, nullptr, global);
    if (s && s->is_directory) {
        free_stream(s);
        s = nullptr;
    }
    return s;
}

void free_stream(struct stream *s)
{
    if (!s)
        return;
    if (s->close)
        s->close(s);
    ta_free(s);
}

char **stream_get_proto_list(bool safe_only)
{
    char **list = nullptr;
    int num = 0;
    for (int n = 0; n < stream_list_count; n++) {
        const struct stream_info *sinfo = stream_list[n];
        if (safe_only && (sinfo->origin & STREAM_ORIGIN_UNSAFE))
            continue;
        char **owned;
        const char *const *protocols = row_protocols(sinfo, &owned);
        for (int i = 0; protocols && protocols[i]; i++) {
            if (protocols[i][0])
                QV_TARRAY_APPEND(nullptr, list, num, ta_xstrdup(list, protocols[i]));
        }
        ta_free(owned);
    }
    QV_TARRAY_APPEND(nullptr, list, num, nullptr);
    return list;
}

void stream_print_proto_list(struct qv_log *log)
{
    int count = 0;
    qv_msg(log, QV_MSGL_INFO, "Protocols:\n\n");
    char **list = stream_get_proto_list(false);
    for (int n = 0; list[n]; n++) {
        qv_msg(log, QV_MSGL_INFO, " %s://\n", list[n]);
        count++;
    }
    ta_free(list);
    qv_msg(log, QV_MSGL_INFO, "\nTotal: %d protocols\n", count);
}

bool stream_has_proto(const char *proto)
{
    bool found = false;
    for (int n = 0; n < stream_list_count && !found; n++) {
        char **owned;
        const char *const *protocols = row_protocols(stream_list[n], &owned);
        for (int i = 0; protocols && protocols[i] && !found; i++)
            found = strcmp(protocols[i], proto) == 0;
        ta_free(owned);
    }
    return found;
}
