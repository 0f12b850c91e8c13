// The front end's use of the on-disk packet cache: created when the option
// asks for it, queued payloads moved to the file, and read back into the
// copies the readers get.
#include <stdint.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include "common/msg.h"
#include "demux/cache.h"
#include "demux/demux_internal.h"

void demux_disk_cache_update(demux_shared *in)
{
    if (!in->seekable_cache || !in->d_thread->opts->disk_cache || in->cache)
        return;
    in->cache = demux_cache_create(in->global, in->log);
    if (!in->cache)
        QV_ERR(in->log, "Failed to create file cache.\n");
}

void demux_disk_cache_store(demux_shared *in, demux_packet *dp)
{
    if (!in->cache || !in->d_thread->opts->disk_cache || dp->is_wrapped_avframe || !dp->avpacket)
        return;
    int64_t pos = demux_cache_write(in->cache, dp);
    if (pos < 0)
        return; // the payload stays in memory
    demux_packet_unref_contents(dp);
    av_packet_free(&dp->avpacket);
    dp->is_cached = true;
    dp->buffer = (unsigned char *)(uintptr_t)pos;
}

struct demux_packet *demux_disk_cache_fetch(demux_shared *in, demux_packet *dp)
{
    demux_packet *pkt = in->cache ? demux_cache_read(in->cache, (uint64_t)(uintptr_t)dp->buffer) : nullptr;
    if (!pkt) {
        QV_ERR(in->d_thread->log, "Failed to retrieve packet from cache.\n");
        return nullptr;
    }
    demux_packet_copy_attribs(pkt, dp);
    return pkt;
}
