#include "fuzz_demux.h"

#include "common/global.h"
#include "common/stats.h"
#include "demux/packet_pool.h"
#include "fuzz_engine.h"
#include "options/m_config_frontend.h"
#include "stream/stream.h"
#include "ta/ta.h"

// Kept for the whole run, so the leak checker sees it reachable.
static m_config *player_config;

struct qov_global *fuzz_demux_global(void)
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

int fuzz_read_all_packets(demuxer *d)
{
    int count = 0;
    while (demux_packet *dp = demux_read_any_packet(d)) {
        free_demux_packet(dp);
        if (++count > 20000)
            break;
    }
    return count;
}

void fuzz_run_demuxer(const demuxer_desc *desc, const uint8_t *data, size_t size, void (*after_open)(demuxer *d))
{
    qov_global *global = fuzz_demux_global();
    stream *s = stream_memory_open(global, (void *)data, (int)size);
    demux_open_params params = {};
    params.external_stream = s;
    if (demuxer *d = demux_open_desc(desc, s, &params, nullptr, global)) {
        for (int n = 0; n < demux_get_num_stream(d); n++)
            demuxer_select_track(d, demux_get_stream(d, n), -0x1p63, true);
        fuzz_read_all_packets(d);
        after_open(d);
        demux_free(d);
    }
    free_stream(s);
}
