// The subtitle decoder wrapper's state, shared by its source files.
#pragma once

#include <pthread.h>

#include "common/codecs.h"
#include "demux/stheader.h"
#include "sub/dec_sub.h"
#include "sub/sd.h"

struct demux_packet;
struct demux_packet_pool;
struct m_config_cache;

struct dec_sub {
    pthread_mutex_t lock;
    struct qv_log *log;
    struct qov_global *global;
    struct demux_packet_pool *packet_pool;
    struct qv_subtitle_opts *opts;
    struct qv_subtitle_shared_opts *shared_opts;
    struct m_config_cache *opts_cache, *shared_opts_cache;
    struct qv_recorder_sink *recorder_sink;
    struct attachment_list *attachments;
    struct sh_stream *sh;
    int play_dir;
    int order;
    double last_pkt_pts;
    bool preload_attempted;
    double video_fps;
    double sub_speed;
    bool sub_visible;
    struct qv_codec_params *codec;
    double start, end;
    double last_vo_pts;
    struct sd_instance *sd;
    struct demux_packet *new_segment;
    struct demux_packet **cached_pkts;
    int cached_pkt_pos;
    int num_cached_pkts;
};

// Delay of this wrapper's order (0 for a negative order).
double sub_order_delay(struct dec_sub *sub);
double sub_pts_to_subtitle(struct dec_sub *sub, double pts);
double sub_pts_from_subtitle(struct dec_sub *sub, double pts);
void sub_update_speed(struct dec_sub *sub);
void sub_update_segment(struct dec_sub *sub);
void sub_add_cached_packet(struct dec_sub *sub, struct demux_packet *pkt);
