// Stand-in: the decoder wrapper's side of the decoder interface, kept here
// until the decoder wrapper exists in filters/. It holds what a decoder
// presents to the wrapper (the decoder record and the driver record) and
// the send/receive step that libavcodec decoder filters share; the decoder
// lists come from common/codecs.h.
// When the wrapper lands, its versions replace this file.
#pragma once

#include <stdbool.h>

#include "common/codecs.h"
#include "filters/filter.h"

struct demux_packet;
struct qv_codec_params;

// What a decoder hands to the wrapper: its filter (pin 0 takes packet and
// end-of-stream frames, pin 1 gives decoded frames) and an optional control
// function (request, argument) -> 1 done, 0 false, -1 unhandled, -2 error.
struct qv_decoder {
    struct qv_filter *f;
    int (*control)(struct qv_filter *f, int request, void *arg);
};

// A decoder driver: creation by decoder name, and the decoders it offers
// (null when it lists none).
struct qv_decoder_fns {
    struct qv_decoder *(*create)(struct qv_filter *parent, struct qv_codec_params *codec,
                                 const char *decoder);
    void (*add_decoders)(struct qv_decoder_list *list);
};

// Bookkeeping of lavc_process, cleared by the decoder's reset.
struct lavc_process_state {
    bool eof_sent;
    bool fed_any;
};

// One step of a libavcodec decoder filter: receives a frame first; when the
// decoder wants input, reads a packet or the end of stream from pin 0 and
// sends it; passes frames and the end of stream on to pin 1. `send` takes a
// packet (null: drain) and returns a libav error code; `receive` fills
// `out` (maybe with nothing) and returns one.
void lavc_process(struct qv_filter *f, struct lavc_process_state *state,
                  int (*send)(struct qv_filter *f, struct demux_packet *pkt),
                  int (*receive)(struct qv_filter *f, struct qv_frame *out));
