// Reading, peeking, seeking and writing through a stream's ring buffer.
//
// The ring size is a power of two; positions run up to twice the ring size
// before they are renormalised. Half the requested size of history stays
// behind the read position so that short backward seeks need no low-level
// seek, and reads larger than half the ring bypass it.
#include <limits.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "misc/thread_tools.h"
#include "stream/stream.h"
#include "ta/ta.h"

static uint32_t ring_size(struct stream *s)
{
    return s->buffer_mask + 1;
}

// Copies up to len bytes from ring position pos on.
static int ring_copy(struct stream *s, void *dst, int len, uint32_t pos)
{
    if (pos < s->buf_start || pos > s->buf_end)
        return 0;
    uint32_t avail = s->buf_end - pos;
    if ((uint32_t)len > avail)
        len = (int)avail;
    int copied = 0;
    if (pos <= s->buffer_mask) {
        copied = (int)QV_MIN((uint32_t)len, ring_size(s) - pos);
        memcpy(dst, &s->buffer[pos], copied);
    }
    if (copied < len)
        memcpy((uint8_t *)dst + copied, &s->buffer[(pos + copied) & s->buffer_mask], len - copied);
    return len;
}

// Makes the ring at least new_size bytes (and at least the requested size)
// while keeping the newest keep bytes of valid data.
bool stream_resize_buffer(struct stream *s, uint32_t keep, uint32_t new_size)
{
    qv_assert(keep >= s->buf_end - s->buf_cur);
    qv_assert(keep <= new_size);
    new_size = QV_MAX(new_size, (uint32_t)s->buffer_size);
    new_size = QV_MIN(new_size, (uint32_t)STREAM_MAX_BUFFER_SIZE);
    new_size = qv_round_next_power_of_2(new_size);
    qv_assert(keep <= new_size);
    if (s->buffer && new_size == ring_size(s))
        return true;

    uint32_t valid = s->buf_end - s->buf_start;
    QV_DBG(s->log, "resize stream to %d bytes, drop %d bytes\n", (int)new_size,
           (int)(valid > new_size ? valid - new_size : 0));
    uint8_t *nbuf = (uint8_t *)ta_alloc_size(s, new_size);
    if (!nbuf)
        return false;

    uint32_t new_len = 0;
    uint32_t new_cur = 0;
    if (s->buffer) {
        // The newest data that fits, keeping the read position's distance.
        uint32_t skip = valid > new_size ? valid - new_size : 0;
        new_len = ring_copy(s, nbuf, (int)(valid - skip), s->buf_start + skip);
        new_cur = s->buf_cur - (s->buf_start + skip);
    }
    ta_free(s->buffer);
    s->buffer = nbuf;
    s->buffer_mask = new_size - 1;
    s->buf_start = 0;
    s->buf_cur = new_cur;
    s->buf_end = new_len;
    return true;
}

static int stream_read_unbuffered(struct stream *s, void *buf, int len)
{
    qv_assert(len >= 0);
    if (len <= 0)
        return 0;
    int res = 0;
    if (s->fill_buffer && !qv_cancel_test(s->cancel))
        res = s->fill_buffer(s, buf, len);
    if (res <= 0) {
        s->eof = 1;
        return 0;
    }
    qv_assert(res <= len);
    s->eof = 0;
    s->pos += res;
    s->total_read_bytes += res;
    return res;
}

// Reads more data into the ring until forward bytes lie ahead; one
// low-level read per call. Whether any bytes arrived.
static bool stream_read_more(struct stream *s, int forward)
{
    uint32_t forward_avail = s->buf_end - s->buf_cur;
    if (forward_avail >= (uint32_t)forward)
        return false;

    uint32_t half = (uint32_t)s->buffer_size / 2;
    uint32_t fwd = QV_MAX((uint32_t)forward, half);
    uint32_t buf_old = QV_MIN(s->buf_cur - s->buf_start, half);
    if (!stream_resize_buffer(s, buf_old + forward_avail, buf_old + fwd))
        return false;

    uint32_t buf_alloc = ring_size(s);
    uint32_t write_pos = s->buf_end & s->buffer_mask;
    uint32_t read = QV_MIN(buf_alloc - (buf_old + forward_avail), buf_alloc - write_pos);
    read = stream_read_unbuffered(s, &s->buffer[write_pos], (int)read);

    s->buf_end += read;
    if (s->buf_end - s->buf_start >= buf_alloc) {
        s->buf_start = s->buf_end - buf_alloc;
        if (s->buf_start >= buf_alloc) {
            s->buf_start -= buf_alloc;
            s->buf_cur -= buf_alloc;
            s->buf_end -= buf_alloc;
        }
    }
    qv_assert(s->buf_start <= s->buf_cur && s->buf_cur <= s->buf_end);
    qv_assert(s->buf_start < buf_alloc && s->buf_end < 2 * buf_alloc);

    if (s->buf_end > s->buf_cur)
        s->eof = 0;
    return read > 0;
}

int stream_read_partial(struct stream *s, void *buf, int buf_size)
{
    qv_assert(buf_size >= 0);
    if (s->buf_cur == s->buf_end && buf_size > 0) {
        if ((uint32_t)buf_size > ring_size(s) / 2) {
            // Large reads go straight into the caller's buffer.
            stream_drop_buffers(s);
            return stream_read_unbuffered(s, buf, buf_size);
        }
        stream_read_more(s, 1);
    }
    int res = ring_copy(s, buf, buf_size, s->buf_cur);
    s->buf_cur += res;
    return res;
}

int stream_read(struct stream *s, void *mem, int total)
{
    int len = total;
    while (len > 0) {
        int read = stream_read_partial(s, mem, len);
        if (read <= 0)
            break;
        mem = (uint8_t *)mem + read;
        len -= read;
    }
    return total - len;
}

int stream_read_char_fallback(struct stream *s)
{
    uint8_t c;
    return stream_read_partial(s, &c, 1) ? c : -256;
}

int stream_peek(struct stream *s, int forward_size)
{
    while (stream_read_more(s, forward_size)) {
    }
    return (int)(s->buf_end - s->buf_cur);
}

int stream_read_peek(struct stream *s, void *buf, int buf_size)
{
    stream_peek(s, buf_size);
    return ring_copy(s, buf, buf_size, s->buf_cur);
}

void stream_drop_buffers(struct stream *s)
{
    s->pos = stream_tell(s);
    s->buf_start = s->buf_cur = s->buf_end = 0;
    s->eof = 0;
    stream_resize_buffer(s, 0, 0);
}

static bool stream_skip_read(struct stream *s, int64_t len)
{
    while (len > 0) {
        uint32_t left = s->buf_end - s->buf_cur;
        if (!left) {
            if (!stream_read_more(s, 1))
                return false;
            continue;
        }
        uint32_t skip = (uint32_t)QV_MIN((int64_t)left, len);
        s->buf_cur += skip;
        len -= skip;
    }
    return true;
}

// A seek the handler has to do.
static bool stream_seek_unbuffered(struct stream *s, int64_t newpos)
{
    if (newpos == s->pos)
        return true;
    QV_VERBOSE(s->log, "stream level seek from %lld to %lld\n", (long long)s->pos, (long long)newpos);
    s->total_seeks++;
    if (!s->seekable) {
        if (newpos > s->pos)
            QV_ERR(s->log, "Cannot seek forward in this stream\n");
        else
            QV_ERR(s->log, "Cannot seek backward in linear streams!\n");
        return false;
    }
    if (s->seek(s, newpos) <= 0) {
        int lev = qv_cancel_test(s->cancel) ? QV_MSGL_V : QV_MSGL_ERR;
        qv_msg(s->log, lev, "Seek failed (to %lld, size %lld)\n", (long long)newpos,
               (long long)stream_get_size(s));
        return false;
    }
    stream_drop_buffers(s);
    s->pos = newpos;
    return true;
}

bool stream_seek(struct stream *s, int64_t pos)
{
    QV_TRACE(s->log, "seek request from %lld to %lld\n", (long long)stream_tell(s), (long long)pos);
    s->eof = 0;
    if (pos < 0) {
        QV_ERR(s->log, "Invalid seek to negative position %lld!\n", (long long)pos);
        pos = 0;
    }
    if (pos <= s->pos) {
        int64_t x = pos - (s->pos - (int64_t)s->buf_end);
        if (x >= (int64_t)s->buf_start) {
            s->buf_cur = (uint32_t)x;
            return true;
        }
    }
    if (s->mode == 1)
        return s->seekable && s->seek(s, pos);

    if (pos >= s->pos && ((!s->seekable && s->fast_skip) || pos - s->pos <= s->buffer_size)) {
        // Reading forward is cheaper than a low-level seek.
        return stream_skip_read(s, pos - stream_tell(s));
    }
    return stream_seek_unbuffered(s, pos);
}

bool stream_seek_skip(struct stream *s, int64_t pos)
{
    int64_t cur = stream_tell(s);
    if (cur == pos)
        return true;
    if (!s->seekable && pos > cur)
        return stream_skip_read(s, pos - cur);
    return stream_seek(s, pos);
}

int stream_skip_bom(struct stream *s)
{
    uint8_t buf[4];
    int len = stream_read_peek(s, buf, sizeof(buf));
    int res = -1;
    int mark = 0;
    if (len >= 3 && buf[0] == 0xEF && buf[1] == 0xBB && buf[2] == 0xBF) {
        res = 0;
        mark = 3;
    } else if (len >= 2 && buf[0] == 0xFF && buf[1] == 0xFE) {
        res = 1;
        mark = 2;
    } else if (len >= 2 && buf[0] == 0xFE && buf[1] == 0xFF) {
        res = 2;
        mark = 2;
    }
    if (mark)
        stream_seek_skip(s, stream_tell(s) + mark);
    return res;
}

int64_t stream_get_size(struct stream *s)
{
    return s->get_size ? s->get_size(s) : -1;
}

int stream_control(struct stream *s, int cmd, void *arg)
{
    return s->control ? s->control(s, cmd, arg) : -1;
}

int stream_write_buffer(struct stream *s, void *buf, int len)
{
    if (!s->write_buffer)
        return -1;
    int orig_len = len;
    while (len) {
        int w = s->write_buffer(s, buf, len);
        if (w <= 0)
            return -1;
        s->pos += w;
        buf = (uint8_t *)buf + w;
        len -= w;
    }
    return orig_len;
}
