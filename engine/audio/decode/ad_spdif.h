// The S/PDIF pass-through decoder "ad_spdif": compressed packets wrapped
// into IEC 61937 bursts by libavformat's "spdif" muxer and emitted as audio
// frames of an S/PDIF sample format, for outputs that forward them to a
// receiver.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "audio/chmap.h"
#include "filters/f_decoder_wrapper.h"
#include "common/codecs.h"

extern const struct qv_decoder_driver ad_spdif;

// The pass-through decoders allowed for a codec by a preference list
// ("ac3,dts-hd,..."): one entry "spdif_<codec>" (or "spdif_dts_hd"), or
// none. A new list without parent.
struct qv_decoder_list *select_spdif_codec(const char *codec, const char *pref);

// How the bursts of a stream are carried: output layout, rate and format,
// and the muxer's "dtshd_rate" (0: not set).
struct ad_spdif_config {
    int channels;
    int rate;
    int format;
    int dtshd_rate;
};
// The configuration for a codec (libavcodec id), the stream's profile and
// rate as probed, and whether DTS-HD was allowed; false for a codec that
// cannot pass through.
bool ad_spdif_output_config(int codec_id, int profile, int samplerate, bool dts_hd, struct ad_spdif_config *out);

// What the muxer wrote for the current packet. A write that does not fit
// sets `overflow`: the burst is then incomplete and must not be used.
#define AD_SPDIF_BURST_SIZE 65536
struct qv_log;
struct ad_spdif_burst {
    struct qv_log *log;
    int len;
    bool overflow;
    uint8_t buf[AD_SPDIF_BURST_SIZE];
};
// The write callback of the muxer's byte stream (opaque: the burst).
int ad_spdif_write_packet(void *opaque, uint8_t *data, int size);
