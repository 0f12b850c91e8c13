// The on-disk packet cache: queued packet payloads appended to one
// temporary file, read back into fresh packets when a reader takes them.
// A record holds the payload, the libavcodec packet flags and the side
// data; timestamps and other attributes stay in the packet in memory.
#pragma once

#include <stdbool.h>
#include <stdint.h>

struct demux_packet;
struct qov_global;
struct qv_log;

// When the cache file's directory entry is removed.
enum {
    DEMUX_CACHE_UNLINK_NO = 0,
    DEMUX_CACHE_UNLINK_WHENDONE = 1,
    DEMUX_CACHE_UNLINK_IMMEDIATE = 2,
};

struct demux_cache_opts {
    char *cache_dir;
    int unlink_files;
};

extern const struct m_sub_options demux_cache_conf;

struct demux_cache;

// A new cache (an allocation without parent; ta_free closes it), or null.
struct demux_cache *demux_cache_create(struct qov_global *global, struct qv_log *log);
// Appends the packet's record; its start offset, or -1 (nothing kept).
int64_t demux_cache_write(struct demux_cache *cache, struct demux_packet *pkt);
// A new packet with the payload, flags and side data of the record at pos.
struct demux_packet *demux_cache_read(struct demux_cache *cache, uint64_t pos);
// Bytes the file holds.
uint64_t demux_cache_get_size(struct demux_cache *cache);
// Full name of the file (valid while the cache lives).
const char *demux_cache_get_path(struct demux_cache *cache);
