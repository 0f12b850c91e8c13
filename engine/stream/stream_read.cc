// Whole reads: the rest of a stream, or a whole file, into one buffer.
#include <limits.h>

#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "stream/stream_handlers.h"
#include "ta/ta.h"

// The data of a whole read, cut to its length and NUL-terminated.
static struct bstr finish_read(void *talloc_ctx, uint8_t *buf, int64_t len)
{
    buf = (uint8_t *)ta_xrealloc_size(talloc_ctx, buf, len + 1);
    buf[len] = '\0';
    return (struct bstr){buf, (size_t)len};
}

struct bstr stream_read_complete(struct stream *s, void *talloc_ctx, int max_size)
{
    qv_assert(max_size >= 0 && max_size < INT_MAX);
    if (s->is_directory)
        return (struct bstr){};

    int64_t size = stream_get_size(s);
    int64_t remaining = size >= 0 ? size - stream_tell(s) : -1;
    if (remaining > max_size && !s->partial_read)
        return (struct bstr){};

    int64_t bufsize = remaining > 0 ? remaining + 1 : 1000;
    if (s->partial_read)
        bufsize = QV_MIN(bufsize, (int64_t)max_size + 1);
    uint8_t *buf = nullptr;
    int64_t total_read = 0;
    for (;;) {
        buf = (uint8_t *)ta_xrealloc_size(talloc_ctx, buf, bufsize);
        total_read += stream_read(s, buf + total_read, (int)(bufsize - total_read));
        if (s->partial_read && total_read >= max_size) {
            total_read = max_size;
            break;
        }
        if (total_read < bufsize)
            break;
        if (bufsize > max_size) {
            ta_free(buf);
            return (struct bstr){};
        }
        bufsize = QV_MIN(bufsize + bufsize / 2, (int64_t)max_size + 1);
    }
    return finish_read(talloc_ctx, buf, total_read);
}

struct bstr stream_read_file2(const char *filename, void *talloc_ctx, int flags, struct qov_global *global,
                              int max_size)
{
    struct bstr res = {};
    struct stream *s = stream_create(filename, flags, nullptr, global);
    if (!s)
        return res;
    // FIFOs and devices are read like files: the user named them (a shell's
    // process substitution, /dev/stdin).
    if (s->is_directory)
        QV_ERR(s->log, "Failed to open %s (not a file).\n", filename);
    else
        res = stream_read_complete(s, talloc_ctx, max_size);
    free_stream(s);
    return res;
}

struct bstr stream_read_file(const char *filename, void *talloc_ctx, struct qov_global *global, int max_size)
{
    return stream_read_file2(filename, talloc_ctx,
                             STREAM_FLAG_QUIET | STREAM_FLAG_LOCAL_FS_ONLY | STREAM_ORIGIN_DIRECT, global,
                             max_size);
}
