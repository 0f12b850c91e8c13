// Several streams read one after the other as one stream ("concat://",
// opened only through stream_concat_open). The new stream owns its parts.
#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "stream/stream_handlers.h"
#include "ta/ta.h"

struct concat_state {
    struct stream **parts;
    int num_parts;
    int64_t total_size; // -1 when a part before the last has no size
    int cur;
};

struct concat_parts {
    struct stream **streams;
    int num_streams;
};

static int fill_buffer(struct stream *s, void *buffer, int len)
{
    struct concat_state *p = (struct concat_state *)s->priv;
    for (;;) {
        int res = stream_read_partial(p->parts[p->cur], buffer, len);
        if (res || p->cur == p->num_parts - 1)
            return res;
        p->cur++;
        if (s->seekable)
            stream_seek(p->parts[p->cur], 0);
    }
}

static int seek(struct stream *s, int64_t newpos)
{
    struct concat_state *p = (struct concat_state *)s->priv;
    int64_t next_pos = 0;
    int64_t base_pos = 0;
    p->cur = 0;
    for (int n = 0; n < p->num_parts; n++) {
        int64_t size = stream_get_size(p->parts[n]);
        base_pos = next_pos;
        p->cur = n;
        if (size < 0)
            break;
        next_pos = base_pos + size;
        if (newpos < next_pos)
            break;
    }
    struct stream *part = p->parts[p->cur];
    bool ok = stream_seek(part, newpos - base_pos);
    s->pos = base_pos + stream_tell(part);
    return ok;
}

static int64_t get_size(struct stream *s)
{
    struct concat_state *p = (struct concat_state *)s->priv;
    return p->total_size;
}

static void s_close(struct stream *s)
{
    struct concat_state *p = (struct concat_state *)s->priv;
    for (int n = 0; n < p->num_parts; n++)
        free_stream(p->parts[n]);
}

// Takes the parts over, checking each.
static int add_parts(struct stream *s, struct concat_state *p, const struct concat_parts *list)
{
    for (int n = 0; n < list->num_streams; n++) {
        struct stream *part = list->streams[n];
        if (part->is_directory) {
            QV_FATAL(s->log, "Sub stream %d is a directory.\n", n);
            return STREAM_OPEN_ERROR;
        }
        int64_t size = stream_get_size(part);
        if (size < 0 && n != list->num_streams - 1) {
            QV_WARN(s->log, "Sub stream %d has unknown size.\n", n);
            s->seekable = false;
            p->total_size = -1;
        } else if (size >= 0 && p->total_size >= 0) {
            p->total_size += size;
        }
        if (!part->seekable)
            s->seekable = false;
        s->origin = QV_MAX(s->origin, part->origin);
        QV_TARRAY_APPEND(p, p->parts, p->num_parts, part);
    }
    return STREAM_OPEN_OK;
}

static int open2(struct stream *s, const struct stream_open_request *args)
{
    struct concat_state *p = ta_xnew(s, struct concat_state);
    s->priv = p;
    s->fill_buffer = fill_buffer;
    s->get_size = get_size;
    s->close = s_close;
    s->seekable = true;
    s->origin = 0;

    const struct concat_parts *list = (const struct concat_parts *)args->handler_arg;
    if (!list || !list->num_streams) {
        QV_FATAL(s->log, "No sub-streams.\n");
        return STREAM_OPEN_ERROR;
    }
    if (add_parts(s, p, list) != STREAM_OPEN_OK) {
        // The caller keeps the parts of a failed open.
        p->num_parts = 0;
        return STREAM_OPEN_ERROR;
    }
    if (s->seekable)
        s->seek = seek;
    return STREAM_OPEN_OK;
}

static const char *const concat_protocols[] = {"concat", nullptr};

const struct stream_info stream_info_concat = {
    .name = "concat",
    .open2 = open2,
    .protocols = concat_protocols,
};

struct stream *stream_concat_open(struct qov_global *global, struct qv_cancel *c, struct stream **streams,
                                  int num_streams)
{
    struct concat_parts list = {streams, num_streams};
    struct stream_open_request args = {
        .global = global,
        .cancel = c,
        .url = "concat://",
        .flags = STREAM_FLAG_SILENT | STREAM_ORIGIN_DIRECT,
        .handler = &stream_info_concat,
        .handler_arg = &list,
    };
    struct stream *s = nullptr;
    stream_create_with_args(&args, &s);
    return s;
}
