// The libavformat demuxer over outside data: the bytes are probed as a file
// of any format libavformat knows, opened, read to the end, and sought once
// back to the start and read again.
#include <stdint.h>

extern "C" {
#include <libavutil/mem.h>
}

#include "demux/demux_lavf.h"
#include "fuzz_demux.h"

static void seek_and_read(demuxer *d)
{
    demux_seek(d, 0, 0);
    fuzz_read_all_packets(d);
}

// An input of a few KiB that declares a chunk of a gigabyte makes
// libavformat allocate and zero all of it before it finds the data missing,
// which costs the sanitized build half a second. No real allocation for such
// an input comes near 64 MiB: above that, libavformat's own allocation limit
// makes it take the failed-allocation path it already has.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    av_max_alloc(64 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_run_demuxer(&demuxer_desc_lavf, data, size, seek_and_read);
    return 0;
}
