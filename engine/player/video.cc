// The video chain: the selected video track's decoder through the user's
// video filters to the video output, the look-ahead queue of decoded images
// and the step that hands the next image to the output when it is due.
#include <math.h>
#include <string.h>

#include "common/encode.h"
#include "common/msg.h"
#include "common/stats.h"
#include "demux/demux.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/f_output_chain.h"
#include "filters/filter.h"
#include "misc/qv_assert.h"
#include "options/m_option.h"
#include "options/m_property.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "player/command.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/vo.h"

enum {
    VD_ERROR = -1,
    VD_EOF = 0,
    VD_PROGRESS = 1,
    VD_NEW_FRAME = 2,
    VD_WAIT = 3,
};

static void drop_frames(QVContext *qvctx)
{
    for (int n = 0; n < qvctx->num_next_frames; n++)
        qv_image_unrefp(&qvctx->next_frames[n]);
    qvctx->num_next_frames = 0;
    qv_image_unrefp(&qvctx->saved_frame);
}

void reset_video_state(QVContext *qvctx)
{
    vo_chain *vo_c = qvctx->vo_chain;
    if (vo_c) {
        vo_seek_reset(vo_c->vo);
        vo_c->underrun = vo_c->underrun_reported = false;
        if (vo_c->track && vo_c->track->dec)
            qv_decoder_wrapper_set_play_dir(vo_c->track->dec, qvctx->play_dir);
    }
    drop_frames(qvctx);
    qvctx->video_pts = QV_NOPTS_VALUE;
    qvctx->last_frame_duration = 0;
    qvctx->num_past_frames = 0;
    qvctx->frame_delay = 0;
    qvctx->av_delay = 0;
    qvctx->av_difference = qvctx->total_avsync_change = 0;
    qvctx->mistimed_frame_count = 0;
    qvctx->desync_warning_shown = false;
    qvctx->vsync_error = 0;
    qvctx->audio_drift_dir = 0;
    qvctx->display_sync_active = false;
    qvctx->video_status = vo_c ? QV_STATUS_SYNCING : QV_STATUS_EOF;
}

static bool create_video_out(QVContext *qvctx)
{
    if (qvctx->video_out)
        return true;
    if (!qvctx->osd)
        qvctx->osd = osd_create(qvctx->global);
    vo_extra ex = {};
    ex.input_ctx = (input_ctx *)qvctx->input;
    ex.osd = qvctx->osd;
    ex.wakeup_cb = qv_wakeup_core_cb;
    ex.wakeup_ctx = qvctx;
    ex.encode_lavc_ctx = qvctx->encode_lavc_ctx;
    qvctx->video_out = init_best_video_out(qvctx->global, &ex);
    return qvctx->video_out != nullptr;
}

void uninit_video_chain(QVContext *qvctx)
{
    vo_chain *vo_c = qvctx->vo_chain;
    if (!vo_c)
        return;
    reset_video_state(qvctx);
    if (vo_c->track) {
        qv_assert(vo_c->track->vo_c == vo_c);
        qv_assert(!vo_c->track->dec || vo_c->track->dec->f->pins[0] == vo_c->dec_src);
        vo_c->track->vo_c = nullptr;
        free_track_decoder(vo_c->track);
    }
    if (vo_c->filter_src)
        qv_pin_disconnect(vo_c->filter_src);
    ta_free(vo_c->filter->f);
    ta_free(vo_c);
    qvctx->vo_chain = nullptr;
    qvctx->video_status = QV_STATUS_EOF;
    qv_notify(qvctx, QOV_EVENT_VIDEO_RECONFIG, nullptr);
}

void uninit_video_out(QVContext *qvctx)
{
    uninit_video_chain(qvctx);
    if (qvctx->video_out) {
        vo_destroy(qvctx->video_out);
        qvctx->video_out = nullptr;
        qv_notify(qvctx, QOV_EVENT_VIDEO_RECONFIG, nullptr);
    }
}

static void video_chain_failed(QVContext *qvctx)
{
    track *t = qvctx->vo_chain ? qvctx->vo_chain->track : qvctx->current_track[0][TRACK_VIDEO];
    uninit_video_chain(qvctx);
    error_on_track(qvctx, t);
    handle_force_window(qvctx, true);
}

static bool init_video_decoder(QVContext *qvctx, track *t)
{
    qv_assert(!t->dec);
    if (t->stream) {
        qv_filter *parent = t->vo_c ? t->vo_c->filter->f : qvctx->filter_root;
        t->dec = qv_decoder_wrapper_create(parent, t->stream);
        if (t->dec && qv_decoder_wrapper_reinit(t->dec))
            return true;
        free_track_decoder(t);
    }
    if (t->sink)
        qv_pin_disconnect(t->sink);
    t->sink = nullptr;
    error_on_track(qvctx, t);
    return false;
}

// Subtitles drawn into the picture by a video filter need their packets
// for each image that enters the chain, ahead of the output.
static void filter_update_subtitles(void *ctx, double pts)
{
    QVContext *qvctx = (QVContext *)ctx;
    if (qvctx->osd && osd_get_render_subs_in_filter(qvctx->osd))
        update_subtitles(qvctx, pts);
}

void reinit_video_chain_src(QVContext *qvctx, track *t)
{
    qv_assert(!qvctx->vo_chain);
    if (!create_video_out(qvctx)) {
        QV_FATAL(qvctx->log, "Error opening/initializing the selected video_out (--vo) device.\n");
        qvctx->play_error = QOV_ERROR_VO_INIT_FAILED;
        error_on_track(qvctx, t);
        handle_force_window(qvctx, true);
        return;
    }
    qvctx->mouse_cursor_visible = true;
    update_window_title(qvctx, true);
    vo_chain *vo_c = ta_xnew(nullptr, vo_chain);
    qvctx->vo_chain = vo_c;
    vo_c->log = qvctx->log;
    vo_c->vo = qvctx->video_out;
    vo_c->filter = qv_output_chain_create(qvctx->filter_root, QV_OUTPUT_CHAIN_VIDEO);
    if (!vo_c->filter) {
        video_chain_failed(qvctx);
        return;
    }
    qv_output_chain_set_vo(vo_c->filter, vo_c->vo);
    vo_c->filter->update_subtitles = filter_update_subtitles;
    vo_c->filter->update_subtitles_ctx = qvctx;
    if (t) {
        vo_c->track = t;
        t->vo_c = vo_c;
        if (!init_video_decoder(qvctx, t)) {
            t->vo_c = nullptr;
            vo_c->track = nullptr;
            video_chain_failed(qvctx);
            return;
        }
        vo_c->dec_src = t->dec->f->pins[0];
        vo_c->filter->container_fps = qv_decoder_wrapper_get_container_fps(t->dec);
        vo_c->is_coverart = t->attached_picture;
        vo_c->is_sparse = t->attached_picture || t->image;
        if (vo_c->is_coverart)
            qv_decoder_wrapper_set_coverart_flag(t->dec, true);
        qv_pin_connect(qv_filter_get_named_pin(vo_c->filter->f, "in"), vo_c->dec_src);
    }
    if (!qv_output_chain_update_filters(vo_c->filter, qvctx->opts->vf_settings)) {
        video_chain_failed(qvctx);
        return;
    }
    update_content_type(qvctx, t);
    update_screensaver_state(qvctx);
    vo_set_paused(vo_c->vo, get_internal_paused(qvctx));
    reset_video_state(qvctx);
    // Subtitles go to the video output now, no longer to the terminal.
    term_osd_clear_subs(qvctx);
}

void reinit_video_chain(QVContext *qvctx)
{
    track *t = qvctx->current_track[0][TRACK_VIDEO];
    if (!t || !t->stream) {
        error_on_track(qvctx, t);
        return;
    }
    reinit_video_chain_src(qvctx, t);
}

// A paused player, a frame due late or a video at its end shows no new image
// by itself: re-seek to the current position so the changed chain's output
// is on screen at once.
void qv_force_video_refresh(QVContext *qvctx)
{
    if (qvctx->paused || qvctx->frame_delay >= 0.5 || qvctx->video_status == QV_STATUS_EOF)
        issue_refresh_seek(qvctx, SEEK_PREC_VERY_EXACT);
}

int reinit_video_filters(QVContext *qvctx)
{
    vo_chain *vo_c = qvctx->vo_chain;
    if (!vo_c)
        return 0;
    if (!qv_output_chain_update_filters(vo_c->filter, qvctx->opts->vf_settings))
        return -1;
    qv_force_video_refresh(qvctx);
    qv_notify(qvctx, QOV_EVENT_VIDEO_RECONFIG, nullptr);
    return 0;
}

static bool use_video_lookahead(QVContext *qvctx)
{
    vo *v = qvctx->video_out;
    return v && !(v->driver->caps & (VO_CAPS_NO_RETAIN | VO_CAPS_UNTIMED)) && !qvctx->opts->untimed &&
           !qvctx->opts->video_latency_hacks;
}

static int frames_needed(QVContext *qvctx, bool eof)
{
    vo_chain *vo_c = qvctx->vo_chain;
    if (eof || !use_video_lookahead(qvctx) || vo_c->is_sparse)
        return 1;
    if (qvctx->video_pts == QV_NOPTS_VALUE)
        return 2;
    int n = vo_get_num_req_frames(vo_c->vo);
    return n < 2 ? 2 : n > 10 ? 10 : n;
}

static void add_new_frame(QVContext *qvctx, qv_image *img)
{
    qv_assert(qvctx->num_next_frames < 11);
    qvctx->next_frames[qvctx->num_next_frames++] = img;
    if (qvctx->num_next_frames == 1)
        handle_new_frame(qvctx);
}

// Pulls images from the chain into the queue; one of the VD_ results.
static int video_output_image(QVContext *qvctx, bool *logical_eof)
{
    vo_chain *vo_c = qvctx->vo_chain;
    bool hrseek = false;
    double hrseek_pts = qvctx->precise_seek_pts;
    double tolerance = qvctx->precise_seek_backstep ? 0 : 0.005;
    if (qvctx->video_status == QV_STATUS_SYNCING) {
        hrseek = qvctx->precise_seek_active;
        if (!hrseek && qvctx->playback_pts != QV_NOPTS_VALUE) {
            hrseek = true;
            hrseek_pts = qvctx->playback_pts;
        }
    }
    if (vo_c->is_coverart) {
        *logical_eof = true;
        if (vo_has_frame(vo_c->vo))
            return VD_EOF;
        hrseek = false;
    }
    if (qvctx->num_next_frames >= frames_needed(qvctx, false))
        return VD_NEW_FRAME;
    int r = VD_PROGRESS;
    qv_frame frame = qv_pin_out_read(qv_filter_get_named_pin(vo_c->filter->f, "out"));
    if (frame.type == QV_FRAME_NONE) {
        r = vo_c->filter->got_output_eof ? VD_EOF : VD_WAIT;
    } else if (frame.type == QV_FRAME_EOF) {
        r = VD_EOF;
    } else if (frame.type == QV_FRAME_VIDEO) {
        qv_image *img = (qv_image *)frame.data;
        double end = get_play_end_pts(qvctx);
        if ((end != QV_NOPTS_VALUE && img->pts * qvctx->play_dir >= end * qvctx->play_dir) || qvctx->max_frames == 0) {
            qv_pin_out_unread(qv_filter_get_named_pin(vo_c->filter->f, "out"), frame);
            r = VD_EOF;
        } else if ((hrseek && img->pts * qvctx->play_dir < hrseek_pts - tolerance) || qvctx->precise_seek_lastframe) {
            qv_image_unrefp(&qvctx->saved_frame);
            qvctx->saved_frame = img;
        } else {
            if (qvctx->precise_seek_backstep) {
                if (qvctx->saved_frame) {
                    add_new_frame(qvctx, qvctx->saved_frame);
                    qvctx->saved_frame = nullptr;
                } else {
                    QV_WARN(qvctx->log, "Backstep failed.\n");
                }
                qvctx->precise_seek_backstep = false;
            }
            qv_image_unrefp(&qvctx->saved_frame);
            add_new_frame(qvctx, img);
        }
    } else {
        QV_ERR(qvctx->log, "unexpected frame type %s\n", qv_frame_type_str(frame.type));
        qv_frame_unref(&frame);
        return VD_ERROR;
    }
    if (!hrseek && !qvctx->precise_seek_lastframe)
        qv_image_unrefp(&qvctx->saved_frame);
    if (r == VD_EOF) {
        if (qvctx->saved_frame) {
            add_new_frame(qvctx, qvctx->saved_frame);
            qvctx->saved_frame = nullptr;
        }
        *logical_eof = true;
    }
    if (qvctx->num_next_frames >= frames_needed(qvctx, *logical_eof) && qvctx->num_next_frames)
        return VD_NEW_FRAME;
    return r;
}

// Whether the decoder ended the stream by itself (its decoding failed for
// good).
static bool check_for_forced_eof(track *t)
{
    bool forced = false;
    if (t->dec)
        qv_decoder_wrapper_control(t->dec, DEC_CTRL_CHECK_FORCED_EOF, &forced);
    return forced;
}

static void handle_video_eof(QVContext *qvctx)
{
    vo_chain *vo_c = qvctx->vo_chain;
    qvctx->av_delay = 0;
    qvctx->av_difference = 0;
    if (qvctx->video_status <= QV_STATUS_PLAYING) {
        qvctx->video_status = QV_STATUS_DRAINING;
        get_relative_time(qvctx);
        if (qvctx->encode_lavc_ctx) {
            qvctx->frame_delay = 0;
        } else if (vo_c->is_sparse && !qvctx->ao_chain) {
            QV_VERBOSE(qvctx->log, "assuming this is an image\n");
            qvctx->frame_delay += qvctx->opts->image_display_duration;
        } else if (qvctx->last_frame_duration > 0) {
            QV_VERBOSE(qvctx->log, "using demuxer frame duration for last frame\n");
            qvctx->frame_delay += qvctx->last_frame_duration;
        } else {
            qvctx->frame_delay = 0;
        }
    }
    if (qvctx->video_status == QV_STATUS_DRAINING &&
        (vo_is_ready_for_frame(vo_c->vo, -1) || !vo_has_frame(vo_c->vo))) {
        qvctx->frame_delay -= get_relative_time(qvctx);
        qv_set_timeout(qvctx, qvctx->frame_delay);
        if (qvctx->frame_delay <= 0 || !vo_has_frame(vo_c->vo)) {
            QV_VERBOSE(qvctx->log, "video EOF reached\n");
            qvctx->video_status = QV_STATUS_EOF;
        }
    }
    if (!vo_c->is_sparse || !vo_c->sparse_eof_reported)
        QV_DBG(qvctx->log, "video EOF (status=%d)\n", qvctx->video_status);
    vo_c->sparse_eof_reported = vo_c->is_sparse;
}

// Applies "video-crop" to the queued images; an invalid crop is reported,
// reset to none and published.
static void apply_video_crop(QVContext *qvctx, vo *v)
{
    m_geometry *gm = &qvctx->opts->vo->video_crop;
    for (int n = 0; n < qvctx->num_next_frames; n++) {
        qv_image_params p = qvctx->next_frames[n]->params;
        if (gm->xy_valid || (gm->wh_valid && (gm->w > 0 || gm->h > 0)))
            m_rect_apply(&p.crop, p.w, p.h, gm);
        if (p.crop.x1 == 0 && p.crop.y1 == 0)
            return;
        if (!qv_image_crop_valid(&p)) {
            char *text = m_option_type_rect.print(nullptr, gm);
            QV_WARN(v->log, "Ignoring invalid --video-crop=%s for %dx%d image\n", text, p.w, p.h);
            ta_free(text);
            m_geometry none = {};
            qv_property_do("video-crop", PROP_ACTION_SET, &none, qvctx);
            return;
        }
        qvctx->next_frames[n]->params.crop = p.crop;
    }
}

// "VO: [driver] WxH => DWxDH format[sub-format]": the display size when the
// pixels are not square, the software format inside a hardware frame.
static void log_output_format(QVContext *qvctx, const qv_image_params *p)
{
    char size[64] = "";
    if (p->p_w != p->p_h) {
        int d_w, d_h;
        qv_image_params_get_dsize(p, &d_w, &d_h);
        snprintf(size, sizeof(size), " => %dx%d", d_w, d_h);
    }
    char fmt[32], sub[40] = "";
    qv_imgfmt_to_name_buf(fmt, sizeof(fmt), p->imgfmt);
    if (p->hw_subfmt) {
        char name[32];
        qv_imgfmt_to_name_buf(name, sizeof(name), p->hw_subfmt);
        snprintf(sub, sizeof(sub), "[%s]", name);
    }
    QV_INFO(qvctx->log, "VO: [%s] %dx%d%s %s%s\n", qvctx->vo_chain->vo->driver->name, p->w, p->h, size, fmt, sub);
}

// Reconfigures the output for the head image; false to wait or on failure.
static bool reconfig_output(QVContext *qvctx)
{
    vo_chain *vo_c = qvctx->vo_chain;
    qv_image *img = qvctx->next_frames[0];
    qv_image_params cur = vo_get_current_params(vo_c->vo);
    if (vo_c->vo->config_ok && qv_image_params_static_equal(&cur, &img->params)) {
        // Same picture format: only the per-frame colour metadata (HDR
        // levels, Dolby Vision mapping) follows the new image.
        vo *v = vo_c->vo;
        pthread_mutex_lock(&v->params_mutex);
        if (v->params)
            qv_image_params_update_dynamic(v->params, &img->params, v->has_peak_detect_values);
        pthread_mutex_unlock(&v->params_mutex);
        return true;
    }
    if (vo_still_displaying(vo_c->vo)) {
        vo_request_wakeup_on_done(vo_c->vo);
        return false;
    }
    log_output_format(qvctx, &img->params);
    QV_VERBOSE(qvctx->log, "VO: Description: %s\n", vo_c->vo->driver->description);
    if (vo_reconfig2(vo_c->vo, img) < 0) {
        qvctx->play_error = QOV_ERROR_VO_INIT_FAILED;
        QV_FATAL(qvctx->log, "Could not initialize video chain.\n");
        video_chain_failed(qvctx);
        qv_wakeup_core(qvctx);
        return false;
    }
    qv_notify(qvctx, QOV_EVENT_VIDEO_RECONFIG, nullptr);
    return true;
}

static void push_frame_history(QVContext *qvctx)
{
    if (!qvctx->past_frames)
        qvctx->past_frames = ta_xnew_array(qvctx, frame_info, 100);
    if (qvctx->num_past_frames == 100)
        qvctx->num_past_frames--;
    memmove(&qvctx->past_frames[1], &qvctx->past_frames[0], qvctx->num_past_frames * sizeof(frame_info));
    qvctx->past_frames[0] = (frame_info){.pts = qvctx->next_frames[0]->pts, .num_vsyncs = -1};
    qvctx->num_past_frames++;
    calculate_frame_duration(qvctx);
}

static vo_frame *build_frame(QVContext *qvctx, int64_t target)
{
    vo *v = qvctx->vo_chain->vo;
    int req = vo_get_num_req_frames(v);
    qv_assert(req >= 1 && req <= VO_MAX_REQ_FRAMES);
    vo_frame dummy = {};
    dummy.pts = target;
    dummy.duration = -1;
    dummy.num_vsyncs = 1;
    dummy.still = qvctx->step_frames > 0;
    dummy.can_drop = (qvctx->opts->frame_dropping & 1) != 0;
    dummy.num_frames = req < qvctx->num_next_frames ? req : qvctx->num_next_frames;
    for (int n = 0; n < dummy.num_frames; n++)
        dummy.frames[n] = qvctx->next_frames[n];
    // The copy holds its own references, freed with it.
    vo_frame *frame = vo_frame_ref(&dummy);
    double approx = qvctx->past_frames[0].approx_duration;
    if (!qvctx->opts->untimed && !(v->driver->caps & VO_CAPS_UNTIMED) && approx > 0) {
        double d = approx / qvctx->video_speed;
        d = d > 10 ? 10 : d;
        frame->duration = d * 1e9 > 0 ? d * 1e9 : 0;
    }
    return frame;
}

static void count_shown_frame(QVContext *qvctx, bool logical_eof)
{
    vo_chain *vo_c = qvctx->vo_chain;
    qvctx->video_frames_shown++;
    if (qvctx->video_status == QV_STATUS_SYNCING) {
        qvctx->video_status = QV_STATUS_READY;
        if (!qvctx->opts->video_latency_hacks) {
            vo_wait_frame(vo_c->vo);
            QV_VERBOSE(qvctx->log, "first video frame after restart shown\n");
        }
    }
    qv_notify(qvctx, QOV_EVENT_TICK, nullptr);
    if (logical_eof && !qvctx->num_next_frames && qvctx->ao_chain)
        qvctx->video_status = QV_STATUS_EOF;
    if (qvctx->video_status != QV_STATUS_EOF) {
        if (qvctx->step_frames > 0 && --qvctx->step_frames == 0) {
            set_pause_state(qvctx, true);
            step_frame_mute(qvctx, false);
        }
        if (qvctx->max_frames == 0 && !qvctx->stop_play)
            qvctx->stop_play = STOP_REASON_END_OF_FILE;
        if (qvctx->max_frames > 0)
            qvctx->max_frames--;
    }
    vo_c->underrun_reported = false;
    if (qvctx->video_status == QV_STATUS_EOF || qvctx->stop_play)
        qv_wakeup_core(qvctx);
}

void write_video(QVContext *qvctx)
{
    vo_chain *vo_c = qvctx->vo_chain;
    if (!vo_c)
        return;
    if (vo_c->filter->reconfig_happened) {
        vo_c->filter->reconfig_happened = false;
        qv_notify(qvctx, QOV_EVENT_VIDEO_RECONFIG, nullptr);
    }
    if (qvctx->video_status == QV_STATUS_READY || (qvctx->paused && qvctx->video_status > QV_STATUS_SYNCING))
        return;
    bool logical_eof = false;
    int r = video_output_image(qvctx, &logical_eof);
    QV_TRACE(qvctx->log, "video_output_image: r=%d/eof=%d/st=%s\n", r, logical_eof,
             chain_status_name(qvctx->video_status));
    if (r == VD_ERROR) {
        QV_FATAL(qvctx->log, "Could not initialize video chain.\n");
        video_chain_failed(qvctx);
        qv_wakeup_core(qvctx);
        return;
    }
    // "frames" is the number of frames to show: once that many were shown,
    // a frame already waiting is the end of the video, which then drains as
    // at the end of the stream, so the last frame is shown for its duration.
    if (r == VD_NEW_FRAME && qvctx->max_frames == 0)
        r = VD_EOF;
    if (r == VD_WAIT) {
        if (qvctx->video_status == QV_STATUS_PLAYING && !vo_still_displaying(vo_c->vo) && !vo_c->underrun_reported)
            vo_c->underrun = vo_c->underrun_reported = true;
        return;
    }
    if (r == VD_PROGRESS || r == VD_NEW_FRAME) {
        if (qvctx->video_status > QV_STATUS_PLAYING)
            qvctx->video_status = QV_STATUS_PLAYING;
        if (r == VD_PROGRESS) {
            qv_wakeup_core(qvctx);
            return;
        }
    }
    if (r == VD_EOF) {
        qv_decoder_wrapper *dec = vo_c->track ? vo_c->track->dec : nullptr;
        // Hardware frames the filters cannot take: decode in software and
        // go on from there.
        if (vo_c->filter->failed_output_conversion && dec &&
            qv_decoder_wrapper_control(dec, DEC_CTRL_FORCE_HWDEC_FALLBACK, nullptr) == CONTROL_OK) {
            qv_output_chain_reset_harder(vo_c->filter);
            qv_wakeup_core(qvctx);
            return;
        }
        if (vo_c->track && check_for_forced_eof(vo_c->track)) {
            uninit_video_chain(qvctx);
            handle_force_window(qvctx, true);
            return;
        }
        if (vo_c->filter->failed_output_conversion) {
            QV_FATAL(qvctx->log, "Could not initialize video chain.\n");
            video_chain_failed(qvctx);
            qv_wakeup_core(qvctx);
            return;
        }
        handle_video_eof(qvctx);
        return;
    }
    if (logical_eof && qvctx->num_next_frames == 1 && use_video_lookahead(qvctx) && !qvctx->num_past_frames &&
        !vo_c->is_sparse && qvctx->next_frames[0]->pts == 0) {
        QV_VERBOSE(qvctx->log, "assuming single-image video stream\n");
        vo_c->is_sparse = true;
    }
    apply_video_crop(qvctx, vo_c->vo);
    if (!reconfig_output(qvctx))
        return;
    qvctx->frame_delay -= get_relative_time(qvctx);
    update_avsync_before_frame(qvctx);
    if (qvctx->osd)
        osd_set_force_video_pts(qvctx->osd, QV_NOPTS_VALUE);
    if (!update_subtitles(qvctx, qvctx->next_frames[0]->pts)) {
        QV_VERBOSE(qvctx->log, "Video frame delayed due to waiting on subtitles.\n");
        return;
    }
    double delay = qvctx->frame_delay <= -1 ? -1 : qvctx->frame_delay;
    int64_t target = qv_time_ns() + (int64_t)(delay * 1e9);
    if (qvctx->display_sync_active)
        target = -1;
    if (!vo_is_ready_for_frame(vo_c->vo, target))
        return;
    // The muxer interleaves both streams: no video ahead of an audio output
    // that is still to be opened.
    if (qvctx->encode_lavc_ctx && qvctx->ao_chain && !qvctx->ao)
        return;
    if (audio_encoder_lags(qvctx, qvctx->next_frames[0]->pts))
        return;
    push_frame_history(qvctx);
    vo_frame *frame = build_frame(qvctx, target);
    qv_image *head = qvctx->next_frames[0];
    qvctx->video_pts = head->pts;
    qvctx->last_frame_duration = head->pkt_duration / qvctx->video_speed;
    memmove(&qvctx->next_frames[0], &qvctx->next_frames[1], (qvctx->num_next_frames - 1) * sizeof(qv_image *));
    qvctx->num_next_frames--;
    qv_image_unrefp(&head);
    schedule_frame(qvctx, frame);
    // The OSD drawn with this frame shows the state it belongs to.
    qvctx->osd_force_update = true;
    update_osd_msg(qvctx);
    // The output counts vsyncs down only for display-synced frames, and takes
    // the next frame only once the current one has none left.
    if (!frame->display_synced)
        frame->num_vsyncs = 0;
    vo_queue_frame(vo_c->vo, frame);
    check_framedrop(qvctx, vo_c);
    if (qvctx->num_next_frames)
        handle_new_frame(qvctx);
    // Fetch the next image at once, while the output takes this one: else
    // decoding waits for the output to take the frame and wake the core,
    // and each frame pays both thread hand-offs on top of its decoding.
    if (qvctx->num_next_frames < frames_needed(qvctx, logical_eof))
        qv_set_timeout(qvctx, 0);
    count_shown_frame(qvctx, logical_eof);
}

int handle_force_window(QVContext *qvctx, bool force)
{
    bool act = qvctx->stop_play || qvctx->playback_initialized || force;
    vo_chain *vo_c = qvctx->vo_chain;
    bool stalled = qvctx->playback_initialized && qvctx->restart_complete && qvctx->video_status == QV_STATUS_EOF &&
                   vo_c && !vo_c->vo->config_ok;
    if (vo_c && !stalled)
        return 0;
    int mode = qvctx->opts->force_vo;
    if (mode == 0) {
        if (act && !vo_c)
            uninit_video_out(qvctx);
        return 0;
    }
    if (mode == 1 && !act)
        return 0;
    if (!qvctx->video_out) {
        if (!create_video_out(qvctx))
            goto fail;
        // A new window shows the cursor until the auto-hide hides it.
        qvctx->mouse_cursor_visible = true;
    }
    if (!qvctx->video_out->config_ok || force) {
        vo *v = qvctx->video_out;
        unsigned char fmts[VO_NUM_IMGFMTS];
        vo_query_formats(v, fmts);
        int fmt = 0;
        if (fmts[1011 - IMGFMT_START])
            fmt = 1011;
        for (int n = 1000; !fmt && n <= 1556; n++)
            fmt = fmts[n - IMGFMT_START] ? n : 0;
        qv_image_params p = {};
        p.imgfmt = fmt;
        p.w = 960;
        p.h = 540;
        p.p_w = p.p_h = 1;
        p.force_window = true;
        p.color.primaries = QV_CSP_PRIM_BT_709;
        p.color.transfer = QV_CSP_TRC_SRGB;
        p.repr.sys = QV_CSP_RGB;
        if (!fmt || vo_reconfig(v, &p) < 0)
            goto fail;
        update_window_title(qvctx, false);
        update_content_type(qvctx, qvctx->current_track[0][TRACK_VIDEO]);
        update_screensaver_state(qvctx);
        vo_set_paused(v, true);
        vo_redraw(v);
        qv_notify(qvctx, QOV_EVENT_VIDEO_RECONFIG, nullptr);
    }
    return 0;
fail:
    qvctx->opts->force_vo = 0;
    qv_notify_property(qvctx, "force-window");
    uninit_video_out(qvctx);
    QV_FATAL(qvctx->log, "Error opening/initializing the VO window.\n");
    return -1;
}
