// Reading an HDR10+ (SMPTE ST 2094-40) message from its ITU-T T.35 payload,
// for libavutil releases that lack av_dynamic_hdr_plus_from_t35 (FFmpeg
// before 6.0). Newer releases use libavutil's own function.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
#include <libavutil/hdr_dynamic_metadata.h>
#include <libavutil/version.h>
}

// data starts at application_version (after the T.35 country, provider,
// provider-oriented and application codes). 0 on success, a negative
// AVERROR when the message is truncated or out of range.
int qv_hdr_plus_parse_t35(AVDynamicHDRPlus *s, const uint8_t *data, size_t size);

static inline int qv_dynamic_hdr_plus_from_t35(AVDynamicHDRPlus *s, const uint8_t *data, size_t size)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 43, 100)
    return av_dynamic_hdr_plus_from_t35(s, data, size);
#else
    return qv_hdr_plus_parse_t35(s, data, size);
#endif
}
