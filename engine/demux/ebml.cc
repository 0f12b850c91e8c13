// EBML stream primitives and the table-driven record parser.
#include "demux/ebml.h"

#include <inttypes.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "stream/stream.h"
#include "ta/ta.h"

// Element bodies are read in steps of this size when the stream cannot
// tell how many bytes remain, so that a claimed size never becomes one
// allocation by itself.
#define EBML_READ_STEP (1 << 20)

bool ebml_is_mkv_level1_id(uint32_t id)
{
    switch (id) {
    case MATROSKA_ID_CHAPTERS:
    case MATROSKA_ID_SEEKHEAD:
    case MATROSKA_ID_TAGS:
    case MATROSKA_ID_INFO:
    case MATROSKA_ID_TRACKS:
    case MATROSKA_ID_ATTACHMENTS:
    case MATROSKA_ID_CUES:
    case MATROSKA_ID_CLUSTER:
        return true;
    default:
        return false;
    }
}

uint32_t ebml_read_id(stream *s)
{
    int b = stream_read_char(s);
    if (b < 0)
        return EBML_ID_INVALID;
    uint32_t id = (uint32_t)b;
    if (b & 0x80)
        return id;
    if (!(b & 0x70))
        return EBML_ID_INVALID;
    for (int mask = 0x40; mask >= 0x10; mask >>= 1) {
        id = (id << 8) | (uint32_t)(stream_read_char(s) & 0xff);
        if (b & mask)
            break;
    }
    return id;
}

uint64_t ebml_read_length(stream *s)
{
    int b = stream_read_char(s);
    if (b <= 0)
        return EBML_UINT_INVALID;
    int k = 7;
    while (!(b & (1 << k)))
        k--;
    uint64_t value = (uint64_t)b & ((1u << k) - 1);
    for (int n = 0; n < 7 - k; n++) {
        int c = stream_read_char(s);
        if (c < 0)
            return EBML_UINT_INVALID;
        value = (value << 8) | (uint64_t)c;
    }
    return value;
}

int64_t ebml_read_signed_length(stream *s)
{
    int64_t start = stream_tell(s);
    uint64_t value = ebml_read_length(s);
    if (value == EBML_UINT_INVALID)
        return EBML_INT_INVALID;
    int w = (int)(stream_tell(s) - start);
    return (int64_t)value - ((int64_t)1 << (7 * w - 1)) + 1;
}

uint64_t ebml_read_uint(stream *s)
{
    uint64_t len = ebml_read_length(s);
    if (len > 8)
        return EBML_UINT_INVALID;
    uint64_t value = 0;
    for (uint64_t n = 0; n < len; n++)
        value = (value << 8) | (uint64_t)(stream_read_char(s) & 0xff);
    return value;
}

int64_t ebml_read_int(stream *s)
{
    uint64_t len = ebml_read_length(s);
    if (len > 8)
        return EBML_INT_INVALID;
    if (!len)
        return 0;
    uint64_t value = (uint64_t)(int64_t)(int8_t)(stream_read_char(s) & 0xff);
    for (uint64_t n = 1; n < len; n++)
        value = (value << 8) | (uint64_t)(stream_read_char(s) & 0xff);
    return (int64_t)value;
}

bool ebml_read_skip(qv_log *log, int64_t end, stream *s)
{
    int64_t p0 = stream_tell(s);
    uint64_t len = ebml_read_length(s);
    if (len != EBML_UINT_INVALID) {
        int64_t p = stream_tell(s);
        if (len < (uint64_t)(INT64_MAX - p)) {
            int64_t target = p + (int64_t)len;
            if (end <= 0 || target <= end) {
                stream_seek_skip(s, target);
                return false;
            }
        }
    }
    QV_ERR(log, "Invalid EBML length at position %lld\n", (long long)p0);
    stream_seek(s, p0);
    return true;
}

int ebml_resync_cluster(qv_log *log, stream *s)
{
    int64_t p = stream_tell(s);
    if (stream_peek(s, 1) < 1)
        return -1;
    QV_ERR(log, "Corrupt file detected. Trying to resync starting from position %lld...\n", (long long)p);
    uint32_t window = 0;
    int64_t pos = p - 4;
    while (window != MATROSKA_ID_CLUSTER) {
        int c = stream_read_char(s);
        if (c < 0)
            return -1;
        window = (window << 8) | (uint32_t)c;
        pos++;
    }
    QV_ERR(log, "Cluster found at %lld.\n", (long long)pos);
    stream_seek(s, pos);
    return 0;
}

uint64_t ebml_parse_uint(const uint8_t *data, int length)
{
    qv_assert(length >= 0 && length <= 8);
    uint64_t r = 0;
    for (int n = 0; n < length; n++)
        r = (r << 8) | data[n];
    return r;
}

static int64_t parse_sint(const uint8_t *data, int length)
{
    if (!length)
        return 0;
    uint64_t r = (uint64_t)(int64_t)(int8_t)data[0];
    for (int n = 1; n < length; n++)
        r = (r << 8) | data[n];
    return (int64_t)r;
}

static double parse_float(const uint8_t *data, int length)
{
    uint64_t v = ebml_parse_uint(data, length);
    if (length == 4) {
        uint32_t b = (uint32_t)v;
        float f;
        memcpy(&f, &b, 4);
        return f;
    }
    if (length == 8) {
        double d;
        memcpy(&d, &v, 8);
        return d;
    }
    return 0;
}

// An ID inside a buffer: its width, or -1 when the first byte is below
// 0x10, 0 when its bytes run past the end.
static int parse_id(const uint8_t *data, size_t left, uint32_t *id)
{
    if (!left)
        return 0;
    int b = data[0];
    int width = b & 0x80 ? 1 : b & 0x40 ? 2 : b & 0x20 ? 3 : b & 0x10 ? 4 : -1;
    if (width < 0)
        return -1;
    if ((size_t)width > left)
        return 0;
    *id = (uint32_t)ebml_parse_uint(data, width);
    return width;
}

// A length inside a buffer: its width, or -1 when invalid (first byte 0,
// too few bytes, or the unknown-size pattern).
static int parse_length(const uint8_t *data, size_t left, uint64_t *len)
{
    if (!left || !data[0])
        return -1;
    int b = data[0];
    int k = 7;
    while (!(b & (1 << k)))
        k--;
    int width = 8 - k;
    if ((size_t)width > left)
        return -1;
    uint64_t value = (uint64_t)b & ((1u << k) - 1);
    bool all_ones = value == ((1u << k) - 1);
    for (int n = 1; n < width; n++) {
        value = (value << 8) | data[n];
        all_ones &= data[n] == 0xff;
    }
    if (all_ones)
        return -1;
    *len = value;
    return width;
}

static const ebml_field_desc *find_field(const ebml_elem_desc *desc, uint32_t id, int *index)
{
    for (int n = 0; n < desc->field_count; n++) {
        if (desc->fields[n].id == id) {
            *index = n;
            return &desc->fields[n];
        }
    }
    return nullptr;
}

static const char spaces[] = "                                                        ";

// Phase 1: counts children per row; returns the end of the usable data.
static size_t count_children(ebml_parse_ctx *ctx, const uint8_t *data, size_t size, const ebml_elem_desc *desc,
                             int *counts)
{
    size_t pos = 0;
    while (pos < size) {
        const char *err = nullptr;
        uint32_t id;
        uint64_t len = 0;
        int w = parse_id(data + pos, size - pos, &id);
        int lw = -1;
        if (w < 0)
            err = "Error parsing subelement id\n";
        else if (w == 0)
            err = "Subelement headers go past end of containing element\n";
        else if ((lw = parse_length(data + pos + w, size - pos - w, &len)) < 0)
            err = "Error parsing subelement length\n";
        int index = -1;
        const ebml_field_desc *f = err ? nullptr : find_field(desc, id, &index);
        if (f) {
            if (counts[index] > 0x6FFFFFFE)
                err = "Too many EBML subelements.\n";
            else
                counts[index]++;
        }
        size_t body = pos + w + (lw > 0 ? lw : 0);
        if (!err && len > size - body) {
            if (f && f->type != EBML_TYPE_SUBELEMENTS) {
                counts[index]--;
                err = "Subelement content goes past end of containing element\n";
            } else {
                ctx->has_errors = true;
                len = size - body;
            }
        }
        if (err) {
            QV_ERR(ctx->log, "%s", err);
            ctx->has_errors = true;
            return pos;
        }
        pos = body + (size_t)len;
    }
    return size;
}

// Phase 2: arrays for the multiple rows. Allocation failure empties the row.
static void alloc_arrays(ebml_parse_ctx *ctx, void *target, const ebml_elem_desc *desc, int *counts)
{
    for (int n = 0; n < desc->field_count; n++) {
        const ebml_field_desc *f = &desc->fields[n];
        if (!f->multiple || !counts[n])
            continue;
        size_t entry = 8;
        switch (f->type) {
        case EBML_TYPE_BINARY: entry = sizeof(bstr); break;
        case EBML_TYPE_EBML_ID: entry = 4; break;
        case EBML_TYPE_SUBELEMENTS:
            entry = f->desc->size;
            if ((size_t)counts[n] > 1000000000 / entry) {
                QV_ERR(ctx->log, "Too many subelements.\n");
                counts[n] = (int)(1000000000 / entry);
            }
            break;
        default: break;
        }
        void *arr = ta_zalloc_size(ctx->talloc_ctx, ta_calc_array_size(entry, counts[n]));
        if (!arr) {
            QV_ERR(ctx->log, "Too many subelements.\n");
            ctx->has_errors = true;
            counts[n] = 0;
        }
        *(void **)((char *)target + f->offset) = arr;
    }
}

// Stores one leaf value; false when the child is not counted.
static bool store_leaf(ebml_parse_ctx *ctx, const ebml_field_desc *f, void *member, const uint8_t *body,
                       uint64_t len)
{
    switch (f->type) {
    case EBML_TYPE_UINT:
        if (len < 1 || len > 8) {
            QV_ERR(ctx->log, "uint invalid length %" PRIu64 "\n", len);
            return false;
        }
        *(uint64_t *)member = ebml_parse_uint(body, (int)len);
        QV_TRACE(ctx->log, "uint %" PRIu64 "\n", *(uint64_t *)member);
        return true;
    case EBML_TYPE_SINT:
        if (len > 8) {
            QV_ERR(ctx->log, "sint invalid length %" PRIu64 "\n", len);
            return false;
        }
        *(int64_t *)member = parse_sint(body, (int)len);
        QV_TRACE(ctx->log, "sint %" PRId64 "\n", *(int64_t *)member);
        return true;
    case EBML_TYPE_FLOAT:
        if (len != 0 && len != 4 && len != 8) {
            QV_ERR(ctx->log, "float invalid length %" PRIu64 "\n", len);
            return false;
        }
        *(double *)member = parse_float(body, (int)len);
        QV_DBG(ctx->log, "float %f\n", *(double *)member);
        return true;
    case EBML_TYPE_STR:
        if (len > 1024 * 1024) {
            QV_ERR(ctx->log, "Not reading overly long string element.\n");
            return true;
        }
        *(char **)member = ta_xstrndup(ctx->talloc_ctx, (const char *)body, (size_t)len);
        QV_TRACE(ctx->log, "string \"%s\"\n", *(char **)member);
        return true;
    case EBML_TYPE_BINARY:
        if (len > 0x80000000u) {
            QV_ERR(ctx->log, "Not reading overly long EBML element.\n");
            return true;
        }
        *(bstr *)member = bstr{(unsigned char *)body, (size_t)len};
        QV_TRACE(ctx->log, "binary %zd bytes\n", (size_t)len);
        return true;
    case EBML_TYPE_EBML_ID: {
        uint32_t id = 0;
        int w = parse_id(body, (size_t)len, &id);
        if (w <= 0 || (uint64_t)w != len) {
            QV_ERR(ctx->log, "ebml_id broken value\n");
            return false;
        }
        *(uint32_t *)member = id;
        QV_TRACE(ctx->log, "ebml_id %x\n", (unsigned)id);
        return true;
    }
    default:
        return false;
    }
}

static size_t member_size(const ebml_field_desc *f)
{
    switch (f->type) {
    case EBML_TYPE_SUBELEMENTS: return f->desc->size;
    case EBML_TYPE_BINARY: return sizeof(bstr);
    case EBML_TYPE_EBML_ID: return 4;
    default: return 8;
    }
}

void ebml_parse_element(ebml_parse_ctx *ctx, void *target, const uint8_t *data, int size,
                        const ebml_elem_desc *desc, int level)
{
    qv_assert(desc->type == EBML_TYPE_SUBELEMENTS && level < 8);
    QV_TRACE(ctx->log, "%.*sParsing element %s\n", level, "       ", desc->name);
    int counts[32] = {0};
    qv_assert(desc->field_count <= 32);
    size_t end = count_children(ctx, data, (size_t)size, desc, counts);
    alloc_arrays(ctx, target, desc, counts);

    size_t pos = 0;
    while (pos < end) {
        uint32_t id;
        uint64_t len = 0;
        int w = parse_id(data + pos, end - pos, &id);
        if (w <= 0) {
            QV_ERR(ctx->log, "Error parsing subelement\n");
            break;
        }
        int lw = parse_length(data + pos + w, end - pos - w, &len);
        if (lw < 0) {
            QV_ERR(ctx->log, "Error parsing subelement length\n");
            break;
        }
        size_t body = pos + w + lw;
        if (len > end - body) {
            QV_ERR(ctx->log, "Next subelement content goes past end of containing element, will be truncated\n");
            len = end - body;
        }
        pos = body + (size_t)len;
        int index = -1;
        const ebml_field_desc *f = find_field(desc, id, &index);
        if (!f) {
            if (id == EBML_ID_CRC32)
                QV_TRACE(ctx->log, "%.*sIgnoring CRC-32 element size: %" PRIu64 "\n", level + 1, "        ", len);
            else if (id == EBML_ID_VOID)
                QV_TRACE(ctx->log, "%.*sIgnoring Void element size: %" PRIu64 "\n", level + 1, "        ", len);
            else
                QV_DBG(ctx->log, "Ignoring unrecognized subelement. ID: %x size: %" PRIu64 "\n", (unsigned)id,
                       len);
            continue;
        }
        int *count = (int *)((char *)target + f->count_offset);
        if (*count >= counts[index]) {
            QV_ERR(ctx->log, "Too many subelements.\n");
            ctx->has_errors = true;
            continue;
        }
        if (*count >= 1 && !f->multiple) {
            qv_msg(ctx->log, ctx->no_error_messages ? QV_MSGL_DEBUG : QV_MSGL_WARN,
                   "Another subelement of type %x %s (size: %" PRIu64 "). Only one allowed. Ignoring.\n",
                   (unsigned)id, f->name, len);
            ctx->has_errors = true;
            continue;
        }
        QV_TRACE(ctx->log, "%.*sParsing %x %s size: %" PRIu64 " value: ", level + 1, spaces, (unsigned)id, f->name,
                 len);
        char *member = (char *)target + f->offset;
        if (f->multiple)
            member = *(char **)member + member_size(f) * (size_t)*count;
        if (f->type == EBML_TYPE_SUBELEMENTS) {
            QV_TRACE(ctx->log, "subelements\n");
            ebml_parse_element(ctx, member, data + body, (int)len, f->desc, level + 1);
        } else if (!store_leaf(ctx, f, member, data + body, len)) {
            continue;
        }
        *count += 1;
    }
}

// Reads len body bytes into a new allocation under parent, never asking
// for more memory than the bytes that really arrive. Sets *got.
static uint8_t *read_body(stream *s, void *parent, uint64_t len, int64_t *got)
{
    int64_t size = stream_get_size(s);
    int64_t pos = stream_tell(s);
    uint64_t first = len;
    if (size >= 0)
        first = QV_MIN(len, (uint64_t)QV_MAX(size - pos, 0));
    else
        first = QV_MIN(len, (uint64_t)EBML_READ_STEP);
    uint8_t *buf = (uint8_t *)ta_alloc_size(parent, (size_t)first + 1);
    if (!buf) {
        *got = 0;
        return nullptr;
    }
    int64_t have = 0;
    uint64_t cap = first;
    while ((uint64_t)have < len) {
        if ((uint64_t)have == cap) {
            // Only an unknown-size stream reaches here: grow by steps as data comes.
            uint64_t next = QV_MIN(len, cap + EBML_READ_STEP);
            uint8_t *nb = (uint8_t *)ta_realloc_size(parent, buf, (size_t)next + 1);
            if (!nb)
                break;
            buf = nb;
            cap = next;
        }
        int r = stream_read(s, buf + have, (int)(cap - (uint64_t)have));
        if (r <= 0)
            break;
        have += r;
    }
    *got = have;
    return buf;
}

int ebml_read_element(stream *s, ebml_parse_ctx *ctx, void *target, const ebml_elem_desc *desc)
{
    ctx->has_errors = false;
    int msgl = ctx->no_error_messages ? QV_MSGL_DEBUG : QV_MSGL_WARN;
    uint64_t length = ebml_read_length(s);
    if (s->eof) {
        qv_msg(ctx->log, msgl, "Unexpected end of file - partial or corrupt file?\n");
        return -1;
    }
    if (length == EBML_UINT_INVALID) {
        qv_msg(ctx->log, msgl, "EBML element with unknown length - unsupported\n");
        return -1;
    }
    if (length > EBML_MAX_ELEMENT_SIZE) {
        qv_msg(ctx->log, msgl, "Element too big (%" PRIu64 " MiB) - skipping\n", length >> 20);
        return -1;
    }
    ctx->talloc_ctx = ta_new_context(nullptr);
    int64_t got = 0;
    uint8_t *data = read_body(s, ctx->talloc_ctx, length, &got);
    if ((uint64_t)got < length)
        qv_msg(ctx->log, msgl, "Unexpected end of file - partial or corrupt file?\n");
    if (data)
        ebml_parse_element(ctx, target, data, (int)got, desc, 0);
    if (ctx->has_errors)
        qv_msg(ctx->log, msgl, "Error parsing element %s\n", desc->name);
    return 0;
}
