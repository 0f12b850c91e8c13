// Handlers of sub-step and sub-seek: moving the subtitle delay or the
// playback position to a neighbouring subtitle event.
#include "input/cmd.h"
#include "common/common.h"
#include "filters/f_decoder_wrapper.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "player/command.h"
#include "player/command_handlers.h"
#include "player/command_support.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/property_commands.h"
#include "sub/dec_sub.h"

static void step_delay(qv_cmd_ctx *cmd, int order, double now, double target)
{
    QVContext *qvctx = cmd->qvctx;
    float *delay = &qvctx->opts->subs_shared->sub_delay[order];
    *delay += (float)(now - target);
    m_config_notify_change_opt_ptr_notify(qvctx->option_config, delay);
    show_property_osd(qvctx, order ? "secondary-sub-delay" : "sub-delay", cmd->osd_mode);
}

static void seek_to_event(qv_cmd_ctx *cmd, double now, double target)
{
    QVContext *qvctx = cmd->qvctx;
    track *video = qvctx->current_track[0][TRACK_VIDEO];
    if (!video || video->image)
        target += 0.1 - 0.01;
    qv_mark_seek(qvctx);
    queue_seek(qvctx, SEEK_ABSOLUTE, target, SEEK_PREC_EXACT, SEEK_FLAG_DELAY);
    qv_cmd_seek_osd(cmd, target > now);
}

void cmd_sub_step_seek(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    if (!qvctx->playback_initialized) {
        cmd->success = false;
        return;
    }
    bool step = *(const bool *)cmd->priv;
    int order = cmd->args[1].v.o.int_ ? 1 : 0;
    track *t = qvctx->current_track[order][TRACK_SUB];
    double now = get_current_time(qvctx);
    if (!t || !t->d_sub || now == QV_NOPTS_VALUE)
        return;
    double req[2] = {now, (double)cmd->args[0].v.o.int_};
    if (sub_control(t->d_sub, SD_CTRL_SUB_STEP, req) != CONTROL_OK)
        return;
    if (step)
        step_delay(cmd, order, now, req[0]);
    else
        seek_to_event(cmd, now, req[0]);
}
