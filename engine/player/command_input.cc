// Command handlers of input sections, key bindings and artificial keys.
#include "common/msg.h"
#include "input/cmd.h"
#include "input/input.h"
#include "input/key_names.h"
#include "input/keycodes.h"
#include "misc/bstr.h"
#include "player/command.h"
#include "player/command_io_handlers.h"
#include "player/core.h"
#include "video/out/vo.h"

void cmd_enable_input_section(qv_cmd_ctx *cmd)
{
    qv_input_enable_section(cmd->qvctx->input, cmd->args[0].v.o.str, cmd->args[1].v.o.int_);
}

void cmd_disable_input_section(qv_cmd_ctx *cmd)
{
    qv_input_disable_section(cmd->qvctx->input, cmd->args[0].v.o.str);
}

void cmd_define_input_section(qv_cmd_ctx *cmd)
{
    bool force = cmd->args[2].v.o.int_ == 1;
    qv_input_define_section(cmd->qvctx->input, cmd->args[0].v.o.str, (char *)"<api>", cmd->args[1].v.o.str,
                            !force, cmd->cmd->sender);
}

void cmd_key_bind(qv_cmd_ctx *cmd)
{
    const char *key = cmd->args[0].v.o.str;
    const char *comment = cmd->args[2].v.o.str;
    if (!qv_input_bind_key(cmd->qvctx->input, key, bstr0(cmd->args[1].v.o.str),
                           comment && comment[0] ? comment : nullptr)) {
        QV_ERR(cmd->qvctx->log, "'%s' is not a valid input name.\n", key);
        cmd->success = false;
    }
}

// "keypress", "keydown" and "keyup": the row's key state with the named key.
void cmd_key(qv_cmd_ctx *cmd)
{
    int state = *(const int *)cmd->priv;
    const char *name = cmd->args[0].v.o.str;
    qv_input_ctx *input = cmd->qvctx->input;
    if (state == QV_KEY_STATE_UP && (!name || !name[0])) {
        qv_input_put_key_artificial(input, QV_INPUT_RELEASE_ALL, 1);
        return;
    }
    int code = qv_input_get_key_from_name(name);
    if (code < 0) {
        QV_ERR(cmd->qvctx->log, "'%s' is not a valid input name.\n", name);
        cmd->success = false;
        return;
    }
    double scale = state == 0 && cmd->num_args > 1 ? cmd->args[1].v.o.double_ : 1.0;
    qv_input_put_key_artificial(input, code | state, scale);
}

// "mouse": the pointer at (x, y), entering or leaving the video first when
// that changes, then optionally a click of button 0..19 (a double click
// for buttons 0..2).
void cmd_mouse(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    qv_input_ctx *input = qvctx->input;
    int x = cmd->args[0].v.o.int_, y = cmd->args[1].v.o.int_, button = cmd->args[2].v.o.int_;
    bool dbl = cmd->args[3].v.o.int_ == 1;
    if (button < -1 || button >= 20) {
        QV_ERR(qvctx->log, "%d is not a valid mouse button number.\n", button);
        cmd->success = false;
        return;
    }
    if (dbl && button > 2) {
        QV_ERR(qvctx->log, "%d is not a valid mouse button for double-clicks.\n", button);
        cmd->success = false;
        return;
    }
    if (qvctx->video_out && qvctx->video_out->config_ok) {
        osd_res res = osd_get_vo_res(qvctx->osd);
        bool inside = x >= 0 && y >= 0 && x < res.w && y < res.h;
        if (res.w && res.h && inside != qv_input_get_mouse_hover(input))
            qv_input_put_key_artificial(input, inside ? QV_KEY_MOUSE_ENTER : QV_KEY_MOUSE_LEAVE, 1);
    }
    qv_input_set_mouse_pos_artificial(input, x, y);
    if (button >= 0)
        qv_input_put_key_artificial(input, (dbl ? QV_MBTN_LEFT_DBL : QV_MBTN_LEFT) + button, 1);
}
