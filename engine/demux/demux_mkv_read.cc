// Matroska block reading: clusters walked into a queue of blocks, laces
// split, content encodings undone, laces turned into packets with their
// timestamps, and the per-codec packet fix-ups.
#include <inttypes.h>
#include <limits.h>
#include <math.h>
#include <string.h>

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/lzo.h>
}
#include <zlib.h>

#include "common/av_common.h"
#include "common/common.h"
#include "common/msg.h"
#include "demux/demux_mkv.h"
#include "demux/packet_pool.h"
#include "stream/stream.h"
#include "ta/ta.h"

// Laces are read in steps of this size when the stream's size is unknown,
// so that a claimed size never becomes one allocation by itself.
#define LACE_READ_STEP (1 << 20)

void free_block(mkv_block *block)
{
    for (int n = 0; n < block->num_laces; n++)
        av_buffer_unref(&block->laces[n]);
    block->num_laces = 0;
    ta_free(block->additions);
    block->additions = nullptr;
}

// Reads size bytes (at most what the stream holds) into a padded buffer.
static AVBufferRef *read_lace(stream *s, int64_t size)
{
    int64_t total = stream_get_size(s);
    int64_t pos = stream_tell(s);
    if (total >= 0 && size > total - pos)
        return nullptr;
    int64_t cap = total >= 0 ? size : QV_MIN(size, (int64_t)LACE_READ_STEP);
    AVBufferRef *buf = av_buffer_alloc((size_t)cap + AV_INPUT_BUFFER_PADDING_SIZE);
    int64_t have = 0;
    while (buf && have < size) {
        if (have == cap) {
            cap = QV_MIN(size, cap + LACE_READ_STEP);
            if (av_buffer_realloc(&buf, (size_t)cap + AV_INPUT_BUFFER_PADDING_SIZE) < 0)
                break;
        }
        int r = stream_read(s, buf->data + have, (int)(cap - have));
        if (r <= 0)
            break;
        have += r;
    }
    if (!buf || have < size) {
        av_buffer_unref(&buf);
        return nullptr;
    }
    memset(buf->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    buf->size = (size_t)size;
    return buf;
}

// Lace sizes of a laced block; false when damaged.
static bool read_lace_sizes(stream *s, int type, int64_t end, uint32_t *sizes, int laces)
{
    int64_t total = 0;
    int count = laces - 1;
    switch (type) {
    case 1: // Xiph
        for (int i = 0; i < count; i++) {
            uint32_t size = 0;
            int c;
            do {
                c = stream_read_char(s);
                if (c < 0 || stream_tell(s) >= end)
                    return false;
                size += (uint32_t)c;
            } while (c == 255);
            sizes[i] = size;
            total += size;
        }
        break;
    case 2: { // fixed size
        int64_t left = end - stream_tell(s);
        for (int i = 0; i < laces; i++)
            sizes[i] = (uint32_t)(left / laces);
        return true;
    }
    case 3: { // EBML
        uint64_t first = ebml_read_length(s);
        if (first == EBML_UINT_INVALID || first > UINT32_MAX || stream_tell(s) >= end)
            return false;
        int64_t size = (int64_t)first;
        sizes[0] = (uint32_t)size;
        total = size;
        for (int i = 1; i < count; i++) {
            int64_t delta = ebml_read_signed_length(s);
            if (delta == EBML_INT_INVALID || stream_tell(s) >= end)
                return false;
            size += delta;
            if (size < 0 || size > UINT32_MAX)
                return false;
            sizes[i] = (uint32_t)size;
            total += size;
        }
        break;
    }
    default:
        return false;
    }
    int64_t left = end - stream_tell(s) - total;
    if (left < 0 || left > UINT32_MAX)
        return false;
    sizes[laces - 1] = (uint32_t)left;
    return true;
}

static int read_block_body(mkv_demuxer_state *mkv_d, stream *s, int64_t end, mkv_block *block)
{
    uint64_t num = ebml_read_length(s);
    if (num == EBML_UINT_INVALID || stream_tell(s) > end - 3)
        return -1;
    int16_t time = (int16_t)((stream_read_char(s) & 0xff) << 8);
    time = (int16_t)(time | (stream_read_char(s) & 0xff));
    int flags = stream_read_char(s);
    if (flags < 0)
        return -1;
    block->filepos = stream_tell(s);
    int lacing = (flags >> 1) & 3;
    int laces = 1;
    uint32_t sizes[MAX_NUM_LACES];
    if (!lacing) {
        sizes[0] = (uint32_t)QV_MIN(end - block->filepos, (int64_t)UINT32_MAX);
    } else {
        int c = stream_read_char(s);
        if (c < 0 || stream_tell(s) > end)
            return -1;
        laces = c + 1;
        if (!read_lace_sizes(s, lacing, end, sizes, laces))
            return -1;
    }
    for (int i = 0; i < laces; i++) {
        if (sizes[i] > 0x40000000u || (int64_t)sizes[i] > end - stream_tell(s))
            return -1;
        AVBufferRef *buf = read_lace(s, sizes[i]);
        if (!buf)
            return -1;
        block->laces[block->num_laces++] = buf;
    }
    if (stream_tell(s) != end)
        return -1;
    if (block->simple)
        block->keyframe = flags & 0x80;
    block->timecode = mkv_sat_add(mkv_d->cluster_tc, (int64_t)time * mkv_d->tc_scale);
    for (int n = 0; n < mkv_d->num_tracks; n++) {
        if (mkv_d->tracks[n]->tnum == num) {
            block->track = mkv_d->tracks[n];
            return 1;
        }
    }
    return 0;
}

int read_block(mkv_demuxer_state *mkv_d, stream *s, int64_t end, mkv_block *block, qv_log *log)
{
    (void)log;
    free_block(block);
    uint64_t length = ebml_read_length(s);
    if (!length || length == EBML_UINT_INVALID || length > 500000000)
        return -1;
    int64_t block_end = stream_tell(s) + (int64_t)length;
    if (block_end > end)
        return -1;
    int res = read_block_body(mkv_d, s, block_end, block);
    stream_seek_skip(s, block_end);
    if (res <= 0)
        free_block(block);
    return res;
}

// Decompresses with zlib; output above limit fails the block.
static bool inflate_data(qv_log *log, void *ctx, bstr *data, int64_t limit)
{
    z_stream zstream = {};
    if (inflateInit(&zstream) != Z_OK) {
        QV_WARN(log, "zlib initialization failed.\n");
        return true;
    }
    zstream.next_in = data->start;
    zstream.avail_in = (uInt)data->len;
    size_t size = data->len;
    uint8_t *dest = nullptr;
    int result;
    bool ok = true;
    do {
        size += 4000;
        if (size >= INT_MAX - 4000 || (int64_t)size > limit) {
            QV_WARN(log, "Decompressed block exceeds %" PRId64 " bytes; dropping it.\n", limit);
            ok = false;
            break;
        }
        uint8_t *nd = (uint8_t *)ta_realloc_size(ctx, dest, size + AV_INPUT_BUFFER_PADDING_SIZE);
        if (!nd) {
            ok = false;
            break;
        }
        dest = nd;
        zstream.avail_out = (uInt)(size - zstream.total_out);
        zstream.next_out = dest + zstream.total_out;
        result = inflate(&zstream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            QV_WARN(log, "zlib decompression failed.\n");
            ok = false;
            break;
        }
    } while (zstream.avail_out == 0 && zstream.avail_in != 0 && result != Z_STREAM_END);
    if (ok)
        *data = bstr{dest, zstream.total_out};
    else
        ta_free(dest);
    inflateEnd(&zstream);
    return ok;
}

static bool lzo_data(qv_log *log, void *ctx, bstr *data, int64_t limit)
{
    if (data->len > 715827877)
        return true;
    size_t dstlen = data->len * 3;
    uint8_t *dest = nullptr;
    while (true) {
        if ((int64_t)dstlen > limit) {
            QV_WARN(log, "Decompressed block exceeds %" PRId64 " bytes; dropping it.\n", limit);
            break;
        }
        uint8_t *nd = (uint8_t *)ta_realloc_size(ctx, dest, dstlen + AV_LZO_OUTPUT_PADDING);
        if (!nd)
            break;
        dest = nd;
        int out_avail = (int)dstlen;
        int in_avail = (int)data->len;
        int result = av_lzo1x_decode(dest, &out_avail, data->start, &in_avail);
        if (result == 0) {
            *data = bstr{dest, dstlen - (size_t)out_avail};
            return true;
        }
        if (!(result & AV_LZO_OUTPUT_FULL)) {
            QV_WARN(log, "lzo decompression failed.\n");
            break;
        }
        QV_TRACE(log, "lzo decompression buffer too small.\n");
        dstlen = dstlen ? dstlen * 2 : 1;
        if (dstlen >= 0x3FFFFFF9)
            break;
    }
    ta_free(dest);
    return false;
}

bstr demux_mkv_decode(qv_log *log, mkv_track_info *track, bstr data, uint32_t type, int64_t limit)
{
    bstr orig = data;
    void *ctx = track->scratch;
    for (int n = 0; n < track->num_encodings; n++) {
        mkv_encoding *enc = &track->encodings[n];
        if (!(enc->scope & type))
            continue;
        bstr before = data;
        bool ok = true;
        if (enc->comp_algo == 0) {
            if (data.len)
                ok = inflate_data(log, ctx, &data, limit);
        } else if (enc->comp_algo == 2) {
            ok = lzo_data(log, ctx, &data, limit);
        } else if (enc->comp_algo == 3) {
            if (!enc->comp_settings) {
                QV_WARN(log, "missing comp_settings, unable to reconstruct the data.\n");
                return data;
            }
            size_t len = (size_t)enc->comp_settings_len + data.len;
            if ((int64_t)len > limit) {
                QV_WARN(log, "Decompressed block exceeds %" PRId64 " bytes; dropping it.\n", limit);
                ok = false;
            } else {
                uint8_t *dest = (uint8_t *)ta_xzalloc_size(ctx, len + AV_INPUT_BUFFER_PADDING_SIZE);
                memcpy(dest, enc->comp_settings, enc->comp_settings_len);
                memcpy(dest + enc->comp_settings_len, data.start, data.len);
                data = bstr{dest, len};
            }
        }
        if (before.start != orig.start && before.start != data.start)
            ta_free(before.start);
        if (!ok) {
            if (data.start != orig.start)
                ta_free(data.start);
            return bstr{};
        }
    }
    if (!data.len)
        return bstr{};
    return data;
}

// Reads a BlockGroup's children: 1 queued block, 0 none, -1 damaged.
static int read_block_group(demuxer *demuxer, int64_t end, mkv_block *block)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    *block = mkv_block{};
    block->keyframe = true;
    while (stream_tell(s) < end) {
        uint32_t id = ebml_read_id(s);
        switch (id) {
        case MATROSKA_ID_BLOCKDURATION: {
            uint64_t v = ebml_read_uint(s);
            if (v == EBML_UINT_INVALID)
                goto error;
            block->duration = v * (uint64_t)mkv_d->tc_scale;
            block->duration_known = true;
            break;
        }
        case MATROSKA_ID_BLOCK:
            if (read_block(mkv_d, s, end, block, demuxer->log) < 0)
                goto error;
            break;
        case MATROSKA_ID_REFERENCEBLOCK:
            if (ebml_read_int(s) == EBML_INT_INVALID)
                goto error;
            block->keyframe = false;
            break;
        case MATROSKA_ID_BLOCKADDITIONS: {
            ebml_block_additions *add = ta_xnew(nullptr, ebml_block_additions);
            ebml_parse_ctx ctx = {.log = demuxer->log};
            if (ebml_read_element(s, &ctx, add, &ebml_block_additions_desc) < 0) {
                ta_free(add);
                goto error;
            }
            ta_set_parent(ctx.talloc_ctx, add);
            if (add->n_block_more > 0 && !block->additions)
                block->additions = add;
            else
                ta_free(add);
            break;
        }
        case MATROSKA_ID_DISCARDPADDING: {
            uint64_t v = ebml_read_uint(s);
            if (v == EBML_UINT_INVALID)
                goto error;
            block->discardpadding = v;
            break;
        }
        case MATROSKA_ID_CLUSTER:
        case EBML_ID_INVALID:
            goto error;
        default:
            if (ebml_read_skip(demuxer->log, end, s))
                goto error;
            break;
        }
    }
    if (block->num_laces)
        return 1;
    free_block(block);
    return 0;
error:
    free_block(block);
    return -1;
}

static void queue_block(demuxer *demuxer, mkv_block *block)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    if (block->keyframe && block->track && !mkv_d->index_complete)
        add_block_position(demuxer, block->track, (uint64_t)mkv_d->cluster_start, block->timecode,
                           (int64_t)block->duration);
    QV_TARRAY_APPEND(mkv_d, mkv_d->blocks, mkv_d->num_blocks, *block);
}

// After a Cluster ID: its end from its size; no end when that is unreadable.
static void set_cluster_end(mkv_demuxer_state *mkv_d, stream *s)
{
    uint64_t len = ebml_read_length(s);
    int64_t pos = stream_tell(s);
    mkv_d->cluster_end = len == EBML_UINT_INVALID || len >= (uint64_t)(INT64_MAX - pos) ? UINT64_MAX
                                                                                        : (uint64_t)pos + len;
}

// Reads to the next cluster: 0 there, -1 at the end.
static int find_cluster(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    mkv_d->cluster_start = stream_tell(s);
    mkv_d->cluster_end = 0;
    while (true) {
        if (demux_cancel_test(demuxer))
            return -1;
        uint32_t id = ebml_read_id(s);
        if (s->eof)
            return -1;
        if (id == MATROSKA_ID_CLUSTER)
            break;
        if (id == EBML_ID_HEADER && stream_tell(s) >= mkv_d->segment_end) {
            stream_seek(s, stream_tell(s) - 4);
            return -1;
        }
        if (id == EBML_ID_VOID || ebml_is_mkv_level1_id(id)) {
            if (!ebml_read_skip(demuxer->log, -1, s)) {
                mkv_d->cluster_start = stream_tell(s);
                continue;
            }
        }
        stream_seek(s, mkv_d->cluster_start);
        if (ebml_resync_cluster(demuxer->log, s) < 0)
            return -1;
        ebml_read_id(s);
        break;
    }
    set_cluster_end(mkv_d, s);
    return 0;
}

int read_next_block_into_queue(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    while (true) {
        int64_t t = stream_tell(s);
        if ((uint64_t)t >= mkv_d->cluster_end || s->eof) {
            if (find_cluster(demuxer) < 0)
                return -1;
            continue;
        }
        int64_t end = mkv_d->cluster_end > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)mkv_d->cluster_end;
        uint32_t id = ebml_read_id(s);
        mkv_block block = {};
        // 1: a block to queue, 0: go on, -1: leave the cluster.
        int res = 0;
        switch (id) {
        case MATROSKA_ID_TIMECODE: {
            uint64_t v = ebml_read_uint(s);
            if (v == EBML_UINT_INVALID)
                res = -1;
            else
                mkv_d->cluster_tc = (int64_t)(v * (uint64_t)mkv_d->tc_scale);
            break;
        }
        case MATROSKA_ID_SIMPLEBLOCK:
            block.simple = true;
            res = read_block(mkv_d, s, end, &block, demuxer->log);
            break;
        case MATROSKA_ID_BLOCKGROUP: {
            uint64_t len = ebml_read_length(s);
            int64_t pos = stream_tell(s);
            if (len == EBML_UINT_INVALID || len > mkv_d->cluster_end - (uint64_t)pos)
                res = -1;
            else
                res = read_block_group(demuxer, pos + (int64_t)len, &block);
            break;
        }
        case MATROSKA_ID_CLUSTER:
            mkv_d->cluster_start = t;
            set_cluster_end(mkv_d, s);
            break;
        case EBML_ID_INVALID:
            res = -1;
            break;
        default:
            res = ebml_read_skip(demuxer->log, end, s) ? -1 : 0;
            break;
        }
        if (res < 0) {
            mkv_d->cluster_end = 0;
        } else if (res > 0) {
            queue_block(demuxer, &block);
            return 1;
        }
    }
}

int read_next_block(demuxer *demuxer, mkv_block *block)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    if (!mkv_d->num_blocks) {
        int res = read_next_block_into_queue(demuxer);
        if (res < 1)
            return res;
    }
    *block = mkv_d->blocks[0];
    memmove(&mkv_d->blocks[0], &mkv_d->blocks[1], (size_t)(mkv_d->num_blocks - 1) * sizeof(mkv_block));
    mkv_d->num_blocks--;
    return 1;
}

static void add_packet(demuxer *demuxer, demux_packet *dp)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    QV_TARRAY_APPEND(mkv_d, mkv_d->packets, mkv_d->num_packets, dp);
}

static const uint8_t sipr_swaps[38][2] = {
    {0, 63},  {1, 22},  {2, 44},  {3, 90},  {5, 81},  {7, 31},  {8, 86},  {9, 58},  {10, 36}, {12, 68},
    {13, 39}, {14, 73}, {15, 53}, {16, 69}, {17, 57}, {19, 88}, {20, 34}, {21, 71}, {24, 46}, {25, 94},
    {26, 54}, {28, 75}, {29, 50}, {32, 70}, {33, 92}, {35, 74}, {38, 85}, {40, 56}, {42, 87}, {43, 65},
    {45, 59}, {48, 79}, {49, 93}, {51, 89}, {55, 95}, {61, 76}, {67, 83}, {77, 80},
};

static bool sipr_reorder(uint8_t *buf, int full, size_t bufsize)
{
    int bs = full * 2 / 96;
    for (int n = 0; n < 38; n++) {
        int o1 = bs * sipr_swaps[n][0], o2 = bs * sipr_swaps[n][1];
        for (int j = 0; j < bs; j++, o1++, o2++) {
            if ((size_t)(o1 >> 1) >= bufsize || (size_t)(o2 >> 1) >= bufsize)
                return false;
            int x = (buf[o1 >> 1] >> (4 * (o1 & 1))) & 0xF;
            int y = (buf[o2 >> 1] >> (4 * (o2 & 1))) & 0xF;
            buf[o1 >> 1] = (uint8_t)((y << (4 * (o1 & 1))) | (buf[o1 >> 1] & (0xF << (4 * (~o1 & 1)))));
            buf[o2 >> 1] = (uint8_t)((x << (4 * (o2 & 1))) | (buf[o2 >> 1] & (0xF << (4 * (~o2 & 1)))));
        }
    }
    return true;
}

// RealAudio rows: true when the packet was taken into the buffer.
static bool handle_realaudio(demuxer *demuxer, mkv_track_info *track, demux_packet *orig)
{
    const char *codec = qv_codec_name_load(&track->stream->codec->codec);
    uint32_t sps = track->sub_packet_size, cfs = track->coded_framesize, w = track->audiopk_size;
    uint32_t h = track->sub_packet_h, x = (uint32_t)track->sub_packet_cnt;
    size_t bufsize = (size_t)h * w;
    uint8_t *buffer = orig->buffer;
    size_t size = orig->len;
    if (!strcmp(codec, "ra_288")) {
        for (uint32_t n = 0; n < h / 2; n++) {
            size_t src = (size_t)n * cfs, dst = (size_t)x * cfs + (size_t)n * 2 * w;
            if (src + cfs > size || dst + cfs > bufsize)
                goto error;
            memcpy(track->audio_buf + dst, buffer + src, cfs);
        }
    } else if (!strcmp(codec, "cook") || !strcmp(codec, "atrac3")) {
        if (w >= sps) {
            for (uint32_t n = 0; n < w / sps; n++) {
                size_t src = (size_t)n * sps;
                size_t dst = (size_t)sps * ((x & 1 ? (h + 1) / 2 : 0) + x / 2) + (size_t)n * sps * h;
                if (src + sps > size || dst + sps > bufsize)
                    goto error;
                memcpy(track->audio_buf + dst, buffer + src, sps);
            }
        }
    } else if (!strcmp(codec, "sipr")) {
        size_t dst = (size_t)x * w;
        if (w > size || dst + w > bufsize)
            goto error;
        memcpy(track->audio_buf + dst, buffer, w);
        if (x == h - 1 && 2 * bufsize >= 96 && !sipr_reorder(track->audio_buf, (int)bufsize, bufsize))
            goto error;
    } else {
        return false;
    }
    track->audio_timestamp[x] = orig->pts == track->ra_pts ? 0 : orig->pts;
    track->ra_pts = orig->pts;
    if (++track->sub_packet_cnt == (int)h) {
        track->sub_packet_cnt = 0;
        int apk = track->stream->codec->lav_codecpar ? track->stream->codec->lav_codecpar->block_align : 0;
        if (apk <= 0)
            apk = (int)w;
        for (size_t n = 0; (n + 1) * (size_t)apk <= bufsize; n++) {
            demux_packet *dp = new_demux_packet_from(demuxer->packet_pool, track->audio_buf + n * apk, apk);
            if (!dp)
                break;
            size_t ts_row = n * (size_t)apk;
            dp->pts = ts_row % w == 0 && ts_row / w < h ? track->audio_timestamp[ts_row / w] : QV_NOPTS_VALUE;
            dp->pos = orig->pos + (int64_t)n;
            dp->keyframe = !n;
            dp->stream = orig->stream;
            add_packet(demuxer, dp);
        }
    }
error:
    free_demux_packet(orig);
    return true;
}

// WavPack blocks in their standalone form; null when the data is not usable.
static demux_packet *rebuild_wavpack(demuxer *demuxer, mkv_track_info *track, demux_packet *dp)
{
    const uint8_t *src = dp->buffer;
    size_t left = dp->len;
    if (left <= 11 || track->private_size < 2)
        return nullptr;
    uint16_t ver = AV_RL16(track->private_data);
    uint32_t samples = AV_RL32(src);
    src += 4;
    left -= 4;
    uint8_t *dst = nullptr;
    size_t dstlen = 0;
    while (left > 7) {
        uint32_t flags = AV_RL32(src), crc = AV_RL32(src + 4);
        src += 8;
        left -= 8;
        uint32_t blocksize;
        if ((flags & 0x1800) == 0x1800) {
            blocksize = (uint32_t)left;
        } else {
            if (left < 4)
                goto fail;
            blocksize = AV_RL32(src);
            src += 4;
            left -= 4;
        }
        if (blocksize > left || blocksize > 0x10000000)
            goto fail;
        uint8_t *nd = (uint8_t *)ta_realloc_size(track->scratch, dst, dstlen + blocksize + 32);
        if (!nd)
            goto fail;
        dst = nd;
        uint8_t *h = dst + dstlen;
        memcpy(h, "wvpk", 4);
        AV_WL32(h + 4, blocksize + 24);
        AV_WL16(h + 8, ver);
        AV_WL16(h + 10, 0);
        AV_WL32(h + 12, 0);
        AV_WL32(h + 16, 0);
        AV_WL32(h + 20, samples);
        AV_WL32(h + 24, flags);
        AV_WL32(h + 28, crc);
        memcpy(h + 32, src, blocksize);
        dstlen += blocksize + 32;
        src += blocksize;
        left -= blocksize;
    }
    if (dst) {
        demux_packet *np = new_demux_packet_from(demuxer->packet_pool, dst, dstlen);
        if (np) {
            demux_packet_copy_attribs(np, dp);
            return np;
        }
    }
fail:
    return nullptr;
}

static bool ensure_parser(mkv_track_info *track)
{
    if (track->av_parser)
        return true;
    enum AVCodecID id = qv_codec_to_av_codec_id(qv_codec_name_load(&track->stream->codec->codec));
    const AVCodec *codec = avcodec_find_decoder(id);
    if (!codec)
        return false;
    track->av_parser_codec = avcodec_alloc_context3(codec);
    track->av_parser = av_parser_init(id);
    if (!track->av_parser || !track->av_parser_codec) {
        av_parser_close(track->av_parser);
        track->av_parser = nullptr;
        avcodec_free_context(&track->av_parser_codec);
        return false;
    }
    return true;
}

static void parse_and_add(demuxer *demuxer, mkv_track_info *track, demux_packet *dp)
{
    double tb = (double)track->parse_timebase;
    const uint8_t *data = dp->buffer;
    int len = (int)dp->len;
    int64_t pts = dp->pts == QV_NOPTS_VALUE ? AV_NOPTS_VALUE : mkv_to_i64(dp->pts * tb);
    int64_t dts = dp->dts == QV_NOPTS_VALUE ? AV_NOPTS_VALUE : mkv_to_i64(dp->dts * tb);
    bool first = true;
    while (len > 0) {
        uint8_t *out = nullptr;
        int out_size = 0;
        int consumed = av_parser_parse2(track->av_parser, track->av_parser_codec, &out, &out_size, data, len, pts,
                                        dts, 0);
        if (consumed < 0 || consumed > len)
            break;
        data += consumed;
        len -= consumed;
        dp->pos += consumed;
        pts = dts = AV_NOPTS_VALUE;
        if (out_size > 0) {
            demux_packet *np = new_demux_packet_from(demuxer->packet_pool, out, out_size);
            if (!np)
                break;
            demux_packet_copy_attribs(np, dp);
            if (first && dp->avpacket)
                av_packet_copy_props(np->avpacket, dp->avpacket);
            first = false;
            if (tb) {
                int64_t ppts = track->av_parser->pts, pdts = track->av_parser->dts;
                np->pts = ppts == AV_NOPTS_VALUE ? QV_NOPTS_VALUE : ppts / tb;
                np->dts = pdts == AV_NOPTS_VALUE ? QV_NOPTS_VALUE : pdts / tb;
            }
            add_packet(demuxer, np);
        } else if (!consumed) {
            break;
        }
    }
    if (len > 0 && len < (int)dp->len) {
        // The bytes the parser left go on as the shortened packet.
        demux_packet *rest = new_demux_packet_from(demuxer->packet_pool, data, (size_t)len);
        if (rest) {
            demux_packet_copy_attribs(rest, dp);
            add_packet(demuxer, rest);
        }
        free_demux_packet(dp);
    } else if (len > 0) {
        add_packet(demuxer, dp);
    } else {
        free_demux_packet(dp);
    }
}

static void mkv_parse_and_add_packet(demuxer *demuxer, mkv_track_info *track, demux_packet *dp)
{
    sh_stream *stream = track->stream;
    // The decoder renames the codec from its own thread (atomically).
    const char *codec = qv_codec_name_load(&stream->codec->codec);
    if (!codec)
        codec = "";
    dp->stream = stream->index;
    if (track->audio_buf && stream->type == SH_AUDIO && handle_realaudio(demuxer, track, dp))
        return;
    if (!strcmp(codec, "wavpack")) {
        demux_packet *np = rebuild_wavpack(demuxer, track, dp);
        if (np) {
            free_demux_packet(dp);
            dp = np;
        }
    }
    if (!strcmp(codec, "prores")) {
        demux_packet *np = new_demux_packet(demuxer->packet_pool, dp->len + 8);
        if (np) {
            AV_WB32(np->buffer, (uint32_t)(dp->len + 8));
            memcpy(np->buffer + 4, "icpf", 4);
            memcpy(np->buffer + 8, dp->buffer, dp->len);
            demux_packet_copy_attribs(np, dp);
            free_demux_packet(dp);
            dp = np;
        }
    }
    if (track->parse && ensure_parser(track) && dp->len) {
        parse_and_add(demuxer, track, dp);
        return;
    }
    add_packet(demuxer, dp);
}

// Whether the block survives the seek filters.
static bool keep_block(mkv_demuxer_state *mkv_d, mkv_block *block, qv_log *log)
{
    mkv_track_info *track = block->track;
    int64_t s = mkv_d->skip_to_timecode;
    switch (track->stream->type) {
    case SH_VIDEO:
        return block->timecode >= s && (!mkv_d->v_skip_to_keyframe || block->keyframe);
    case SH_AUDIO:
        return block->timecode >= s && (!mkv_d->a_skip_to_keyframe || block->keyframe);
    case SH_SUB:
        if (block->timecode >= s)
            return true;
        if (!mkv_d->subtitle_preroll)
            return false;
        if (block->duration && mkv_sat_add(block->timecode, (int64_t)QV_MIN(block->duration, (uint64_t)INT64_MAX)) <= s)
            return false;
        mkv_d->subtitle_preroll--;
        if (block->num_laces > 1) {
            QV_WARN(log, "Subtitles use Matroska lacing. This is abnormal and not supported.\n");
            return false;
        }
        return true;
    default:
        return block->timecode >= s;
    }
}

static void handle_block(demuxer *demuxer, mkv_block *block)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    mkv_track_info *track = block->track;
    sh_stream *stream = track->stream;
    if (!stream || !demux_stream_is_selected(stream))
        return;
    double current_pts = block->timecode / 1e9 - track->codec_delay;
    if (track->require_keyframes && !block->keyframe) {
        block->keyframe = true;
        if (!mkv_d->keyframe_warning) {
            QV_WARN(demuxer->log,
                    "This is a broken file! Packets with incorrect keyframe flag found. Enabling workaround.\n");
            mkv_d->keyframe_warning = true;
        }
    }
    if (!keep_block(mkv_d, block, demuxer->log))
        return;
    int64_t filepos = block->filepos;
    for (int i = 0; i < block->num_laces; i++) {
        AVBufferRef *lace = block->laces[i];
        bstr data = {lace->data, (size_t)lace->size};
        bstr dec = demux_mkv_decode(demuxer->log, track, data, 1, mkv_d->decode_limit);
        if (!dec.len)
            break;
        demux_packet *dp = dec.start == data.start ? new_demux_packet_from_buf(demuxer->packet_pool, lace)
                                                   : new_demux_packet_from(demuxer->packet_pool, dec.start, dec.len);
        if (!dp)
            break;
        dp->pos = filepos;
        filepos += (int64_t)data.len;
        if (i == 0 || track->default_duration) {
            dp->pts = current_pts + i * track->default_duration;
            dp->keyframe = block->keyframe;
        }
        if (track->avi_timestamps) {
            double t = dp->pts;
            dp->pts = dp->dts;
            dp->dts = t;
        }
        if (i == 0 && block->duration_known)
            dp->duration = block->duration / 1e9;
        if (stream->type == SH_AUDIO) {
            int end = mkv_to_int(block->discardpadding / 1e9 * stream->codec->samplerate);
            if (end)
                demux_packet_set_padding(dp, 0, end);
        }
        for (int n = 0; block->additions && n < block->additions->n_block_more; n++) {
            ebml_block_more *m = &block->additions->block_more[n];
            uint64_t id = m->n_block_add_id ? m->block_add_id : 1;
            demux_packet_add_blockadditional(dp, id, m->block_additional.start, m->block_additional.len);
        }
        mkv_parse_and_add_packet(demuxer, track, dp);
        ta_free_children(track->scratch);
    }
    if (stream->type == SH_AUDIO) {
        mkv_d->a_skip_to_keyframe = false;
    } else if (stream->type == SH_VIDEO) {
        mkv_d->v_skip_to_keyframe = false;
        mkv_d->skip_to_timecode = INT64_MIN;
        mkv_d->subtitle_preroll = 0;
    }
}

bool demux_mkv_read_packet(demuxer *demuxer, demux_packet **pkt)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    while (!mkv_d->num_packets) {
        mkv_block block;
        int res = read_next_block(demuxer, &block);
        if (res < 0)
            return false;
        if (res > 0) {
            handle_block(demuxer, &block);
            free_block(&block);
        }
    }
    *pkt = mkv_d->packets[0];
    memmove(&mkv_d->packets[0], &mkv_d->packets[1], (size_t)(mkv_d->num_packets - 1) * sizeof(mkv_d->packets[0]));
    mkv_d->num_packets--;
    return true;
}

void mkv_seek_reset(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    for (int n = 0; n < mkv_d->num_tracks; n++) {
        mkv_track_info *track = mkv_d->tracks[n];
        if (track->av_parser)
            av_parser_close(track->av_parser);
        track->av_parser = nullptr;
        avcodec_free_context(&track->av_parser_codec);
    }
    for (int n = 0; n < mkv_d->num_blocks; n++)
        free_block(&mkv_d->blocks[n]);
    mkv_d->num_blocks = 0;
    for (int n = 0; n < mkv_d->num_packets; n++)
        free_demux_packet(mkv_d->packets[n]);
    mkv_d->num_packets = 0;
    mkv_d->skip_to_timecode = INT64_MIN;
}
