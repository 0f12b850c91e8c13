// The commands that change properties: set, del, add, cycle, multiply,
// cycle-values and change-list.
#include <string.h>

#include "common/msg.h"
#include "input/cmd.h"
#include "options/m_option.h"
#include "options/m_property.h"
#include "options/options.h"
#include "player/command.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/property_commands.h"
#include "ta/ta.h"

int cmd_osd_level(qv_cmd_ctx *cmd)
{
    return cmd->msg_osd ? 1 : 4;
}

// An OSD message at the command's level; the command fails.
static void fail_msg(qv_cmd_ctx *cmd, const char *fmt, const char *name)
{
    QVContext *qvctx = cmd->qvctx;
    set_osd_msg(qvctx, cmd_osd_level(cmd), qvctx->opts->osd_duration, fmt, name);
    cmd->success = false;
}

static m_property *property_row(QVContext *qvctx, const char *name)
{
    return m_property_index_find(qvctx->command_ctx->property_index, name);
}

bool change_property_cmd(qv_cmd_ctx *cmd, const char *name, int action, void *arg)
{
    QVContext *qvctx = cmd->qvctx;
    m_property *row = nullptr;
    if (cmd->cmd->key_state & QV_CMD_KEY_FROM_INPUT_COMMANDS)
        row = property_row(qvctx, name);
    if (row)
        row->deferred_change = true;
    int r = qv_property_do(name, action, arg, qvctx);
    if (row)
        row->deferred_change = false;
    if (r == PROP_RESULT_UNKNOWN) {
        fail_msg(cmd, "Unknown property: '%s'", name);
    } else if (r == PROP_RESULT_OK || r == PROP_RESULT_UNAVAILABLE) {
        show_property_osd(qvctx, name, cmd->osd_mode);
        cmd->success &= r == PROP_RESULT_OK;
    } else if (r <= 0) {
        fail_msg(cmd, "Failed to set property '%s'", name);
    }
    return cmd->success;
}

void cmd_set(qv_cmd_ctx *cmd)
{
    change_property_cmd(cmd, cmd->args[0].v.o.str, PROP_ACTION_SET_STRING, cmd->args[1].v.o.str);
}

void cmd_del(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    const char *name = cmd->args[0].v.o.str;
    int r = qv_property_do(name, PROP_ACTION_DELETE, nullptr, qvctx);
    if (r == PROP_RESULT_OK)
        set_osd_msg(qvctx, cmd_osd_level(cmd), qvctx->opts->osd_duration, "Deleted property: '%s'", name);
    else if (r == PROP_RESULT_UNKNOWN)
        fail_msg(cmd, "Unknown property: '%s'", name);
    else
        fail_msg(cmd, "Failed to set property '%s'", name);
}

// Whether a step of the type is one scaled step rather than whole units.
static bool steps_continuously(const m_option_type *t)
{
    return t == &m_option_type_aspect || t == &m_option_type_time || t == &m_option_type_float ||
           t == &m_option_type_double;
}

void cmd_add_cycle(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    qv_cmd *c = cmd->cmd;
    const char *name = cmd->args[0].v.o.str;
    bool wrap = cmd->priv != nullptr;
    m_option type = {};
    bool typed = qv_property_do(name, PROP_ACTION_GET_TYPE, &type, qvctx) > 0;
    if ((c->key_state & QV_CMD_KEY_REPEATED) && typed && (type.type->flags & OPT_TYPE_CHOICE) &&
        !(c->flags & QV_ALLOW_REPEAT)) {
        QV_VERBOSE(qvctx->log, "Dropping command '%s' from auto-repeated key.\n",
                   c->source_text ? c->source_text : c->name);
        return;
    }
    double value = cmd->args[1].v.o.double_;
    if (!typed || steps_continuously(type.type)) {
        m_property_switch_arg s = {.inc = value * c->scale, .wraparound = wrap};
        change_property_cmd(cmd, name, PROP_ACTION_SWITCH, &s);
        return;
    }
    for (int n = 0; n < c->scale_units; n++) {
        m_property_switch_arg s = {.inc = value, .wraparound = wrap};
        if (!change_property_cmd(cmd, name, PROP_ACTION_SWITCH, &s))
            break;
    }
}

void cmd_multiply(qv_cmd_ctx *cmd)
{
    double f = cmd->args[1].v.o.double_;
    change_property_cmd(cmd, cmd->args[0].v.o.str, PROP_ACTION_MULTIPLY, &f);
}

// Reports a failed read of a property; the command fails.
static void report_read_failure(qv_cmd_ctx *cmd, const char *name, int r)
{
    if (r == PROP_RESULT_UNAVAILABLE) {
        show_property_osd(cmd->qvctx, name, cmd->osd_mode);
        cmd->success = false;
    } else if (r == PROP_RESULT_UNKNOWN) {
        fail_msg(cmd, "Unknown property: '%s'", name);
    } else {
        fail_msg(cmd, "Failed to set property '%s'", name);
    }
}

// The index of the listed value equal to the current one, or -1.
static int find_current(QVContext *qvctx, m_option *type, void *cur, qv_cmd_arg *vals, int num)
{
    for (int n = 0; n < num; n++) {
        union m_option_value v = {};
        if (m_option_parse(qvctx->log, type, bstr0(type->name), bstr0(vals[n].v.o.str), &v) < 0)
            continue;
        bool eq = !type->type->equal || type->type->equal(type, cur, &v);
        if (type->type->free)
            type->type->free(&v);
        if (eq)
            return n;
    }
    return -1;
}

void cmd_cycle_values(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    int first = 0, dir = 1;
    if (cmd->num_args > 0 && strcmp(cmd->args[0].v.o.str, "!reverse") == 0) {
        first = 1;
        dir = -1;
    }
    int num = cmd->num_args - first - 1;
    if (num < 1) {
        QV_ERR(qvctx->log, "cycle-values command does not have any value arguments.\n");
        cmd->success = false;
        return;
    }
    const char *name = cmd->args[first].v.o.str;
    qv_cmd_arg *vals = &cmd->args[first + 1];
    m_option type = {};
    int r = qv_property_do(name, PROP_ACTION_GET_TYPE, &type, qvctx);
    union m_option_value cur = {};
    if (r > 0)
        r = qv_property_do(name, PROP_ACTION_GET, &cur, qvctx);
    if (r <= 0) {
        report_read_failure(cmd, name, r);
        return;
    }
    int idx = find_current(qvctx, &type, &cur, vals, num);
    if (type.type->free)
        type.type->free(&cur);
    if (idx < 0) {
        QV_VERBOSE(qvctx->log, "Current value not found. Picking default.\n");
        idx = dir > 0 ? 0 : num - 1;
    } else {
        idx = (idx + dir + num) % num;
    }
    change_property_cmd(cmd, name, PROP_ACTION_SET_STRING, vals[idx].v.o.str);
}
