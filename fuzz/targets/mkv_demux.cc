// The Matroska demuxer over outside data: the bytes are opened as a Matroska
// file, read to the end, sought by time and by file fraction, and read again.
#include <stdint.h>

#include "demux/demux_mkv.h"
#include "fuzz_demux.h"

static void seek_and_read(demuxer *d)
{
    demux_seek(d, 0.2, 0);
    fuzz_read_all_packets(d);
    demux_seek(d, 0.5, DEMUX_SEEK_FRACTION);
    fuzz_read_all_packets(d);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_run_demuxer(&demuxer_desc_matroska, data, size, seek_and_read);
    return 0;
}
