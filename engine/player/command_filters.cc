// The af and vf commands, the filter replacement they share with the option
// side effects, commands sent to labelled filters, and reloading the audio
// output.
#include <string.h>

#include "input/cmd.h"
#include "common/msg.h"
#include "filters/f_output_chain.h"
#include "filters/filter.h"
#include "options/m_config_frontend.h"
#include "options/m_option.h"
#include "options/options.h"
#include "player/command.h"
#include "player/command_handlers.h"
#include "player/command_support.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/property_commands.h"
#include "ta/ta.h"

static m_obj_settings **filter_list(QVContext *qvctx, int media)
{
    return media == TRACK_VIDEO ? &qvctx->opts->vf_settings : &qvctx->opts->af_settings;
}

static bool rebuild_filters(QVContext *qvctx, int media)
{
    if (media == TRACK_VIDEO) {
        return reinit_video_filters(qvctx) >= 0;
    }
    ao_chain *ao_c = qvctx->ao_chain;
    if (!ao_c)
        return true;
    if (!qv_output_chain_update_filters(ao_c->filter, qvctx->opts->af_settings)) {
        QV_ERR(qvctx->log, "Audio filter initialized failed!\n");
        return false;
    }
    update_playback_speed(qvctx);
    qv_notify(qvctx, QOV_EVENT_AUDIO_RECONFIG, nullptr);
    return true;
}

bool qv_replace_filters(QVContext *qvctx, int media, m_obj_settings *new_list)
{
    m_config_option *co = m_config_get_co(qvctx->option_config, bstr0(media == TRACK_VIDEO ? "vf" : "af"));
    m_obj_settings **slot = filter_list(qvctx, media);
    m_obj_settings *old = *slot;
    if (old == new_list)
        return rebuild_filters(qvctx, media);
    *slot = new_list;
    if (!rebuild_filters(qvctx, media)) {
        *slot = old;
        co->opt->type->free(&new_list);
        rebuild_filters(qvctx, media);
        return false;
    }
    co->opt->type->free(&old);
    m_config_notify_change_opt_ptr_notify(qvctx->option_config, slot);
    return true;
}

void cmd_filter(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    int media = *(const int *)cmd->priv;
    const char *name = media == TRACK_VIDEO ? "vf" : "af";
    m_config_option *co = m_config_get_co(qvctx->option_config, bstr0(name));
    char optname[20];
    snprintf(optname, sizeof(optname), "%s-%s", name, cmd->args[0].v.o.str);
    m_obj_settings *list = nullptr;
    co->opt->type->copy(co->opt, &list, filter_list(qvctx, media));
    bool ok = m_option_parse(qvctx->log, co->opt, bstr0(optname), bstr0(cmd->args[1].v.o.str), &list) >= 0;
    if (ok)
        ok = qv_replace_filters(qvctx, media, list);
    else
        co->opt->type->free(&list);
    cmd->success = ok;
    if (!cmd->msg_osd)
        return;
    if (ok)
        show_property_osd(qvctx, name, OSD_MODE_MSG);
    else
        set_osd_msg(qvctx, 1, qvctx->opts->osd_duration, "Changing filters failed!");
}

void cmd_filter_command(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    bool video = *(const int *)cmd->priv == TRACK_VIDEO;
    qv_output_chain *chain = nullptr;
    if (video && qvctx->vo_chain)
        chain = qvctx->vo_chain->filter;
    if (!video && qvctx->ao_chain)
        chain = qvctx->ao_chain->filter;
    if (!chain) {
        cmd->success = false;
        return;
    }
    struct qv_filter_command fc = {
        .type = QV_FILTER_COMMAND_TEXT,
        .target = cmd->args[3].v.o.str,
        .cmd = cmd->args[1].v.o.str,
        .arg = cmd->args[2].v.o.str,
    };
    cmd->success = qv_output_chain_command(chain, cmd->args[0].v.o.str, &fc);
}

void cmd_ao_reload(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    if (!qvctx->ao_chain)
        return;
    uninit_audio_chain(qvctx);
    uninit_audio_out(qvctx);
    reinit_audio_chain(qvctx);
    issue_refresh_seek(qvctx, SEEK_PREC_EXACT);
}
