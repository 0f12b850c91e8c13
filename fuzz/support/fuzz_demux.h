// What the demuxer targets share: a context whose configuration has the
// player's real option tables (demuxers read them) and a packet pool, and a
// bounded read of every packet.
#pragma once

#include "demux/demux.h"

struct qov_global *fuzz_demux_global(void);

// Reads and frees packets until the end, at most 20000; answers how many.
int fuzz_read_all_packets(struct demuxer *d);

// Opens the bytes with the demuxer, selects every stream, reads to the end,
// calls `after_open` (seeks and further reads) and frees everything.
void fuzz_run_demuxer(const struct demuxer_desc *desc, const uint8_t *data, size_t size,
                      void (*after_open)(struct demuxer *d));
