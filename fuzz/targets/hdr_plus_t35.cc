// HDR10+ messages from Matroska block additions: the bytes after the ITU-T
// T.35 header, read into a dynamic HDR metadata record.
#include <stdlib.h>

#include "common/compat/hdr_plus_t35.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t rec_size = 0;
    AVDynamicHDRPlus *hdr = av_dynamic_hdr_plus_alloc(&rec_size);
    if (!hdr)
        return 0;
    int r = qv_hdr_plus_parse_t35(hdr, data, size);
    if (r >= 0 && (hdr->num_windows < 1 || hdr->num_windows > 3))
        abort();
    av_free(hdr);
    return 0;
}
