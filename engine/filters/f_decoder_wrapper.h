// The decoder wrapper: turns one demuxed audio or video stream into a filter
// whose output pin "out" gives decoded frames with usable timestamps and
// image parameters. It owns a "demux_in" filter reading the stream's
// packets, the inner "decode" filter (decoder selection, segment switches,
// timestamp repair, cover art) and, when the stream's decoder queue is
// enabled, a decoder thread running the decode filter in a graph of its own.
#pragma once

#include <stdbool.h>

#include "filters/filter.h"

struct sh_stream;
struct qv_codec_params;
struct qv_decoder_list;
struct qv_image_params;
struct demux_packet;
struct m_option;
struct m_sub_options;
struct bstr;

struct qv_decoder_wrapper {
    struct qv_filter *f;  // pin 0 ("out") gives the decoded frames
};

// A decoder: its filter (pin 0 takes packet and end-of-stream frames, pin 1
// gives decoded frames) and an optional control function.
struct qv_decoder_instance {
    struct qv_filter *f;
    int (*control)(struct qv_filter *f, int request, void *arg);
};

struct qv_decoder_driver {
    struct qv_decoder_instance *(*create)(struct qv_filter *parent, struct qv_codec_params *codec,
                                          const char *decoder);
    void (*add_decoders)(struct qv_decoder_list *list);  // null: offers none
};

enum dec_ctrl {
    DEC_CTRL_FORCE_HWDEC_FALLBACK = 0,
    DEC_CTRL_GET_HWDEC = 1,         // arg: char ** receiving a string or null
    DEC_CTRL_REINIT = 2,
    DEC_CTRL_GET_BFRAMES = 3,       // arg: int *
    DEC_CTRL_SET_FRAMEDROP = 4,     // arg: int * (0, 1 or 2)
    DEC_CTRL_CHECK_FORCED_EOF = 5,  // arg: bool *
};

// Control results.
enum {
    CONTROL_OK = 1,
    CONTROL_TRUE = 1,
    CONTROL_FALSE = 0,
    CONTROL_UNKNOWN = -1,
    CONTROL_ERROR = -2,
};

struct qv_decoder_wrapper *qv_decoder_wrapper_create(struct qv_filter *parent, struct sh_stream *src);
bool qv_decoder_wrapper_reinit(struct qv_decoder_wrapper *d);
int qv_decoder_wrapper_control(struct qv_decoder_wrapper *d, int cmd, void *arg);
void qv_decoder_wrapper_set_frame_drops(struct qv_decoder_wrapper *d, int num);
int qv_decoder_wrapper_get_frames_dropped(struct qv_decoder_wrapper *d);
void qv_decoder_wrapper_set_spdif_flag(struct qv_decoder_wrapper *d, bool spdif);
void qv_decoder_wrapper_set_coverart_flag(struct qv_decoder_wrapper *d, bool c);
bool qv_decoder_wrapper_get_pts_reset(struct qv_decoder_wrapper *d);
double qv_decoder_wrapper_get_container_fps(struct qv_decoder_wrapper *d);
void qv_decoder_wrapper_set_play_dir(struct qv_decoder_wrapper *d, int dir);
void qv_decoder_wrapper_reset_params(struct qv_decoder_wrapper *d);
void qv_decoder_wrapper_get_video_dec_params(struct qv_decoder_wrapper *d, struct qv_image_params *p);
void qv_decoder_wrapper_set_start_pts(struct qv_decoder_wrapper *d, double pts);

struct qv_decoder_list *video_decoder_list(void);
struct qv_decoder_list *audio_decoder_list(void);
int decoder_list_help(struct qv_log *log, const struct m_option *opt, struct bstr name);

extern const struct m_sub_options dec_wrapper_conf;

// The audio decoders the wrapper selects from; the video decoder.
extern const struct qv_decoder_driver vd_lavc;
extern const struct qv_decoder_driver ad_lavc;
extern const struct qv_decoder_driver ad_spdif;

// Bookkeeping of lavc_process, cleared by the decoder's reset.
struct lavc_process_state {
    bool eof_sent;
    bool fed_any;
};

// One process step of a libavcodec decoder filter (pin 0 packets in, pin 1
// frames out): receive first; when the decoder wants input, send the next
// packet or the drain request.
void lavc_process(struct qv_filter *f, struct lavc_process_state *state,
                  int (*send)(struct qv_filter *f, struct demux_packet *pkt),
                  int (*receive)(struct qv_filter *f, struct qv_frame *res));

// The demuxer input filter: the stream's packets on its output pin "out".
struct qv_filter *qv_demux_in_create(struct qv_filter *parent, struct sh_stream *src);
