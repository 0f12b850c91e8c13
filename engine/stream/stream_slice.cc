// A byte range of another stream: "slice://start[-end]@URL", the end either
// absolute or "+length". Positions of the slice count from its start.
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "options/m_option.h"
#include "stream/stream_handlers.h"
#include "ta/ta.h"

struct slice_state {
    int64_t slice_start;
    int64_t slice_max_end; // 0: no end
    struct stream *inner;
};

static int fill_buffer(struct stream *s, void *buffer, int len)
{
    struct slice_state *p = (struct slice_state *)s->priv;
    if (p->slice_max_end) {
        int64_t left = p->slice_max_end - (s->pos + p->slice_start);
        if (left <= 0)
            return -1;
        len = (int)QV_MIN((int64_t)len, left);
    }
    return stream_read_partial(p->inner, buffer, len);
}

static int seek(struct stream *s, int64_t newpos)
{
    struct slice_state *p = (struct slice_state *)s->priv;
    return stream_seek(p->inner, newpos + p->slice_start);
}

static int64_t get_size(struct stream *s)
{
    struct slice_state *p = (struct slice_state *)s->priv;
    int64_t size = stream_get_size(p->inner);
    if (size <= 0)
        return size;
    if (size <= p->slice_start)
        return 0;
    if (p->slice_max_end)
        size = QV_MIN(size, p->slice_max_end);
    return size - p->slice_start;
}

static void s_close(struct stream *s)
{
    struct slice_state *p = (struct slice_state *)s->priv;
    free_stream(p->inner);
}

static bool parse_byte_size(struct stream *s, const char *name, bstr text, int64_t *out)
{
    const struct m_option opt = {.name = name, .type = &m_option_type_byte_size};
    return m_option_parse(s->log, &opt, bstr0(name), text, out) >= 0;
}

// Reads "start[-end]" into the state; false after logging why not.
static bool parse_range(struct stream *s, struct slice_state *p, bstr range)
{
    bstr_eatstart0(&range, "slice://");
    bstr start, end = {};
    bool has_end = bstr_split_tok(range, "-", &start, &end);
    if (!start.len) {
        QV_ERR(s->log, "The byte range must have a start, and it can't be negative: '%s'\n", s->url);
        return false;
    }
    if (has_end && !end.len) {
        QV_ERR(s->log, "The byte range end can be omitted, but it can't be empty: '%s'\n", s->url);
        return false;
    }
    if (!parse_byte_size(s, "slice_start", start, &p->slice_start))
        return false;
    bool relative = bstr_eatstart0(&end, "+");
    if (has_end && !parse_byte_size(s, "slice_max_end", end, &p->slice_max_end))
        return false;
    if (relative)
        p->slice_max_end += p->slice_start;
    if (p->slice_max_end && p->slice_max_end < p->slice_start) {
        QV_ERR(s->log, "The byte range end (%lld) can't be smaller than the start (%lld): '%s'\n",
               (long long)p->slice_max_end, (long long)p->slice_start, s->url);
        return false;
    }
    return true;
}

static int open2(struct stream *s, const struct stream_open_request *args)
{
    struct slice_state *p = ta_xnew(s, struct slice_state);
    s->priv = p;

    bstr range, inner_url;
    if (!bstr_split_tok(bstr0(s->url), "@", &range, &inner_url)) {
        QV_ERR(s->log, "Expected slice://start[-end]@URL: '%s'\n", s->url);
        return STREAM_OPEN_ERROR;
    }
    if (!inner_url.len) {
        QV_ERR(s->log, "URL expected to follow 'slice://start[-end]@': '%s'.\n", s->url);
        return STREAM_OPEN_ERROR;
    }
    s->path = bstrto0(s, inner_url);
    if (!parse_range(s, p, range))
        return STREAM_OPEN_ERROR;

    struct stream_open_request inner_args = *args;
    inner_args.url = s->path;
    int r = stream_create_with_args(&inner_args, &p->inner);
    if (r != STREAM_OPEN_OK)
        return r;
    if (p->inner->is_directory || !p->inner->seekable) {
        if (p->inner->is_directory)
            QV_FATAL(s->log, "Inner stream '%s' is a directory\n", s->path);
        else
            QV_FATAL(s->log, "Non-seekable stream '%s' can't be used with 'slice://'\n", s->path);
        free_stream(p->inner);
        return STREAM_OPEN_ERROR;
    }

    s->fill_buffer = fill_buffer;
    s->seek = seek;
    s->seekable = true;
    s->get_size = get_size;
    s->close = s_close;
    s->origin = p->inner->origin;
    if (p->slice_start)
        seek(s, 0);
    return STREAM_OPEN_OK;
}

static const char *const slice_protocols[] = {"slice", nullptr};

const struct stream_info stream_info_slice = {
    .name = "slice",
    .open2 = open2,
    .protocols = slice_protocols,
};
