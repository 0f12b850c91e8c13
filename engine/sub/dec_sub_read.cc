// The subtitle decoder wrapper's reading: packets up to the video time,
// the visibility bookkeeping of the packet cache, and whole-stream preload.
#include <math.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "misc/dispatch.h"
#include "player/recorder.h"
#include "sub/dec_sub_priv.h"
#include "ta/ta.h"

static bool is_new_segment(struct dec_sub *sub, struct demux_packet *p)
{
    return p->from_segment && (p->clip_start != sub->start || p->clip_end != sub->end || p->codec != sub->codec);
}

// Reads and decodes up to t; false when no packet was left to read for now.
static void read_until(struct dec_sub *sub, double t, bool force, bool *packets_read)
{
    while (true) {
        if (sub->sd->driver->accepts_packet && !sub->sd->driver->accepts_packet(sub->sd, t))
            break;
        if (sub->new_segment) {
            if (!(sub->new_segment->clip_start < t))
                break;
            sub->last_vo_pts = t;
            sub_update_segment(sub);
            if (sub->new_segment)
                break;
        }
        double min_pts = force || sub_order_delay(sub) < 0 ? t : QV_NOPTS_VALUE;
        struct demux_packet *pkt = nullptr;
        int st = demux_read_packet_async_until(sub->sh, min_pts, &pkt);
        if (st <= 0) {
            *packets_read = st < 0 || (sub->last_pkt_pts != QV_NOPTS_VALUE && sub->last_pkt_pts > t);
            break;
        }
        if (sub->recorder_sink)
            qv_recorder_feed_packet(sub->recorder_sink, pkt);
        sub->last_pkt_pts = pkt->pts;
        sub_add_cached_packet(sub, pkt);
        if (is_new_segment(sub, pkt)) {
            sub->new_segment = demux_copy_packet(sub->packet_pool, pkt);
            sub_update_segment(sub);
            break;
        }
        if (!(sub->preload_attempted && sub->sd->preload_ok))
            sub->sd->driver->decode(sub->sd, pkt);
    }
}

// Whether the visible subtitle changed; moves the cache position forward.
static bool update_cache(struct dec_sub *sub, double t)
{
    struct demux_packet *p = sub->cached_pkts[sub->cached_pkt_pos];
    if (!p) {
        bool changed = sub->sub_visible;
        sub->sub_visible = false;
        return changed;
    }
    bool visible = p->pts <= t && (t <= p->pts + p->subtitle_duration || p->subtitle_duration < 0);
    int next_pos = sub->cached_pkt_pos + 1;
    struct demux_packet *np = next_pos < sub->num_cached_pkts ? sub->cached_pkts[next_pos] : nullptr;
    double next = np ? np->pts : 2147483647.0;
    double end = p->subtitle_duration < 0 ? 2147483647.0 : p->pts + p->subtitle_duration;
    double u = t + sub_order_delay(sub);
    bool updated;
    if (next >= u && end >= u) {
        updated = p->sub_state == 1 ? true : visible != sub->sub_visible;
    } else if (next_pos < sub->num_cached_pkts) {
        demux_packet_pool_push(sub->packet_pool, p);
        sub->cached_pkts[sub->cached_pkt_pos] = nullptr;
        sub->cached_pkt_pos++;
        updated = next < u ? true : visible != sub->sub_visible;
    } else {
        updated = next < u ? true : (p->sub_state == 1 ? true : visible != sub->sub_visible);
    }
    sub->sub_visible = visible;
    return updated;
}

void sub_read_packets(struct dec_sub *sub, double video_pts, bool force, bool *packets_read, bool *sub_updated)
{
    *packets_read = true;
    pthread_mutex_lock(&sub->lock);
    double t = sub_pts_to_subtitle(sub, video_pts);
    read_until(sub, t, force, packets_read);
    if (sub->num_cached_pkts && sub->cached_pkt_pos < sub->num_cached_pkts)
        *sub_updated = update_cache(sub, t);
    pthread_mutex_unlock(&sub->lock);
}

static void wakeup_preload(void *ctx)
{
    qv_dispatch_interrupt((qv_dispatch_queue *)ctx);
}

// The lock is let go while waiting for the demuxer, so that the video
// output's render of this subtitle never waits behind a slow stream.
void sub_preload(struct dec_sub *sub)
{
    pthread_mutex_lock(&sub->lock);
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    demux_set_stream_wakeup_cb(sub->sh, wakeup_preload, queue);
    sub->preload_attempted = true;
    while (true) {
        struct demux_packet *pkt = nullptr;
        int st = demux_read_packet_async(sub->sh, &pkt);
        if (st == 0) {
            pthread_mutex_unlock(&sub->lock);
            qv_dispatch_queue_process(queue, INFINITY);
            pthread_mutex_lock(&sub->lock);
            continue;
        }
        if (st < 0)
            break;
        sub->sd->driver->decode(sub->sd, pkt);
        sub_add_cached_packet(sub, pkt);
    }
    demux_set_stream_wakeup_cb(sub->sh, nullptr, nullptr);
    ta_free(queue);
    pthread_mutex_unlock(&sub->lock);
}
