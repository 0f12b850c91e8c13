// The subtitle decoder wrapper: creation, decoder choice, time conversion,
// segment switches and the packet cache.
#include "sub/dec_sub.h"

#include <math.h>
#include <string.h>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "osdep/threads.h"
#include "sub/dec_sub_priv.h"
#include "player/track.h"
#include "ta/ta.h"

double sub_order_delay(struct dec_sub *sub)
{
    if (sub->order < 0 || sub->order > 1)
        return 0;
    return sub->shared_opts->sub_delay[sub->order];
}

double sub_pts_to_subtitle(struct dec_sub *sub, double pts)
{
    if (pts == QV_NOPTS_VALUE)
        return pts;
    return (pts * sub->play_dir - sub_order_delay(sub)) / sub->sub_speed;
}

double sub_pts_from_subtitle(struct dec_sub *sub, double pts)
{
    if (pts == QV_NOPTS_VALUE)
        return pts;
    return (pts * sub->sub_speed + sub_order_delay(sub)) * sub->play_dir;
}

void sub_update_speed(struct dec_sub *sub)
{
    double speed = 1;
    double dummy_fps = sub->codec->fps;
    if (sub->video_fps > 0 && dummy_fps > 0) {
        QV_VERBOSE(sub->log, "Frame based format, dummy FPS: %f, video FPS: %f\n", dummy_fps, sub->video_fps);
        speed *= dummy_fps / sub->video_fps;
    }
    if (sub->opts->sub_fps && sub->video_fps)
        speed *= sub->opts->sub_fps / sub->video_fps;
    sub->sub_speed = speed * sub->opts->sub_speed;
}

static void free_instance(struct sd_instance *sd)
{
    if (sd && sd->priv && sd->driver->uninit)
        sd->driver->uninit(sd);
    ta_free(sd);
}

// The first driver that accepts the current codec, or null.
static struct sd_instance *init_decoder(struct dec_sub *sub)
{
    static const struct sd_functions *const drivers[] = {&sd_lavc, &sd_ass};
    for (const struct sd_functions *driver : drivers) {
        struct sd_instance *sd = ta_xnew(nullptr, struct sd_instance);
        sd->global = sub->global;
        sd->log = qv_log_new(sd, sub->log, driver->name);
        sd->opts = sub->opts;
        sd->shared_opts = sub->shared_opts;
        sd->driver = driver;
        sd->order = sub->order;
        sd->attachments = sub->attachments;
        sd->codec = sub->codec;
        sd->preload_ok = true;
        if (driver->init(sd) >= 0)
            return sd;
        sd->priv = nullptr;  // a refusing driver has cleaned up after itself
        ta_free(sd);
    }
    QV_ERR(sub->log, "Could not find subtitle decoder for format '%s'.\n",
           sub->codec->codec ? sub->codec->codec : "");
    return nullptr;
}

struct dec_sub *sub_create(struct qov_global *global, struct track *track, struct attachment_list *attachments,
                           int order)
{
    struct dec_sub *sub = ta_xnew(nullptr, struct dec_sub);
    sub->log = qv_log_new(sub, global->log, "sub");
    sub->global = global;
    sub->packet_pool = demux_packet_pool_get(global);
    sub->opts_cache = m_config_cache_alloc(sub, global, &qv_subtitle_sub_opts);
    sub->opts = (struct qv_subtitle_opts *)sub->opts_cache->opts;
    sub->shared_opts_cache = m_config_cache_alloc(sub, global, &qv_subtitle_shared_sub_opts);
    sub->shared_opts = (struct qv_subtitle_shared_opts *)sub->shared_opts_cache->opts;
    sub->sh = track->stream;
    sub->codec = sub->sh->codec;
    sub->attachments = attachments ? ta_xsteal(sub, attachments) : nullptr;
    sub->play_dir = 1;
    sub->order = order;
    sub->last_pkt_pts = QV_NOPTS_VALUE;
    sub->last_vo_pts = QV_NOPTS_VALUE;
    sub->start = sub->end = QV_NOPTS_VALUE;
    qv_mutex_init(&sub->lock);
    sub->sd = init_decoder(sub);
    if (!sub->sd) {
        pthread_mutex_destroy(&sub->lock);
        ta_free(sub);
        return nullptr;
    }
    sub_update_speed(sub);
    return sub;
}

static void reset_locked(struct dec_sub *sub)
{
    if (sub->sd->driver->reset)
        sub->sd->driver->reset(sub->sd);
    sub->last_pkt_pts = QV_NOPTS_VALUE;
    sub->last_vo_pts = QV_NOPTS_VALUE;
    for (int i = 0; i < sub->num_cached_pkts; i++)
        demux_packet_pool_push(sub->packet_pool, sub->cached_pkts[i]);
    sub->num_cached_pkts = 0;
    sub->cached_pkt_pos = 0;
    demux_packet_pool_push(sub->packet_pool, sub->new_segment);
    sub->new_segment = nullptr;
}

void sub_reset(struct dec_sub *sub)
{
    pthread_mutex_lock(&sub->lock);
    reset_locked(sub);
    pthread_mutex_unlock(&sub->lock);
}

void sub_destroy(struct dec_sub *sub)
{
    if (!sub)
        return;
    demux_set_stream_wakeup_cb(sub->sh, nullptr, nullptr);
    sub_reset(sub);
    free_instance(sub->sd);
    pthread_mutex_destroy(&sub->lock);
    ta_free(sub);
}

void sub_update_segment(struct dec_sub *sub)
{
    struct demux_packet *seg = sub->new_segment;
    if (!seg || sub->last_vo_pts == QV_NOPTS_VALUE || sub->last_vo_pts < seg->clip_start)
        return;
    QV_VERBOSE(sub->log, "Switch segment: %f at %f\n", seg->clip_start, sub->last_vo_pts);
    struct qv_codec_params *old_codec = sub->codec;
    sub->codec = seg->codec;
    sub->start = seg->clip_start;
    sub->end = seg->clip_end;
    struct sd_instance *sd = init_decoder(sub);
    if (sd) {
        free_instance(sub->sd);
        sub->sd = sd;
        sub_update_speed(sub);
    } else {
        QV_ERR(sub->log, "Can't change to new codec.\n");
        sub->codec = old_codec;
    }
    sub->sd->driver->decode(sub->sd, seg);
    demux_packet_pool_push(sub->packet_pool, seg);
    sub->new_segment = nullptr;
}

void sub_add_cached_packet(struct dec_sub *sub, struct demux_packet *pkt)
{
    QV_TARRAY_APPEND(sub, sub->cached_pkts, sub->num_cached_pkts, pkt);
}

bool sub_can_preload(struct dec_sub *sub)
{
    pthread_mutex_lock(&sub->lock);
    bool r = sub->sd->driver->accept_packets_in_advance && !sub->preload_attempted;
    pthread_mutex_unlock(&sub->lock);
    return r;
}

void sub_redecode_cached_packets(struct dec_sub *sub)
{
    pthread_mutex_lock(&sub->lock);
    for (int i = sub->cached_pkt_pos; i < sub->num_cached_pkts; i++) {
        if (sub->cached_pkts[i])
            sub->sd->driver->decode(sub->sd, sub->cached_pkts[i]);
    }
    pthread_mutex_unlock(&sub->lock);
}

void sub_select(struct dec_sub *sub, bool selected)
{
    pthread_mutex_lock(&sub->lock);
    if (sub->sd->driver->select)
        sub->sd->driver->select(sub->sd, selected);
    pthread_mutex_unlock(&sub->lock);
}

void sub_set_recorder_sink(struct dec_sub *sub, struct qv_recorder_sink *sink)
{
    pthread_mutex_lock(&sub->lock);
    sub->recorder_sink = sink;
    pthread_mutex_unlock(&sub->lock);
}

void sub_set_play_dir(struct dec_sub *sub, int dir)
{
    pthread_mutex_lock(&sub->lock);
    sub->play_dir = dir;
    pthread_mutex_unlock(&sub->lock);
}

bool sub_is_primary_visible(struct dec_sub *sub)
{
    pthread_mutex_lock(&sub->lock);
    bool r = sub->shared_opts->sub_visibility[0];
    pthread_mutex_unlock(&sub->lock);
    return r;
}

bool sub_is_secondary_visible(struct dec_sub *sub)
{
    pthread_mutex_lock(&sub->lock);
    bool r = sub->shared_opts->sub_visibility[1];
    pthread_mutex_unlock(&sub->lock);
    return r;
}
