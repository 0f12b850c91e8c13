// Streams read through a client's callbacks: tried for every URL, a URL
// whose protocol no client registered passes on to the next handler.
#include "stream/stream_cb.h"

#include <string.h>

#include "common/msg.h"
#include "misc/path_utils.h"
#include "misc/thread_tools.h"
#include "stream/stream_handlers.h"
#include "ta/ta.h"

struct cb_state {
    qov_stream_cb_info info;
    struct qv_cancel *cancel;
};

static int fill_buffer(struct stream *s, void *buffer, int max_len)
{
    struct cb_state *p = (struct cb_state *)s->priv;
    return (int)p->info.read_fn(p->info.cookie, (char *)buffer, (uint64_t)max_len);
}

static int seek(struct stream *s, int64_t newpos)
{
    struct cb_state *p = (struct cb_state *)s->priv;
    return p->info.seek_fn(p->info.cookie, newpos) >= 0;
}

static int64_t get_size(struct stream *s)
{
    struct cb_state *p = (struct cb_state *)s->priv;
    if (p->info.size_fn) {
        int64_t size = p->info.size_fn(p->info.cookie);
        if (size >= 0)
            return size;
    }
    return -1;
}

static void s_close(struct stream *s)
{
    struct cb_state *p = (struct cb_state *)s->priv;
    p->info.close_fn(p->info.cookie);
}

static void on_cancel(void *ctx)
{
    struct cb_state *p = (struct cb_state *)ctx;
    p->info.cancel_fn(p->info.cookie);
}

static int open_cb(struct stream *s)
{
    bstr proto = qv_split_proto(bstr0(s->url), nullptr);
    char *name = bstrto0(s, proto);
    void *user_data;
    qov_stream_cb_open_ro_fn open_fn;
    if (!qv_streamcb_lookup(s->global, name ? name : "", &user_data, &open_fn))
        return STREAM_OPEN_UNSUPPORTED;

    qov_stream_cb_info info = {};
    int r = open_fn(user_data, s->url, &info);
    if (r < 0) {
        if (r != QOV_ERROR_LOADING_FAILED)
            QV_WARN(s->log, "unknown error from user callback\n");
        return STREAM_OPEN_ERROR;
    }
    if (!info.read_fn || !info.close_fn) {
        QV_FATAL(s->log, "required read_fn or close_fn callbacks not set.\n");
        return STREAM_OPEN_ERROR;
    }

    struct cb_state *p = ta_xnew(s, struct cb_state);
    s->priv = p;
    p->info = info;
    if (p->info.seek_fn && p->info.seek_fn(p->info.cookie, 0) >= 0) {
        s->seek = seek;
        s->seekable = true;
    }
    s->fast_skip = true;
    s->fill_buffer = fill_buffer;
    s->get_size = get_size;
    s->close = s_close;
    if (p->info.cancel_fn && s->cancel) {
        p->cancel = qv_cancel_new(p);
        qv_cancel_set_parent(p->cancel, s->cancel);
        qv_cancel_set_cb(p->cancel, on_cancel, p);
    }
    return STREAM_OPEN_OK;
}

const struct stream_info stream_info_cb = {
    .name = "stream_callback",
    .open = open_cb,
    .origin = STREAM_ORIGIN_UNSAFE,
};
