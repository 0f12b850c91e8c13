// The on-disk packet cache file "qov-cache-XXXXXX.dat": records written back
// to back, each a 12-byte header (payload length, packet flags, side data
// count; native 32-bit integers), the payload and the side data entries.
#include "demux/cache.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "misc/io_utils.h"
#include "misc/path_utils.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/path.h"
#include "options/tables/rows.h"
#include "ta/ta.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT demux_cache_opts

OPT_CHOICES(unlink_choices, {"immediate", DEMUX_CACHE_UNLINK_IMMEDIATE}, {"whendone", DEMUX_CACHE_UNLINK_WHENDONE},
            {"no", DEMUX_CACHE_UNLINK_NO});

static const struct m_option demux_cache_rows[] = {
    {OPT("demuxer-cache-dir", string, OPTF_FILE, cache_dir)},
    {OPT("demuxer-cache-unlink-files", choice, 0, unlink_files), .priv = unlink_choices},
    {},
};

static const struct demux_cache_opts demux_cache_defaults = {
    .unlink_files = DEMUX_CACHE_UNLINK_IMMEDIATE,
};

const struct m_sub_options demux_cache_conf = {
    .opts = demux_cache_rows,
    .size = sizeof(struct demux_cache_opts),
    .defaults = &demux_cache_defaults,
    .change_flags = UPDATE_DEMUXER,
};

struct demux_cache {
    struct qv_log *log;
    struct demux_packet_pool *pool;
    struct demux_cache_opts *opts;
    char *path;
    bool unlink_at_close;
    int fd;
    int64_t file_pos;
    int64_t file_size;
};

// Record header: payload length, AVPacket flags, number of side data entries.
struct record_header {
    int32_t len;
    int32_t flags;
    int32_t num_sd;
};
static_assert(sizeof(record_header) == 12, "record header is 12 bytes");

// Side data entries beyond this many are written with a second call.
static const int MAX_IOV = 64;

static void cache_destroy(void *p)
{
    demux_cache *cache = (demux_cache *)p;
    if (cache->fd >= 0)
        close(cache->fd);
    if (cache->unlink_at_close && cache->opts->unlink_files != DEMUX_CACHE_UNLINK_NO) {
        if (unlink(cache->path))
            QV_ERR(cache->log, "Failed to delete cache temporary file.\n");
    }
}

// The cache file may live in a directory of the user's own, or in a shared
// sticky one (the system's temporary directory), where no other user can
// remove or rename the file; the file itself is created exclusively, mode
// 0600, and no symbolic link is followed. Another user's directory without
// the sticky bit could expose or replace the cached payloads.
static bool directory_is_safe(demux_cache *cache, const char *dir)
{
    struct stat st;
    if (stat(dir, &st) || !S_ISDIR(st.st_mode)) {
        QV_ERR(cache->log, "Cache directory '%s' does not exist.\n", dir);
        return false;
    }
    if (st.st_uid != geteuid() && !(st.st_mode & S_ISVTX)) {
        QV_ERR(cache->log, "Cache directory '%s' is not owned by the user.\n", dir);
        return false;
    }
    return true;
}

struct demux_cache *demux_cache_create(struct qov_global *global, struct qv_log *log)
{
    demux_cache *cache = ta_xnew(nullptr, demux_cache);
    ta_set_destructor(cache, cache_destroy);
    cache->opts = (demux_cache_opts *)qv_get_config_group(cache, global, &demux_cache_conf);
    cache->log = log;
    cache->pool = demux_packet_pool_get(global);
    cache->fd = -1;

    char *cache_dir = cache->opts->cache_dir;
    if (cache_dir && cache_dir[0]) {
        cache_dir = qv_get_user_path(cache, global, cache_dir);
    } else {
        cache_dir = qv_find_user_file(cache, global, "cache", "");
    }
    if (!cache_dir || !cache_dir[0])
        goto fail;

    qv_mkdirp(cache_dir);
    if (!directory_is_safe(cache, cache_dir))
        goto fail_create;
    cache->path = qv_path_join(cache, cache_dir, "qov-cache-XXXXXX.dat");
    // Created exclusively with mode 0600: only the user reads the payloads.
    cache->fd = qv_mkostemps(cache->path, 4, O_CLOEXEC | O_NOFOLLOW);
    if (cache->fd < 0)
        goto fail_create;
    cache->unlink_at_close = true;
    if (cache->opts->unlink_files == DEMUX_CACHE_UNLINK_IMMEDIATE) {
        if (unlink(cache->path)) {
            QV_ERR(cache->log, "Failed to unlink cache temporary file after creation.\n");
        } else {
            cache->unlink_at_close = false;
        }
    }
    return cache;

fail_create:
    QV_ERR(cache->log, "Failed to create cache temporary file.\n");
fail:
    ta_free(cache);
    return nullptr;
}

uint64_t demux_cache_get_size(struct demux_cache *cache)
{
    return cache->file_size;
}

const char *demux_cache_get_path(struct demux_cache *cache)
{
    return cache->path;
}

static bool do_seek(demux_cache *cache, uint64_t pos)
{
    if (cache->file_pos == (int64_t)pos)
        return true;
    off_t res = lseek(cache->fd, (off_t)pos, SEEK_SET);
    if (res == (off_t)-1) {
        QV_ERR(cache->log, "Failed to seek in cache file.\n");
        cache->file_pos = -1;
        return false;
    }
    cache->file_pos = res;
    return true;
}

// Writes the buffers in full with one call, as long as the system takes them.
static bool write_iov(demux_cache *cache, struct iovec *iov, int num)
{
    size_t want = 0;
    for (int n = 0; n < num; n++)
        want += iov[n].iov_len;
    ssize_t done = writev(cache->fd, iov, num);
    if (done < 0) {
        QV_ERR(cache->log, "Failed to write to cache file: %s\n", strerror(errno));
        return false;
    }
    cache->file_pos += done;
    cache->file_size = QV_MAX(cache->file_size, cache->file_pos);
    if ((size_t)done != want) {
        QV_ERR(cache->log, "Could not write all data.\n");
        return false;
    }
    return true;
}

static bool write_record(demux_cache *cache, AVPacket *av, const record_header *hdr)
{
    struct iovec iov[2 + 2 * MAX_IOV];
    int32_t sd_hdr[MAX_IOV][2];
    int num = 0;
    iov[num++] = {(void *)hdr, sizeof(*hdr)};
    if (av->size)
        iov[num++] = {av->data, (size_t)av->size};
    for (int n = 0; n < av->side_data_elems; n++) {
        AVPacketSideData *sd = &av->side_data[n];
        int slot = n % MAX_IOV;
        if (n && !slot) {
            if (!write_iov(cache, iov, num))
                return false;
            num = 0;
        }
        sd_hdr[slot][0] = (int32_t)sd->type;
        sd_hdr[slot][1] = (int32_t)sd->size;
        iov[num++] = {sd_hdr[slot], sizeof(sd_hdr[slot])};
        if (sd->size)
            iov[num++] = {sd->data, (size_t)sd->size};
    }
    return write_iov(cache, iov, num);
}

int64_t demux_cache_write(struct demux_cache *cache, struct demux_packet *dp)
{
    AVPacket *av = dp->avpacket;
    qv_assert(av);
    qv_assert(!dp->is_cached);
    qv_assert(!dp->is_wrapped_avframe);
    qv_assert(dp->len <= INT32_MAX && av->flags >= 0 && av->side_data_elems >= 0);
    for (int n = 0; n < av->side_data_elems; n++)
        qv_assert(av->side_data[n].size <= INT32_MAX && (int)av->side_data[n].type >= 0);

    if (av->flags & AV_PKT_FLAG_TRUSTED) {
        QV_ERR(cache->log, "Cannot serialize this packet to cache file.\n");
        return -1;
    }
    int64_t start = cache->file_size;
    if (!do_seek(cache, start))
        return -1;
    record_header hdr = {(int32_t)dp->len, av->flags, av->side_data_elems};
    // The payload is the packet's own bytes, which may be a part of the
    // AVPacket's when the packet was shortened.
    AVPacket view = *av;
    view.data = dp->buffer;
    view.size = (int)dp->len;
    if (write_record(cache, &view, &hdr))
        return start;

    // Roll back: the next record overwrites the partial one.
    if (cache->file_pos != start)
        do_seek(cache, start);
    cache->file_size = start;
    return -1;
}

static bool read_exact(demux_cache *cache, void *data, size_t size)
{
    ssize_t done = read(cache->fd, data, size);
    if (done < 0) {
        QV_ERR(cache->log, "Failed to read cache file: %s\n", strerror(errno));
        return false;
    }
    cache->file_pos += done;
    if ((size_t)done != size) {
        QV_ERR(cache->log, "Could not read all data.\n");
        return false;
    }
    return true;
}

static bool read_side_data(demux_cache *cache, AVPacket *av, int num_sd)
{
    for (int n = 0; n < num_sd; n++) {
        int32_t sd_hdr[2];
        if (!read_exact(cache, sd_hdr, sizeof(sd_hdr)))
            return false;
        if (sd_hdr[1] < 0)
            return false;
        uint8_t *sd = av_packet_new_side_data(av, (enum AVPacketSideDataType)sd_hdr[0], (size_t)sd_hdr[1]);
        if (!sd)
            return false;
        if (!read_exact(cache, sd, (size_t)sd_hdr[1]))
            return false;
    }
    return true;
}

struct demux_packet *demux_cache_read(struct demux_cache *cache, uint64_t pos)
{
    if (!do_seek(cache, pos))
        return nullptr;
    record_header hdr;
    if (!read_exact(cache, &hdr, sizeof(hdr)))
        return nullptr;
    if (hdr.len < 0 || hdr.num_sd < 0)
        return nullptr;
    demux_packet *dp = new_demux_packet(cache->pool, (size_t)hdr.len);
    if (!dp)
        return nullptr;
    if (!read_exact(cache, dp->buffer, dp->len))
        goto fail;
    dp->avpacket->flags = hdr.flags;
    if (!read_side_data(cache, dp->avpacket, hdr.num_sd))
        goto fail;
    return dp;

fail:
    free_demux_packet(dp);
    return nullptr;
}
