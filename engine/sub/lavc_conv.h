// Conversion of text subtitle formats to ASS events through libavcodec's
// subtitle decoders in their ASS output mode.
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"

struct demux_packet;
struct lavc_conv;
struct sd_instance;

struct lavc_conv *lavc_conv_create(struct sd_instance *sd);
// The ASS header the decoder made (may be empty).
char *lavc_conv_get_extradata(struct lavc_conv *conv);
// Null-terminated ASS event texts, valid until the next call; pts and
// duration (seconds) are written only when a subtitle was produced.
char **lavc_conv_decode(struct lavc_conv *conv, struct demux_packet *packet, double *pts, double *duration);
bool lavc_conv_is_styled(struct lavc_conv *conv);
void lavc_conv_reset(struct lavc_conv *conv);
void lavc_conv_uninit(struct lavc_conv *conv);

// Duration reported for a subtitle without end.
#define LAVC_CONV_UNKNOWN_DURATION 4294967295.0

// Splits a WebVTT-in-WebM payload (identifier line, settings line, text)
// into its parts; false when malformed.
bool lavc_conv_split_webvtt_cue(bstr data, bstr *identifier, bstr *settings, bstr *text);
