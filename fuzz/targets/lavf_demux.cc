// The libavformat demuxer over outside data: the bytes are probed as a file
// of any format libavformat knows, opened, read to the end, and sought once
// back to the start and read again.
#include <stdint.h>

#include "demux/demux_lavf.h"
#include "fuzz_demux.h"

static void seek_and_read(demuxer *d)
{
    demux_seek(d, 0, 0);
    fuzz_read_all_packets(d);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_run_demuxer(&demuxer_desc_lavf, data, size, seek_and_read);
    return 0;
}
