// Lists of decoders (or encoders) from which the decoder wrapper picks:
// every libavcodec decoder of a media type, and the selection for one codec
// name by a preference string.
#pragma once

struct qv_log;

struct qv_decoder_entry {
    const char *codec;   // codec name
    const char *decoder; // decoder (or encoder) name
    const char *desc;
};

struct qv_decoder_list {
    struct qv_decoder_entry *entries;
    int num_entries;
};

void qv_add_decoder(struct qv_decoder_list *list, const char *codec, const char *decoder, const char *desc);
// Every libavcodec decoder of the media type (an AVMediaType); every encoder.
void qv_add_lavc_decoders(struct qv_decoder_list *list, int media_type);
void qv_add_lavc_encoders(struct qv_decoder_list *list);
// The entries of all for the codec: first those the comma-separated
// preference names (in its order), then all of them in all's order. An item
// "-" ends the selection at once.
struct qv_decoder_list *qv_select_decoders(struct qv_log *log, struct qv_decoder_list *all, const char *codec,
                                           const char *pref);
void qv_append_decoders(struct qv_decoder_list *list, struct qv_decoder_list *a);
void qv_print_decoders(struct qv_log *log, int msgl, const char *header, struct qv_decoder_list *list);
