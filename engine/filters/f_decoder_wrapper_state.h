// The decoder wrapper's state, shared by its files: the wrapper and its
// filters (f_decoder_wrapper.cc), the frame fix-ups (timestamps, image
// parameters; f_decoder_wrapper_fixups.cc) and the values other threads set
// and read (f_decoder_wrapper_access.cc).
#pragma once

#include <pthread.h>
#include <stdint.h>

#include "filters/f_decoder_wrapper.h"
#include "filters/f_decoder_wrapper_priv.h"
#include "filters/frame.h"
#include "video/image_params.h"

struct m_config_cache;
struct qv_aframe;
struct qv_async_queue;
struct qv_dispatch_queue;
struct qv_image;
struct qv_log;
struct qv_pin;

namespace dec_wrapper {

struct decoder_wrapper_state {
    qv_log *log;
    sh_stream *header;

    bool thread_stop;
    qv_filter *thread_root;
    qv_filter *decf;

    m_config_cache *opt_cache;
    dec_wrapper_opts *opts;
    dec_queue_opts *queue_opts;
    qv_stream_info stream_info;

    qv_codec_params *codec;
    qv_decoder_instance *decoder;
    qv_pin *demux;

    double last_decoded_pts;
    int pts_backsteps;
    double last_decoded_dts;
    int dts_backsteps;

    double first_fed_time;
    int broken_pts_state;
    int missing_pts_warnings;
    int packets_since_frame;

    double next_pts;

    qv_image_params video_dec_params, params_source, params_fixed;

    double container_fps;
    double start_pts;
    double segment_start, segment_end;

    demux_packet *new_segment;
    qv_frame packet;
    bool fed_since_reset;
    bool discard_preroll;

    int64_t reverse_bytes;
    qv_frame *reverse_frames;
    int num_reverse_frames;
    bool reverse_ready;

    qv_frame coverart_frame;
    int coverart_state;

    int play_dir;

    qv_decoder_wrapper public_;

    qv_async_queue *queue;
    qv_dispatch_queue *dec_dispatch;
    bool dec_thread_lock;
    pthread_t dec_thread;
    bool thread_running;

    pthread_mutex_t values_lock;
    char *hwdec_name_cache;
    bool spdif_flag;
    bool coverart_flag;
    bool pts_reset;
    int frame_drops;
    int frames_dropped;
};

decoder_wrapper_state *state_of(qv_decoder_wrapper *d);
// Excludes the decoder thread (when there is one) from the state.
void thread_lock(decoder_wrapper_state *p);
void thread_unlock(decoder_wrapper_state *p);

// Timestamps (made up where the stream has none, in playback direction) and
// the fixed image parameters of a decoded video frame.
void fixup_video_frame(decoder_wrapper_state *p, qv_image *img);
// Timestamps of a decoded audio frame, continued across small jumps; a jump
// of 5 s or more is reported as a timestamp reset.
void fixup_audio_frame(decoder_wrapper_state *p, qv_aframe *aframe);

}  // namespace dec_wrapper
