// The libavcodec video decoder "vd_lavc": demuxed packets in, images out,
// optionally through a hardware decoding method (direct: hardware frames,
// on this platform VideoToolbox images; copying: frames downloaded into
// system memory), falling back method by method and finally to software
// decoding with the packets already sent replayed.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <stdbool.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "filters/f_decoder_wrapper.h"

struct m_config_cache;
struct m_sub_options;
struct qv_image;
struct qv_image_pool;
struct qv_hwdec_devices;
struct vo;

struct vd_lavc_params {
    bool fast;
    int film_grain;
    bool show_all;
    int skip_loop_filter;
    int skip_idct;
    int skip_frame;
    int framedrop;
    int threads;
    bool bitexact;
    bool old_x264;
    bool check_hw_profile;
    char **avopts;
    int dr;
    bool apply_cropping;
};

struct hwdec_opts {
    char **hwdec_api;
    char *hwdec_codecs;
    int hwdec_extra_frames;
    int hwdec_image_format;
    int software_fallback;
    int hwdec_threads;
};

extern const struct m_sub_options vd_lavc_conf;

// Test hook: every picture the decoder hands out takes this many nanoseconds
// longer (0, the default: none). Pictures it skips cost nothing, as with a
// decoder too slow for the stream.
extern std::atomic<int64_t> vd_lavc_test_picture_delay_ns;
extern const struct m_sub_options hwdec_conf;

enum {
    HWDEC_PROBE_AUTO = 1,
    HWDEC_PROBE_SAFE = 2,
};

struct hwdec_method {
    char full_name[64];
    char method_name[24];
    const AVCodec *codec;
    enum AVHWDeviceType device_type;
    bool copying;
    enum AVPixelFormat pix_fmt;
    bool use_frames_ctx;
    bool use_device_ctx;
    unsigned flags;
    int probe_position;
    int insertion_rank;
    // Decoded by the platform's VideoToolbox decompression session, not by a
    // libavcodec hwaccel.
    bool platform_vt;
};

struct vd_lavc_state {
    struct qv_log *log;
    struct m_config_cache *opts_cache;
    struct vd_lavc_params *opts;
    struct m_config_cache *hwdec_opts_cache;
    struct hwdec_opts *hwdec_opts;
    struct qv_codec_params *codec;
    AVCodecContext *avctx;
    AVFrame *pic;
    AVPacket *avpkt;
    bool use_hwdec;
    struct hwdec_method hwdec;
    char **tried_methods;
    int num_tried_methods;
    AVRational packet_timebase;
    enum AVDiscard configured_skip_frame;
    struct lavc_process_state state;
    char *decoder;
    bool hw_failed;
    bool mode_reported;
    bool forced_eof;
    bool intra_only;
    int framedrop_mode;
    bool probing;
    struct demux_packet **probe_packets;
    int num_probe_packets;
    struct demux_packet **requeue_packets;
    int num_requeue_packets;
    struct qv_image **delayed_frames;
    int num_delayed_frames;
    int max_delayed;
    struct vo *dr_vo;
    struct qv_hwdec_devices *hwdec_devs;
    AVBufferRef *device_ref;
    bool flush_request;
    int hw_error_count;
    struct qv_image_pool *download_pool;
    AVBufferRef *cached_frames_ctx;
    struct vd_vt_session *vt;  // the VideoToolbox path's session and its output queue
    pthread_mutex_t dr_lock;
    bool dr_disabled;
    bool dr_used;  // images of this context came from the output
    struct qv_image_pool *dr_pool;
    int dr_imgfmt, dr_w, dr_h, dr_stride_align;
    struct qv_decoder_instance public_;
};

// Method list and selection (vd_lavc_hwdec.cc).
void select_and_set_hwdec(struct qv_filter *vd);
struct hwdec_method *add_all_hwdec_methods(void *ta_parent, int *num);
int hwdec_opt_help(struct qv_log *log, const struct m_option *opt, struct bstr name);
enum AVPixelFormat get_format_hwdec(struct AVCodecContext *avctx, const enum AVPixelFormat *fmt);
// The VideoToolbox path (vd_lavc_vt.cc), used instead of libavcodec's send
// and receive when the method is the platform's. The session is made at the
// first packet; a stream it refuses sets hw_failed. Send gives 0 or an
// error; receive gives 0 (with an image, or none for a dropped frame),
// EAGAIN when it needs packets, AVERROR_EOF after the drain, or an error for
// a failed frame.
void vd_platform_vt_init(struct vd_lavc_state *ctx, struct qv_filter *vd);
int vd_platform_vt_send(struct qv_filter *vd, struct demux_packet *pkt);
int vd_platform_vt_receive(struct qv_filter *vd, struct qv_image **out);
// Drops every frame in flight (seek, reset).
void vd_platform_vt_flush(struct vd_lavc_state *ctx);
// Ends the session; safe without one.
void vd_platform_vt_uninit(struct vd_lavc_state *ctx);
void handle_err(struct qv_filter *vd);
// get_buffer2 for direct rendering (vd_lavc_dr.cc); any decoding thread.
int get_buffer2_direct(struct AVCodecContext *avctx, struct AVFrame *pic, int flags);
