// The player's property list (fixed rows, then one row per option), its
// dispatch with logging, property references in texts, and the identity and
// change masks of properties that observers use.
#include <stdlib.h>
#include <string.h>

#include "audio/out/ao.h"
#include "common/common.h"
#include "common/msg.h"
#include "misc/node.h"
#include "misc/qv_assert.h"
#include "options/m_config_frontend.h"
#include "options/m_property.h"
#include "player/client.h"
#include "player/command.h"
#include "player/command_outputs.h"
#include "player/core.h"
#include "player/properties.h"
#include "ta/ta.h"

int qv_property_generic_option(void *ctx, m_property *prop, int action, void *arg)
{
    QVContext *qvctx = (QVContext *)ctx;
    m_config_option *co = m_config_get_co(qvctx->option_config, bstr0(prop->name));
    if (!co)
        return PROP_RESULT_UNKNOWN;
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = *co->opt;
        return PROP_RESULT_OK;
    case PROP_ACTION_GET:
        if (!co->data)
            return PROP_RESULT_NOT_IMPLEMENTED;
        // Callers pass a value of the option's own type, which can be
        // smaller than the whole value union.
        memset(arg, 0, co->opt->type->size);
        co->opt->type->copy(co->opt, arg, co->data);
        return PROP_RESULT_OK;
    case PROP_ACTION_SET:
        if (prop->deferred_change)
            co->marks |= M_CFG_MARK_DEFERRED;
        else
            co->marks &= ~M_CFG_MARK_DEFERRED;
        return m_config_set_option_raw(qvctx->option_config, co, arg, 0) >= 0 ? PROP_RESULT_OK : PROP_RESULT_ERROR;
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

int qv_property_alias(void *ctx, m_property *prop, int action, void *arg)
{
    return qv_property_do((const char *)prop->priv, action, arg, (QVContext *)ctx);
}

int qv_property_deprecated_alias(void *ctx, m_property *prop, int action, void *arg)
{
    QVContext *qvctx = (QVContext *)ctx;
    command_ctx *cmd = qvctx->command_ctx;
    bool warned = false;
    for (int n = 0; n < cmd->num_warned_deprecated; n++)
        warned |= strcmp(cmd->warned_deprecated[n], prop->name) == 0;
    if (!warned) {
        QV_WARN(qvctx->log, "Warning: property '%s' was replaced with '%s' and might be removed in the future.\n",
                prop->name, (const char *)prop->priv);
        QV_TARRAY_APPEND(cmd, cmd->warned_deprecated, cmd->num_warned_deprecated, ta_xstrdup(cmd, prop->name));
    }
    return qv_property_alias(ctx, prop, action, arg);
}

// The option row of a name: aliases followed to an option that has storage
// or is a plain option; false when the chain ends at a name that is no option.
static bool make_option_row(QVContext *qvctx, m_config_option *co, m_property *row)
{
    *row = (m_property){.name = co->name, .call = qv_property_generic_option, .is_option = true};
    if (co->opt->type != &m_option_type_alias)
        return true;
    const char *target = (const char *)co->opt->priv;
    row->priv = (void *)target;
    row->call = co->opt->deprecation_message ? qv_property_deprecated_alias : qv_property_alias;
    for (int depth = 0; depth < 100; depth++) {
        m_config_option *t = m_config_get_co_raw(qvctx->option_config, bstr0(target));
        if (!t)
            return false;
        if (t->opt->type != &m_option_type_alias)
            return true;
        target = (const char *)t->opt->priv;
    }
    return false;
}

void command_init(QVContext *qvctx)
{
    command_ctx *ctx = ta_xnew(qvctx, command_ctx);
    qvctx->command_ctx = ctx;
    ctx->last_seek_pts = QV_NOPTS_VALUE;
    ctx->marked_pts = QV_NOPTS_VALUE;
    // The fixed property table joins ahead of the option rows.
    int num_opts = m_config_get_co_count(qvctx->option_config);
    ctx->properties = ta_xnew_array(ctx, m_property, QV_PROPERTIES_BASE_COUNT + num_opts + 1);
    qv_properties_base(qvctx, ctx->properties);
    int count = QV_PROPERTIES_BASE_COUNT;
    ctx->properties[count] = (m_property){};
    m_property_index *fixed = m_property_index_new(nullptr, ctx->properties);
    for (int n = 0; n < num_opts; n++) {
        m_config_option *co = m_config_get_co_index(qvctx->option_config, n);
        if (co->opt->flags & OPTF_NO_PROPERTY)
            continue;
        m_property row;
        if (!make_option_row(qvctx, co, &row))
            continue;
        // One row per name: a fixed row or an earlier option of that name wins.
        bool taken = m_property_index_find(fixed, row.name) ||
                     m_config_get_co_raw(qvctx->option_config, bstr0(row.name)) != co;
        if (taken)
            continue;
        ctx->properties[count++] = row;
        ctx->properties[count] = (m_property){};
    }
    ta_free(fixed);
    ctx->num_properties = count;
    ctx->property_index = m_property_index_new(ctx, ctx->properties);
    node_init(&ctx->user_data, QOV_FORMAT_NODE_MAP, nullptr);
    ta_set_parent(ctx->user_data.u.list, ctx);
    node_init(&ctx->menu_data, QOV_FORMAT_NODE_ARRAY, nullptr);
    ta_set_parent(ctx->menu_data.u.list, ctx);
}

void command_uninit(QVContext *qvctx)
{
    qv_assert(!qvctx->cache_dump_cmd);
    qv_hooks_free(qvctx);
    qv_overlays_free(qvctx->command_ctx->overlays);
    if (qvctx->command_ctx->hotplug)
        ao_hotplug_destroy(qvctx->command_ctx->hotplug);
    ta_free(qvctx->command_ctx);
    qvctx->command_ctx = nullptr;
}

static void log_set_property(QVContext *qvctx, const char *name, int action, void *val, int r)
{
    while (action == PROP_ACTION_KEY_ACTION) {
        m_property_action_arg *ka = (m_property_action_arg *)val;
        action = ka->action;
        val = ka->arg;
    }
    if (action != PROP_ACTION_SET && action != PROP_ACTION_SWITCH && action != PROP_ACTION_SET_STRING &&
        action != PROP_ACTION_SET_NODE && action != PROP_ACTION_MULTIPLY)
        return;
    char *t = nullptr;
    if (action == PROP_ACTION_SET_STRING)
        t = ta_xstrdup(nullptr, (const char *)val);
    else if (action == PROP_ACTION_SET_NODE)
        t = m_option_type_node.print(nullptr, val);
    QV_VERBOSE(qvctx->log, "Set property: %s%s%s -> %d\n", name, t ? "=" : "", t ? t : "", r);
    ta_free(t);
}

int qv_property_do(const char *name, int action, void *val, QVContext *qvctx)
{
    command_ctx *ctx = qvctx->command_ctx;
    int r = m_property_do_indexed(qvctx->log, ctx->property_index, name, action, val, qvctx);
    if (qv_msg_test(qvctx->log, QV_MSGL_V))
        log_set_property(qvctx, name, action, val, r);
    return r;
}

char *qv_property_expand_string(QVContext *qvctx, const char *str)
{
    return m_properties_expand_string_indexed(qvctx->command_ctx->property_index, str, qvctx);
}

char *qv_property_expand_escaped_string(QVContext *qvctx, const char *str)
{
    bstr strb = bstr0(str);
    bstr dst = {};
    while (strb.len) {
        if (!qv_append_escaped_string(nullptr, &dst, &strb)) {
            ta_free(dst.start);
            return ta_xstrdup(nullptr, "(broken escape sequences)");
        }
        // A double quote ends an escaped string; here it is a literal one.
        if (bstr_eatstart0(&strb, "\""))
            bstr_xappend(nullptr, &dst, bstr0("\""));
    }
    char *r = qv_property_expand_string(qvctx, dst.start ? (char *)dst.start : "");
    ta_free(dst.start);
    return r;
}

void property_print_help(QVContext *qvctx)
{
    m_properties_print_help_list(qvctx->log, qvctx->command_ctx->properties);
}
