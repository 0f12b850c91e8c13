// The decoder wrapper and its inner "decode" filter: decoder selection from
// the drivers' lists, feeding packets with segment switches and frame-drop
// modes, segment bounds, cover art, backward playback, and the optional
// decoder thread behind an async frame queue. The fix-ups of decoded frames
// are in f_decoder_wrapper_fixups.cc, the values other threads set and read
// in f_decoder_wrapper_access.cc.
#include "filters/f_decoder_wrapper.h"

#include <math.h>
#include <pthread.h>
#include <string.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/rational.h>
}

#include "audio/aframe.h"
#include "audio/decode/ad_lavc.h"
#include "audio/decode/ad_spdif.h"
#include "common/codecs.h"
#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "demux/stheader.h"
#include "filters/async_queue.h"
#include "filters/f_decoder_wrapper_priv.h"
#include "filters/f_decoder_wrapper_state.h"
#include "filters/filter_internal.h"
#include "misc/dispatch.h"
#include "misc/qv_assert.h"
#include "osdep/threads.h"
#include "options/m_config_core.h"
#include "options/m_option.h"
#include "ta/ta.h"
#include "video/image.h"

using namespace dec_wrapper;

namespace dec_wrapper {

decoder_wrapper_state *state_of(qv_decoder_wrapper *d)
{
    return (decoder_wrapper_state *)d->f->priv;
}

void thread_lock(decoder_wrapper_state *p)
{
    if (p->dec_dispatch)
        qv_dispatch_lock(p->dec_dispatch);
    qv_assert(!p->dec_thread_lock);
    p->dec_thread_lock = true;
}

void thread_unlock(decoder_wrapper_state *p)
{
    qv_assert(p->dec_thread_lock);
    p->dec_thread_lock = false;
    if (p->dec_dispatch)
        qv_dispatch_unlock(p->dec_dispatch);
}

}  // namespace dec_wrapper

namespace {

void update_cached_values(decoder_wrapper_state *p)
{
    qv_ptcheck(pthread_mutex_lock(&p->values_lock));
    ta_free(p->hwdec_name_cache);
    p->hwdec_name_cache = nullptr;
    char *name = nullptr;
    if (p->decoder && p->decoder->control &&
        p->decoder->control(p->decoder->f, DEC_CTRL_GET_HWDEC, &name) == CONTROL_OK && name)
        p->hwdec_name_cache = ta_xstrdup(nullptr, name);
    qv_ptcheck(pthread_mutex_unlock(&p->values_lock));
}

void set_decoder_names(decoder_wrapper_state *p, const char *decoder, const char *desc)
{
    qv_codec_name_store(&p->codec->decoder, decoder && decoder[0] ? ta_xstrdup(p, decoder) : nullptr);
    qv_codec_name_store(&p->codec->decoder_desc, desc && desc[0] ? ta_xstrdup(p, desc) : nullptr);
}

// The per-segment state; the decoder (when there is one) is reset too.
void reset_decoder(decoder_wrapper_state *p)
{
    p->first_fed_time = QV_NOPTS_VALUE;
    p->start_pts = QV_NOPTS_VALUE;
    p->last_decoded_pts = QV_NOPTS_VALUE;
    p->last_decoded_dts = QV_NOPTS_VALUE;
    p->segment_start = QV_NOPTS_VALUE;
    p->segment_end = QV_NOPTS_VALUE;
    p->pts_backsteps = 0;
    p->dts_backsteps = 0;
    p->missing_pts_warnings = 0;
    p->packets_since_frame = 0;
    qv_frame_unref(&p->packet);
    p->fed_since_reset = false;
    p->discard_preroll = false;
    if (p->new_segment)
        free_demux_packet(p->new_segment);
    p->new_segment = nullptr;
    if (p->decoder)
        qv_filter_reset(p->decoder->f);
}

void free_decoder(decoder_wrapper_state *p)
{
    if (!p->decoder)
        return;
    qv_filter *f = p->decoder->f;
    p->decoder = nullptr;
    set_decoder_names(p, nullptr, nullptr);
    ta_free(f);
}

bool reinit_decoder(decoder_wrapper_state *p)
{
    free_decoder(p);
    reset_decoder(p);
    p->broken_pts_state = -10;

    const qv_decoder_driver *driver = nullptr;
    qv_decoder_list *list = nullptr;
    void *tmp = ta_xnew(nullptr, char);
    if (p->codec->type == SH_VIDEO) {
        driver = &vd_lavc;
    } else if (p->codec->type == SH_AUDIO) {
        qv_ptcheck(pthread_mutex_lock(&p->values_lock));
        bool spdif = p->spdif_flag;
        qv_ptcheck(pthread_mutex_unlock(&p->values_lock));
        const char *codec = qv_codec_name_load(&p->codec->codec);
        if (spdif && codec && codec[0]) {
            list = select_spdif_codec(codec, p->opts->audio_spdif);
            if (list && list->num_entries) {
                driver = &ad_spdif;
                ta_set_parent(list, tmp);
            } else {
                ta_free(list);
                list = nullptr;
            }
        }
        if (!driver)
            driver = &ad_lavc;
    }
    if (!driver) {
        QV_ERR(p->log, "Failed to initialize a decoder for codec '%s'.\n",
               p->codec->codec && p->codec->codec[0] ? p->codec->codec : "<?>");
        ta_free(tmp);
        return false;
    }
    if (!list) {
        qv_decoder_list *full = ta_xnew(tmp, qv_decoder_list);
        if (driver->add_decoders)
            driver->add_decoders(full);
        const char *codec = qv_codec_name_load(&p->codec->codec);
        if (codec && !strcmp(codec, "null"))
            codec = p->codec->type == SH_VIDEO ? "h264" : "aac";
        const char *user = p->codec->type == SH_VIDEO ? p->opts->video_decoders : p->opts->audio_decoders;
        list = qv_select_decoders(p->log, full, codec, user);
        ta_set_parent(list, tmp);
    }
    qv_print_decoders(p->log, QV_MSGL_V, "Codec list:", list);

    for (int n = 0; n < list->num_entries; n++) {
        qv_decoder_entry *sel = &list->entries[n];
        QV_VERBOSE(p->log, "Opening decoder %s\n", sel->decoder);
        p->decoder = driver->create(p->decf, p->codec, sel->decoder);
        if (p->decoder) {
            set_decoder_names(p, sel->decoder, sel->desc);
            QV_VERBOSE(p->log, "Selected decoder: %s", sel->decoder);
            if (sel->desc && sel->desc[0])
                QV_VERBOSE(p->log, " - %s", sel->desc);
            QV_VERBOSE(p->log, "\n");
            break;
        }
        QV_WARN(p->log, "Decoder init failed for %s\n", sel->decoder);
    }
    if (!p->decoder) {
        QV_ERR(p->log, "Failed to initialize a decoder for codec '%s'.\n",
               p->codec->codec && p->codec->codec[0] ? p->codec->codec : "<?>");
    }
    update_cached_values(p);
    ta_free(tmp);
    return !!p->decoder;
}

void clear_reverse_queue(decoder_wrapper_state *p)
{
    for (int n = 0; n < p->num_reverse_frames; n++)
        qv_frame_unref(&p->reverse_frames[n]);
    p->num_reverse_frames = 0;
    p->reverse_bytes = 0;
    p->reverse_ready = false;
}

void decf_reset(qv_filter *f)
{
    decoder_wrapper_state *p = (decoder_wrapper_state *)f->priv;
    p->next_pts = QV_NOPTS_VALUE;
    p->params_source = {};
    p->params_fixed = {};
    qv_ptcheck(pthread_mutex_lock(&p->values_lock));
    p->pts_reset = false;
    p->frame_drops = 0;
    p->frames_dropped = 0;
    qv_ptcheck(pthread_mutex_unlock(&p->values_lock));
    p->coverart_state = 0;
    clear_reverse_queue(p);
    reset_decoder(p);
}

void decf_destroy(qv_filter *f)
{
    decoder_wrapper_state *p = (decoder_wrapper_state *)f->priv;
    if (p->decoder) {
        QV_DBG(f->log, "Uninit decoder.\n");
        free_decoder(p);
    }
    decf_reset(f);
    qv_frame_unref(&p->coverart_frame);
    ta_free(p->reverse_frames);
    p->reverse_frames = nullptr;
}

bool is_new_segment(decoder_wrapper_state *p, qv_frame frame)
{
    if (frame.type != QV_FRAME_PACKET)
        return false;
    demux_packet *pkt = (demux_packet *)frame.data;
    return (pkt->from_segment && (pkt->clip_start != p->segment_start || pkt->clip_end != p->segment_end ||
                                  pkt->codec != p->codec)) ||
           (p->play_dir < 0 && pkt->backward_restart && p->fed_since_reset);
}

void feed_packet(decoder_wrapper_state *p)
{
    if (!p->decoder || !qv_pin_in_needs_data(p->decoder->f->pins[0]))
        return;
    if (p->coverart_frame.type)
        return;
    if (!p->packet.type && !p->new_segment) {
        p->packet = qv_pin_out_read(p->demux);
        if (!p->packet.type)
            return;
        if (p->packet.type != QV_FRAME_EOF && p->packet.type != QV_FRAME_PACKET) {
            QV_ERR(p->log, "invalid frame type from demuxer\n");
            qv_frame_unref(&p->packet);
            qv_filter_internal_mark_failed(p->decf);
            return;
        }
    }
    if (!p->packet.type)
        return;
    if (is_new_segment(p, p->packet)) {
        qv_assert(!p->new_segment);
        p->new_segment = (demux_packet *)p->packet.data;
        p->packet = QV_EOF_FRAME;
    }
    demux_packet *pkt = p->packet.type == QV_FRAME_PACKET ? (demux_packet *)p->packet.data : nullptr;

    if (p->decoder->control) {
        double start_pts = p->start_pts;
        if (p->segment_start != QV_NOPTS_VALUE && (start_pts == QV_NOPTS_VALUE || p->segment_start > start_pts))
            start_pts = p->segment_start;
        qv_ptcheck(pthread_mutex_lock(&p->values_lock));
        int framedrop_type = p->frame_drops ? 1 : 0;
        qv_ptcheck(pthread_mutex_unlock(&p->values_lock));
        if (start_pts != QV_NOPTS_VALUE && pkt && p->play_dir > 0 && pkt->pts < start_pts - .005 &&
            !p->broken_pts_state)
            framedrop_type = 2;
        p->decoder->control(p->decoder->f, DEC_CTRL_SET_FRAMEDROP, &framedrop_type);
    }

    if (!pkt || pkt->pts == QV_NOPTS_VALUE)
        p->broken_pts_state = 1;
    if (pkt) {
        double pkt_pts = pkt->pts;
        double pkt_dts = pkt->dts;
        if (pkt_dts == QV_NOPTS_VALUE && !p->codec->avi_timestamps)
            pkt->dts = pkt->pts;
        if (p->first_fed_time == QV_NOPTS_VALUE)
            p->first_fed_time = pkt_pts != QV_NOPTS_VALUE ? pkt_pts : pkt_dts;
        if (pkt->backward_preroll) {
            p->discard_preroll = true;
            pkt->pts = pkt->dts = QV_NOPTS_VALUE;
        }
    }

    qv_pin_in_write(p->decoder->f->pins[0], p->packet);
    p->fed_since_reset = true;
    p->packet = QV_NO_FRAME;
    p->packets_since_frame++;
}

void enqueue_backward_frame(decoder_wrapper_state *p, qv_frame frame)
{
    bool eof = frame.type == QV_FRAME_EOF;
    if (!eof) {
        int64_t limit = -1;
        if (p->header->type == SH_VIDEO)
            limit = p->opts->video_reverse_size;
        else if (p->header->type == SH_AUDIO)
            limit = p->opts->audio_reverse_size;
        if (limit < 0 || p->reverse_bytes >= limit) {
            QV_ERR(p->log, "Reversal queue overflow, discarding frame.\n");
            qv_frame_unref(&frame);
            return;
        }
        p->reverse_bytes += qv_frame_approx_size(frame);
        QV_TARRAY_APPEND(p, p->reverse_frames, p->num_reverse_frames, frame);
    } else {
        QV_TARRAY_APPEND(p, p->reverse_frames, p->num_reverse_frames, frame);
        memmove(&p->reverse_frames[1], &p->reverse_frames[0], (p->num_reverse_frames - 1) * sizeof(frame));
        p->reverse_frames[0] = frame;
    }
    p->reverse_ready = eof;
}

// Segment bounds and timestamp bookkeeping; true when the segment ended.
bool process_video_frame(decoder_wrapper_state *p, qv_frame *frame)
{
    qv_image *img = (qv_image *)frame->data;
    double pts = img->pts, dts = img->dts;
    if (pts != QV_NOPTS_VALUE) {
        if (p->last_decoded_pts != QV_NOPTS_VALUE && pts < p->last_decoded_pts)
            p->pts_backsteps++;
        p->last_decoded_pts = pts;
    }
    if (dts != QV_NOPTS_VALUE) {
        if (p->last_decoded_dts != QV_NOPTS_VALUE && dts <= p->last_decoded_dts)
            p->dts_backsteps++;
        p->last_decoded_dts = dts;
    }
    if (p->broken_pts_state < 0)
        p->broken_pts_state++;
    if (p->pts_backsteps)
        p->broken_pts_state = 1;
    if (dts != QV_NOPTS_VALUE && (pts == QV_NOPTS_VALUE || p->pts_backsteps > p->dts_backsteps))
        pts = dts;
    // Decode-order container times come out late by the decoder's reorder
    // delay.
    if (p->decoder->control && pts != QV_NOPTS_VALUE && p->codec->avi_timestamps && p->container_fps > 0) {
        int delay = -1;
        p->decoder->control(p->decoder->f, DEC_CTRL_GET_BFRAMES, &delay);
        pts -= QV_MAX(delay, 0) / p->container_fps;
    }
    img->pts = pts;

    // Closed captions travel on as packets of the stream's caption track.
    if (img->a53_cc) {
        demux_packet *cc = new_demux_packet_from_buf(p->decf->packet_pool, img->a53_cc);
        av_buffer_unref(&img->a53_cc);
        if (cc) {
            cc->pts = img->pts;
            cc->dts = img->dts;
            demuxer_feed_caption(p->header, cc);
        }
    }

    if (p->start_pts != QV_NOPTS_VALUE && (pts == QV_NOPTS_VALUE || pts >= p->start_pts))
        p->start_pts = QV_NOPTS_VALUE;
    if (pts == QV_NOPTS_VALUE)
        return false;
    bool ended = p->segment_end != QV_NOPTS_VALUE && pts >= p->segment_end;
    if (ended || (p->segment_start != QV_NOPTS_VALUE && pts < p->segment_start))
        qv_frame_unref(frame);
    return ended;
}

bool process_decoded_frame(decoder_wrapper_state *p, qv_frame *frame)
{
    if (frame->type == QV_FRAME_EOF) {
        if (p->new_segment)
            *frame = QV_NO_FRAME;
        return true;
    }
    if (frame->type == QV_FRAME_VIDEO)
        return process_video_frame(p, frame);
    if (frame->type == QV_FRAME_AUDIO) {
        qv_aframe *aframe = (qv_aframe *)frame->data;
        qv_aframe_clip_timestamps(aframe, p->segment_start, p->segment_end);
        double pts = qv_aframe_get_pts(aframe);
        bool ended = pts != QV_NOPTS_VALUE && p->segment_start != QV_NOPTS_VALUE && p->segment_end != QV_NOPTS_VALUE &&
                     pts >= p->segment_end;
        if (!qv_aframe_get_size(aframe))
            qv_frame_unref(frame);
        return ended;
    }
    QV_ERR(p->log, "unknown frame type from decoder\n");
    return false;
}

// Takes the pending segment: resets per-segment state and switches codec.
void start_new_segment(decoder_wrapper_state *p)
{
    demux_packet *new_segment = p->new_segment;
    p->new_segment = nullptr;
    reset_decoder(p);
    if (new_segment->from_segment) {
        if (new_segment->codec && new_segment->codec != p->codec) {
            p->codec = new_segment->codec;
            if (!reinit_decoder(p))
                qv_filter_internal_mark_failed(p->decf);
        }
        p->segment_start = new_segment->clip_start;
        p->segment_end = new_segment->clip_end;
    }
    p->reverse_bytes = 0;
    p->reverse_ready = p->num_reverse_frames > 0;
    p->packet = qv_make_frame(QV_FRAME_PACKET, new_segment);
    qv_filter_internal_mark_progress(p->decf);
}

// The next frame for the output, or nothing (then the filter may run again).
bool read_output_frame(decoder_wrapper_state *p, qv_frame *out)
{
    if (p->coverart_frame.type) {
        if (p->coverart_state == 0) {
            *out = qv_frame_ref(p->coverart_frame);
            p->coverart_state = 1;
            return true;
        }
        if (p->coverart_state == 1) {
            *out = QV_EOF_FRAME;
            p->coverart_state = 2;
            return true;
        }
        return false;
    }
    if (p->reverse_ready && p->num_reverse_frames) {
        *out = p->reverse_frames[--p->num_reverse_frames];
        return true;
    }
    p->reverse_ready = false;
    qv_frame frame = qv_pin_out_read(p->decoder->f->pins[1]);
    if (!frame.type)
        return false;

    qv_ptcheck(pthread_mutex_lock(&p->values_lock));
    if (p->coverart_flag && frame.type == QV_FRAME_VIDEO) {
        QV_VERBOSE(p->log, "Caching cover art.\n");
        qv_frame_unref(&p->coverart_frame);
        p->coverart_frame = frame;
        p->coverart_state = 0;
        frame = QV_NO_FRAME;
    }
    if (p->frame_drops) {
        int dropped = QV_MAX(p->packets_since_frame, 1) - 1;
        p->frame_drops = QV_MAX(0, p->frame_drops - dropped);
        p->frames_dropped += dropped;
    }
    qv_ptcheck(pthread_mutex_unlock(&p->values_lock));
    if (!frame.type) {
        qv_filter_internal_mark_progress(p->decf);
        return false;
    }
    p->packets_since_frame = 0;

    if (p->discard_preroll && frame.type != QV_FRAME_EOF) {
        if (qv_frame_get_pts(frame) == QV_NOPTS_VALUE) {
            qv_frame_unref(&frame);
            qv_filter_internal_mark_progress(p->decf);
            return false;
        }
        p->discard_preroll = false;
    }

    bool segment_ended = process_decoded_frame(p, &frame);
    if (p->play_dir < 0 && frame.type) {
        enqueue_backward_frame(p, frame);
        frame = QV_NO_FRAME;
    }
    if (segment_ended && p->new_segment)
        start_new_segment(p);
    if (!frame.type) {
        qv_filter_internal_mark_progress(p->decf);
        return false;
    }
    *out = frame;
    return true;
}

void apply_queue_config(decoder_wrapper_state *p)
{
    qv_async_queue_config cfg = {
        .max_bytes = p->queue_opts->max_bytes,
        .sample_unit = AQUEUE_UNIT_SAMPLES,
        .max_samples = p->queue_opts->max_samples,
        .max_duration = p->queue_opts->max_duration,
    };
    qv_async_queue_set_config(p->queue, cfg);
}

void decf_process(qv_filter *f)
{
    decoder_wrapper_state *p = (decoder_wrapper_state *)f->priv;
    if (m_config_cache_update(p->opt_cache) && p->queue)
        apply_queue_config(p);
    if (!p->decoder)
        return;
    feed_packet(p);
    if (!qv_pin_in_needs_data(f->ppins[0]))
        return;
    qv_frame frame = {};
    if (!read_output_frame(p, &frame))
        return;
    if (frame.type == QV_FRAME_VIDEO)
        fixup_video_frame(p, (qv_image *)frame.data);
    else if (frame.type == QV_FRAME_AUDIO)
        fixup_audio_frame(p, (qv_aframe *)frame.data);
    qv_pin_in_write(f->ppins[0], frame);
}

const qv_filter_info decf_filter = {
    .name = "decode",
    .destroy = decf_destroy,
    .process = decf_process,
    .reset = decf_reset,
};

void public_f_reset(qv_filter *f)
{
    decoder_wrapper_state *p = (decoder_wrapper_state *)f->priv;
    if (!p->thread_root)
        return;
    qv_async_queue_reset(p->queue);
    thread_lock(p);
    qv_filter_reset(p->thread_root);
    qv_dispatch_interrupt(p->dec_dispatch);
    thread_unlock(p);
    qv_async_queue_resume(p->queue);
}

void public_f_destroy(qv_filter *f)
{
    decoder_wrapper_state *p = (decoder_wrapper_state *)f->priv;
    if (p->thread_running) {
        thread_lock(p);
        p->thread_stop = true;
        qv_dispatch_interrupt(p->dec_dispatch);
        thread_unlock(p);
        pthread_join(p->dec_thread, nullptr);
        p->thread_running = false;
    }
    qv_filter_free_children(f);
    ta_free(p->thread_root);
    p->thread_root = nullptr;
    ta_free(p->queue);
    p->queue = nullptr;
    ta_free(p->hwdec_name_cache);
    p->hwdec_name_cache = nullptr;
    pthread_mutex_destroy(&p->values_lock);
}

const qv_filter_info decode_wrapper_filter = {
    .name = "decode_wrapper",
    .priv_size = sizeof(decoder_wrapper_state),
    .destroy = public_f_destroy,
    .reset = public_f_reset,
};

void *dec_thread(void *ptr)
{
    decoder_wrapper_state *p = (decoder_wrapper_state *)ptr;
    const char *name = "dec/?";
    if (p->header->type == SH_VIDEO)
        name = "dec/video";
    else if (p->header->type == SH_AUDIO)
        name = "dec/audio";
    qv_thread_set_name(name);
    while (!p->thread_stop) {
        qv_filter_graph_run(p->thread_root);
        update_cached_values(p);
        qv_dispatch_queue_process(p->dec_dispatch, INFINITY);
    }
    return nullptr;
}

void wakeup_dec_thread(void *ptr)
{
    qv_dispatch_interrupt(((decoder_wrapper_state *)ptr)->dec_dispatch);
}

void onlock_dec_thread(void *ptr)
{
    qv_filter_graph_interrupt(((decoder_wrapper_state *)ptr)->thread_root);
}

// Sets up the state and the log by stream type; false for other types.
bool init_for_type(decoder_wrapper_state *p, qv_filter *parent)
{
    if (p->header->type == SH_AUDIO) {
        p->log = qv_log_new(p, parent->log, "!ad");
        p->queue_opts = p->opts->adec_queue_opts;
        return true;
    }
    if (p->header->type != SH_VIDEO)
        return false;
    p->log = qv_log_new(p, parent->log, "!vd");
    p->container_fps = p->codec->fps;
    QV_VERBOSE(p->log, "Container reported FPS: %f\n", p->container_fps);
    if (p->opts->force_fps) {
        p->container_fps = p->opts->force_fps;
        QV_INFO(p->log, "Container FPS forced to %5.3f.\n", p->container_fps);
        QV_INFO(p->log, "Use --no-correct-pts to force FPS based timing.\n");
    }
    p->queue_opts = p->opts->vdec_queue_opts;
    return true;
}

void setup_thread_root(decoder_wrapper_state *p, qv_filter *parent)
{
    p->queue = qv_async_queue_create();
    p->dec_dispatch = qv_dispatch_create(p);
    p->thread_root = qv_filter_create_root(parent->global);
    qv_filter_graph_set_wakeup_cb(p->thread_root, wakeup_dec_thread, p);
    qv_dispatch_set_onlock_fn(p->dec_dispatch, onlock_dec_thread, p);
    qv_stream_info *info = qv_filter_find_stream_info(parent);
    if (info) {
        p->stream_info.hwdec_devs = info->hwdec_devs;
        p->stream_info.dr_vo = info->dr_vo;
        p->thread_root->stream_info = &p->stream_info;
    }
    apply_queue_config(p);
}

}  // namespace

qv_decoder_wrapper *qv_decoder_wrapper_create(qv_filter *parent, sh_stream *src)
{
    qv_filter *public_f = qv_filter_create(parent, &decode_wrapper_filter);
    if (!public_f)
        return nullptr;
    decoder_wrapper_state *p = (decoder_wrapper_state *)public_f->priv;
    p->public_.f = public_f;
    qv_mutex_init(&p->values_lock);
    p->opt_cache = m_config_cache_alloc(p, public_f->global, &dec_wrapper_conf);
    p->opts = (dec_wrapper_opts *)p->opt_cache->opts;
    p->header = src;
    p->codec = src->codec;
    p->play_dir = 1;
    qv_filter_add_pin(public_f, QV_PIN_OUT, "out");

    if (!init_for_type(p, parent)) {
        ta_free(public_f);
        return nullptr;
    }
    public_f->log = p->log;
    if (p->queue_opts->use_queue)
        setup_thread_root(p, parent);

    p->decf = qv_filter_create(p->thread_root ? p->thread_root : public_f, &decf_filter);
    p->decf->priv = p;
    p->decf->log = public_f->log;
    qv_filter_add_pin(p->decf, QV_PIN_OUT, "out");

    qv_filter *demux = qv_demux_in_create(p->decf, p->header);
    if (!demux) {
        ta_free(public_f);
        return nullptr;
    }
    p->demux = demux->pins[0];

    decf_reset(p->decf);

    if (p->thread_root) {
        qv_filter *f_out = qv_async_queue_create_filter(public_f, QV_PIN_OUT, p->queue);
        qv_filter *f_in = qv_async_queue_create_filter(p->decf, QV_PIN_IN, p->queue);
        qv_pin_connect(public_f->ppins[0], f_out->pins[0]);
        qv_pin_connect(f_in->pins[0], p->decf->pins[0]);
        p->thread_running = true;
        if (pthread_create(&p->dec_thread, nullptr, dec_thread, p)) {
            p->thread_running = false;
            ta_free(public_f);
            return nullptr;
        }
    } else {
        qv_pin_connect(public_f->ppins[0], p->decf->pins[0]);
    }
    public_f_reset(public_f);
    return &p->public_;
}

bool qv_decoder_wrapper_reinit(qv_decoder_wrapper *d)
{
    decoder_wrapper_state *p = state_of(d);
    thread_lock(p);
    bool res = reinit_decoder(p);
    thread_unlock(p);
    return res;
}

int qv_decoder_wrapper_control(qv_decoder_wrapper *d, int cmd, void *arg)
{
    decoder_wrapper_state *p = state_of(d);
    int res = CONTROL_UNKNOWN;
    thread_lock(p);
    if (cmd == DEC_CTRL_GET_HWDEC) {
        update_cached_values(p);
        qv_ptcheck(pthread_mutex_lock(&p->values_lock));
        *(char **)arg = p->hwdec_name_cache;
        qv_ptcheck(pthread_mutex_unlock(&p->values_lock));
        res = CONTROL_OK;
    } else {
        if (p->decoder && p->decoder->control)
            res = p->decoder->control(p->decoder->f, cmd, arg);
        update_cached_values(p);
    }
    thread_unlock(p);
    return res;
}

qv_decoder_list *video_decoder_list(void)
{
    qv_decoder_list *list = ta_xnew(nullptr, qv_decoder_list);
    vd_lavc.add_decoders(list);
    return list;
}

qv_decoder_list *audio_decoder_list(void)
{
    qv_decoder_list *list = ta_xnew(nullptr, qv_decoder_list);
    ad_lavc.add_decoders(list);
    return list;
}

int decoder_list_help(qv_log *log, const m_option *opt, bstr name)
{
    (void)name;
    if (strcmp(opt->name, "ad") == 0) {
        qv_decoder_list *list = audio_decoder_list();
        qv_print_decoders(log, QV_MSGL_INFO, "Audio decoders:", list);
        ta_free(list);
        return OPT_EXIT;
    }
    if (strcmp(opt->name, "vd") == 0) {
        qv_decoder_list *list = video_decoder_list();
        qv_print_decoders(log, QV_MSGL_INFO, "Video decoders:", list);
        ta_free(list);
        return OPT_EXIT;
    }
    if (strcmp(opt->name, "audio-spdif") == 0) {
        QV_INFO(log, "Choices: ac3,dts-hd,dts (and possibly more)\n");
        return OPT_EXIT;
    }
    return 1;
}
