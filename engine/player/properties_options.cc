// Properties over the option layer and the property list: every option by
// name (globally or file-locally), the description of an option, and the
// names of all properties.
#include <float.h>
#include <string.h>

#include "misc/node.h"
#include "options/m_config_frontend.h"
#include "player/command.h"
#include "player/core.h"
#include "player/properties.h"
#include "player/properties_params.h"

static QVContext *qv_ctx(void *ctx)
{
    return (QVContext *)ctx;
}

static int string_list_type(void *arg)
{
    *(m_option *)arg = (m_option){.type = &m_option_type_string_list};
    return PROP_RESULT_OK;
}

static char **option_names(QVContext *qvctx)
{
    m_config *conf = qvctx->option_config;
    int count = m_config_get_co_count(conf);
    char **list = ta_xnew_array(nullptr, char *, count + 1);
    for (int n = 0; n < count; n++)
        list[n] = ta_xstrdup(list, m_config_get_co_index(conf, n)->name);
    list[count] = nullptr;
    return list;
}

// An inner action on one option, for "options" and "file-local-options".
static int access_option(QVContext *qvctx, m_config_option *co, int action, void *arg, bool local)
{
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = *co->opt;
        return PROP_RESULT_OK;
    case PROP_ACTION_GET:
        *(union m_option_value *)arg = {};
        co->opt->type->copy(co->opt, arg, co->data);
        return PROP_RESULT_OK;
    case PROP_ACTION_SET: {
        if (local && !qvctx->playing)
            return PROP_RESULT_ERROR;
        int r = m_config_set_option_raw(qvctx->option_config, co, arg, local ? SETOPT_BACKUP : 0);
        qv_wakeup_core(qvctx);
        return r < 0 ? PROP_RESULT_ERROR : PROP_RESULT_OK;
    }
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static int prop_options(void *ctx, m_property *prop, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    bool local = prop->priv != nullptr;
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        return string_list_type(arg);
    case PROP_ACTION_GET:
        *(char ***)arg = option_names(qvctx);
        return PROP_RESULT_OK;
    case PROP_ACTION_KEY_ACTION: {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        m_config_option *co = m_config_get_co(qvctx->option_config, bstr0(ka->key));
        if (!co)
            return PROP_RESULT_UNKNOWN;
        if (!co->data)
            return PROP_RESULT_UNAVAILABLE;
        return access_option(qvctx, co, ka->action, ka->arg, local);
    }
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

// The "choices" field: the names of a choice option's alternatives.
static void add_choices(qov_node *map, const m_option *opt)
{
    if (opt->type != &m_option_type_choice || !opt->priv)
        return;
    qov_node *list = node_map_add(map, "choices", QOV_FORMAT_NODE_ARRAY);
    for (const m_choice_entry *c = (const m_choice_entry *)opt->priv; c->name; c++)
    {
        qov_node *item = node_array_add(list, QOV_FORMAT_NONE);
        *item = (qov_node){.u = {.string = ta_xstrdup(list->u.list, c->name)}, .format = QOV_FORMAT_STRING};
    }
}

static void add_default_value(qov_node *map, const m_option *opt)
{
    if (!opt->type->get)
        return;
    const void *def = opt->defval ? opt->defval : &m_option_value_default;
    qov_node value = {};
    if (opt->type->get(opt, map->u.list, &value, (void *)def) < 0)
        return;
    *node_map_add(map, "default-value", QOV_FORMAT_NONE) = value;
}

static void describe_option(qov_node *map, m_config_option *co)
{
    const m_option *opt = co->opt;
    node_init(map, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_string(map, "name", co->name);
    node_map_add_string(map, "type", opt->type->name);
    node_map_add_flag(map, "set-from-commandline", co->marks & M_CFG_MARK_CMDLINE);
    node_map_add_flag(map, "set-locally", co->marks & M_CFG_MARK_FILE_LOCAL);
    node_map_add_flag(map, "expects-file", opt->flags & OPTF_FILE);
    add_default_value(map, opt);
    if (opt->min < opt->max && (opt->type->flags & OPT_TYPE_USES_RANGE)) {
        if (opt->min != DBL_MIN)
            node_map_add_double(map, "min", opt->min);
        if (opt->max != DBL_MAX)
            node_map_add_double(map, "max", opt->max);
    }
    add_choices(map, opt);
}

// option-info/<name>[/<field>]: the description map, or one of its fields.
static int prop_option_info(void *ctx, m_property *, int action, void *arg)
{
    if (action != PROP_ACTION_KEY_ACTION)
        return PROP_RESULT_NOT_IMPLEMENTED;
    m_property_action_arg *ka = (m_property_action_arg *)arg;
    bstr name;
    const char *rest;
    m_property_split_path(ka->key, &name, &rest);
    m_config_option *co = m_config_get_co(qv_ctx(ctx)->option_config, name);
    if (!co)
        return PROP_RESULT_UNKNOWN;
    qov_node info;
    describe_option(&info, co);
    if (!rest[0])
        return qv_property_node_map(ka->action, ka->arg, &info);
    m_property_action_arg field = {.key = rest, .action = ka->action, .arg = ka->arg};
    return qv_property_node_map(PROP_ACTION_KEY_ACTION, &field, &info);
}

static int prop_property_list(void *ctx, m_property *, int action, void *arg)
{
    command_ctx *cmd = qv_ctx(ctx)->command_ctx;
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        return string_list_type(arg);
    case PROP_ACTION_GET: {
        char **list = ta_xnew_array(nullptr, char *, cmd->num_properties + 1);
        for (int n = 0; n < cmd->num_properties; n++)
            list[n] = ta_xstrdup(list, cmd->properties[n].name);
        list[cmd->num_properties] = nullptr;
        *(char ***)arg = list;
        return PROP_RESULT_OK;
    }
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

const m_property qv_option_properties[] = {
    {.name = "options", .call = prop_options},
    {.name = "file-local-options", .call = prop_options, .priv = (void *)"local"},
    {.name = "option-info", .call = prop_option_info},
    {.name = "property-list", .call = prop_property_list},
    {},
};
