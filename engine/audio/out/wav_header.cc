// The extensible WAVE header: RIFF and format chunks with the channel mask
// and the sub-format GUID, then the data chunk's head.
#include "audio/out/wav_header.h"

#include <string.h>

#include "audio/format.h"
#include "audio/out/ao.h"

namespace {

void put16(uint8_t *d, uint32_t v)
{
    d[0] = v;
    d[1] = v >> 8;
}

void put32(uint8_t *d, uint32_t v)
{
    put16(d, v);
    put16(d + 2, v >> 16);
}

} // namespace

void wav_header_fill(uint8_t out[WAV_HEADER_SIZE], struct ao *ao, uint64_t data_length)
{
    static const uint8_t guid_tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    int bytes = af_fmt_to_bytes(ao->format);
    int64_t bps = ao->bytes_per_second;
    bps = bps < 0 ? 0 : bps > 0xFFFFFFFF ? 0xFFFFFFFF : bps;
    memcpy(out, "RIFF", 4);
    put32(out + 4, (uint32_t)(data_length + 60));
    memcpy(out + 8, "WAVE", 4);
    memcpy(out + 12, "fmt ", 4);
    put32(out + 16, 40);
    put16(out + 20, 0xFFFE);
    put16(out + 22, ao->channels.num);
    put32(out + 24, ao->samplerate);
    put32(out + 28, (uint32_t)bps);
    put16(out + 32, bytes * ao->channels.num);
    put16(out + 34, bytes * 8);
    put16(out + 36, 22);
    put16(out + 38, bytes * 8);
    put32(out + 40, (uint32_t)qv_chmap_to_lavc(&ao->channels));
    put32(out + 44, ao->format == AF_FORMAT_FLOAT ? 3 : 1);
    memcpy(out + 48, guid_tail, sizeof(guid_tail));
    memcpy(out + 60, "data", 4);
    put32(out + 64, (uint32_t)data_length);
}
