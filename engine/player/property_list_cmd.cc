// The change-list command: one list operation ("append", "remove", ...) of
// the property's type applied to its current value.
#include <string.h>

#include "input/cmd.h"
#include "options/m_option.h"
#include "options/m_property.h"
#include "options/options.h"
#include "player/command.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/property_commands.h"
#include "ta/ta.h"

static bool has_action(const m_option_type *t, const char *op)
{
    for (const m_option_action *a = t->actions; a && a->name; a++) {
        if (strcmp(a->name, op) == 0)
            return true;
    }
    return false;
}

static void fail(qv_cmd_ctx *cmd, const char *fmt, const char *what)
{
    set_osd_msg(cmd->qvctx, cmd_osd_level(cmd), cmd->qvctx->opts->osd_duration, fmt, what);
    cmd->success = false;
}

void cmd_change_list(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    const char *name = cmd->args[0].v.o.str, *op = cmd->args[1].v.o.str, *value = cmd->args[2].v.o.str;
    m_option type = {};
    if (qv_property_do(name, PROP_ACTION_GET_TYPE, &type, qvctx) <= 0) {
        fail(cmd, "Unknown option: '%s'", name);
        return;
    }
    if (!has_action(type.type, op)) {
        fail(cmd, "Unknown action: '%s'", op);
        return;
    }
    union m_option_value val = {};
    if (qv_property_do(name, PROP_ACTION_GET, &val, qvctx) <= 0) {
        fail(cmd, "Could not read: '%s'", name);
        return;
    }
    char *optname = ta_asprintf(nullptr, "%s-%s", name, op);
    int r = m_option_parse(qvctx->log, &type, bstr0(optname), bstr0(value), &val);
    ta_free(optname);
    if (r >= 0 && qv_property_do(name, PROP_ACTION_SET, &val, qvctx) > 0)
        show_property_osd(qvctx, name, cmd->osd_mode);
    else
        fail(cmd, "Failed setting option: '%s'", name);
    if (type.type->free)
        type.type->free(&val);
}
