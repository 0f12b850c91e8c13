// The Matroska demuxer over outside data: the bytes are opened as a Matroska
// file, read to the end, sought by time and by file fraction, and read again.
#include <stdint.h>

#include "common/global.h"
#include "common/stats.h"
#include "demux/demux.h"
#include "demux/demux_mkv.h"
#include "demux/packet_pool.h"
#include "fuzz_engine.h"
#include "options/m_config_frontend.h"
#include "stream/stream.h"
#include "ta/ta.h"

static int read_all(demuxer *d)
{
    int count = 0;
    while (demux_packet *dp = demux_read_any_packet(d)) {
        free_demux_packet(dp);
        if (++count > 20000)
            break;
    }
    return count;
}

// A player context with the real option tables, which demuxers read.
static m_config *player_config;

static qov_global *demux_global()
{
    static qov_global *global = [] {
        qov_global *g = ta_xnew(nullptr, qov_global);
        *g = *fuzz_global();
        player_config = fuzz_new_player_config(nullptr);
        g->config = player_config->shadow;
        stats_global_init(g);
        demux_packet_pool_init(g);
        return g;
    }();
    return global;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qov_global *global = demux_global();
    stream *s = stream_memory_open(global, (void *)data, (int)size);
    demux_open_params params = {};
    params.external_stream = s;
    demuxer *d = demux_open_desc(&demuxer_desc_matroska, s, &params, nullptr, global);
    if (d) {
        for (int n = 0; n < demux_get_num_stream(d); n++)
            demuxer_select_track(d, demux_get_stream(d, n), -0x1p63, true);
        read_all(d);
        demux_seek(d, 0.2, 0);
        read_all(d);
        demux_seek(d, 0.5, DEMUX_SEEK_FRACTION);
        read_all(d);
        demux_free(d);
    }
    free_stream(s);
    return 0;
}
