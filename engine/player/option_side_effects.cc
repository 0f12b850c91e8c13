// The side effects of a changed option, by change flag and by option.
#include <string.h>

#include "demux/demux.h"
#include "filters/f_decoder_wrapper.h"
#include "input/input.h"
#include "input/ipc.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "player/client.h"
#include "player/clipboard.h"
#include "player/command.h"
#include "player/command_support.h"
#include "player/core.h"
#include "player/external_files.h"
#include "player/option_effects.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/property_commands.h"
#include "sub/dec_sub.h"
#include "video/out/vo.h"

namespace {

bool is_opt(qv_option_callback cb, const void *data)
{
    return cb.co && cb.co->data == data;
}

void update_subtitles_for(QVContext *qvctx, int flags)
{
    for (int order = 0; order < 2; order++) {
        track *t = qvctx->current_track[order][TRACK_SUB];
        uint64_t f = flags;
        if (!t || !t->d_sub || sub_control(t->d_sub, SD_CTRL_UPDATE_OPTS, &f) != CONTROL_OK)
            continue;
        if (flags & (UPDATE_SUB_FILTERS | UPDATE_SUB_HARD)) {
            sub_redecode_cached_packets(t->d_sub);
            sub_reset(t->d_sub);
            if (t->selected)
                reselect_demux_stream(qvctx, t, true);
        }
    }
    redraw_subs(qvctx);
    if (qvctx->osd)
        osd_changed(qvctx->osd);
}

void refresh_seek(QVContext *qvctx)
{
    if (qvctx->current_track[0][TRACK_VIDEO])
        queue_seek(qvctx, SEEK_RELATIVE, 0, SEEK_PREC_EXACT, 0);
}

void update_image_params(QVContext *qvctx)
{
    track *vt = qvctx->current_track[0][TRACK_VIDEO];
    if (vt && vt->dec) {
        qv_decoder_wrapper_reset_params(vt->dec);
        qv_force_video_refresh(qvctx);
    }
}

void restart_ipc(QVContext *qvctx, qv_option_callback cb)
{
    QVOpts *o = qvctx->opts;
    if (qvctx->initialized && (is_opt(cb, &o->ipc_path) || is_opt(cb, &o->ipc_client))) {
        qv_uninit_ipc(qvctx->ipc_ctx);
        qvctx->ipc_ctx = qv_init_ipc(qvctx->clients, qvctx->global);
    }
}

void rebuild_video_out(QVContext *qvctx)
{
    uninit_video_out(qvctx);
    handle_force_window(qvctx, false);
    reinit_video_chain(qvctx);
    refresh_seek(qvctx);
    qv_wakeup_core(qvctx);
}

void rebuild_audio(QVContext *qvctx, int flags)
{
    if ((flags & UPDATE_AUDIO) && qvctx->ao_chain) {
        uninit_audio_chain(qvctx);
        uninit_audio_out(qvctx);
        reinit_audio_chain(qvctx);
        issue_refresh_seek(qvctx, SEEK_PREC_EXACT);
    }
    if (flags & UPDATE_SCREENSAVER)
        update_screensaver_state(qvctx);
    if ((flags & UPDATE_VOLUME) && qvctx->ao)
        audio_update_volume(qvctx);
    if (flags & UPDATE_LAVFI_COMPLEX)
        update_lavfi_complex(qvctx);
}

void reinit_hwdec(QVContext *qvctx)
{
    track *vt = qvctx->current_track[0][TRACK_VIDEO];
    if (!vt || !vt->dec)
        return;
    qv_decoder_wrapper_control(vt->dec, DEC_CTRL_REINIT, nullptr);
    qv_osd_force_update(qvctx);
    qv_notify(qvctx, QOV_EVENT_VIDEO_RECONFIG, nullptr);
    if (qvctx->video_pts != QV_NOPTS_VALUE)
        queue_seek(qvctx, SEEK_ABSOLUTE, qvctx->video_pts, SEEK_PREC_EXACT, 0);
}

void rebuild_decoders(QVContext *qvctx, int flags)
{
    if ((flags & UPDATE_AUDIO_DECODER) && qvctx->ao_chain) {
        uninit_audio_chain(qvctx);
        reinit_audio_chain(qvctx);
    }
    if ((flags & UPDATE_VIDEO_DECODER) && qvctx->vo_chain) {
        uninit_video_chain(qvctx);
        reinit_video_chain(qvctx);
        refresh_seek(qvctx);
    }
}

void run_flag_effects(QVContext *qvctx, qv_option_callback cb)
{
    int flags = cb.flags;
    if (flags & UPDATE_LOGGING)
        qv_update_logging(qvctx, false);
    if (flags & (UPDATE_SUB_FILTERS | UPDATE_OSD | UPDATE_SUB_HARD))
        update_subtitles_for(qvctx, flags);
    if (flags & UPDATE_IMAGE_PARAMS)
        update_image_params(qvctx);
    if (flags & UPDATE_INPUT)
        qv_input_update_opts(qvctx->input);
    if (flags & UPDATE_CLIPBOARD)
        reinit_clipboard(qvctx, &qvctx->clipboard, &qvctx->video_out);
    if (flags & UPDATE_SUB_EXTS)
        qv_update_subtitle_exts(qvctx->opts);
    restart_ipc(qvctx, cb);
    if ((flags & UPDATE_VO) && qvctx->video_out)
        rebuild_video_out(qvctx);
    rebuild_audio(qvctx, flags);
    if ((flags & UPDATE_RENDER_OPTS) && qvctx->video_out) {
        vo_control(qvctx->video_out, VO_CTRL_UPDATE_RENDER_OPTS, nullptr);
        qv_wakeup_core(qvctx);
    }
    if (flags & UPDATE_HWDEC)
        reinit_hwdec(qvctx);
    // The next open drops a prefetched demuxer made with the old options.
    if (flags & UPDATE_DEMUXER)
        qvctx->demuxer_changed = true;
    rebuild_decoders(qvctx, flags);
}

}  // namespace

void qv_option_run_callback(QVContext *qvctx, qv_option_callback cb)
{
    run_flag_effects(qvctx, cb);
    if (cb.co)
        qv_option_run_named_effects(qvctx, cb.co);
}
