// Codec names for a stream from container-level identifiers: RIFF and
// QuickTime four-character tags (with WAVEFORMATEXTENSIBLE headers), PCM
// sample descriptions and image MIME types.
#pragma once

#include <stdbool.h>

struct qv_codec_params;

// Names the codec from codec_tag and the media type; for audio also reads
// an extensible WAVE header out of the extradata (bits, channel mask and
// sub-format) and moves the extradata window past it.
void qv_set_codec_from_tag(struct qv_codec_params *c);
// "pcm_" + f/s/u + bits + le/be (no byte order for 8 bits).
void qv_set_pcm_codec(struct qv_codec_params *c, bool sign, bool is_float, int bits, bool is_be);
// The video codec of an image MIME type (any case); null when none.
const char *qv_map_mimetype_to_video_codec(const char *mimetype);
