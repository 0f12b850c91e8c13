// In-memory data: "memory://bytes", "hex://hexdigits", or bytes handed over
// by stream_memory_open.
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "stream/stream_handlers.h"
#include "ta/ta.h"

struct memory_state {
    bstr data;
};

static int fill_buffer(struct stream *s, void *buffer, int len)
{
    struct memory_state *p = (struct memory_state *)s->priv;
    if (s->pos < 0 || s->pos > (int64_t)p->data.len)
        return 0;
    int64_t avail = (int64_t)p->data.len - s->pos;
    len = (int)QV_MIN((int64_t)len, avail);
    memcpy(buffer, p->data.start + s->pos, len);
    return len;
}

// The stream layer keeps the position; reads start from it.
static int seek(struct stream *, int64_t)
{
    return 1;
}

static int64_t get_size(struct stream *s)
{
    struct memory_state *p = (struct memory_state *)s->priv;
    return (int64_t)p->data.len;
}

static int open2(struct stream *s, const struct stream_open_request *args)
{
    s->fill_buffer = fill_buffer;
    s->seek = seek;
    s->seekable = true;
    s->get_size = get_size;

    struct memory_state *p = ta_xnew(s, struct memory_state);
    s->priv = p;

    bstr data = bstr0(s->url);
    bool use_hex = bstr_eatstart0(&data, "hex://");
    if (!use_hex)
        bstr_eatstart0(&data, "memory://");
    if (args->handler_arg)
        data = *(bstr *)args->handler_arg;

    p->data.start = (unsigned char *)ta_xmemdup(s, data.start ? data.start : (unsigned char *)"", data.len);
    p->data.len = data.len;
    if (use_hex && !bstr_decode_hex(s, p->data, &p->data)) {
        QV_FATAL(s->log, "Invalid data.\n");
        return STREAM_OPEN_ERROR;
    }
    return STREAM_OPEN_OK;
}

static const char *const memory_protocols[] = {"memory", "hex", nullptr};

const struct stream_info stream_info_memory = {
    .name = "memory",
    .open2 = open2,
    .protocols = memory_protocols,
};

struct stream *stream_memory_open(struct qov_global *global, void *data, int len)
{
    qv_assert(len >= 0);
    bstr bdata = {(unsigned char *)data, (size_t)len};
    struct stream_open_request args = {
        .global = global,
        .url = "memory://",
        .flags = STREAM_FLAG_SILENT | STREAM_ORIGIN_DIRECT,
        .handler = &stream_info_memory,
        .handler_arg = &bdata,
    };
    struct stream *s = nullptr;
    stream_create_with_args(&args, &s);
    qv_assert(s);
    return s;
}
