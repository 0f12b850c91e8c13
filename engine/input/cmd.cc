// Command parsing: a text line with prefixes, quoting, several commands and a
// comment; arrays and maps of arguments; checked against the command table.
#include "input/cmd.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "common/common.h"
#include "common/msg.h"
#include "misc/json.h"
#include "misc/node.h"
#include "input/cmd_internal.h"
#include "ta/ta.h"

namespace qv_cmdparse {

struct flag_word {
    const char *name;
    int remove, add;
};

const flag_word cmd_flags[] = {
    {"no-osd", QV_ON_OSD_FLAGS, QV_ON_OSD_NO},
    {"osd-bar", QV_ON_OSD_FLAGS, QV_ON_OSD_BAR},
    {"osd-msg", QV_ON_OSD_FLAGS, QV_ON_OSD_MSG},
    {"osd-msg-bar", QV_ON_OSD_FLAGS, QV_ON_OSD_MSG | QV_ON_OSD_BAR},
    {"osd-auto", QV_ON_OSD_FLAGS, QV_ON_OSD_AUTO},
    {"expand-properties", 0, QV_EXPAND_PROPERTIES},
    {"raw", QV_EXPAND_PROPERTIES, 0},
    {"repeatable", QV_DISALLOW_REPEAT, QV_ALLOW_REPEAT},
    {"nonrepeatable", QV_ALLOW_REPEAT, QV_DISALLOW_REPEAT},
    {"nonscalable", 0, QV_DISALLOW_SCALE},
    {"async", QV_SYNC_CMD, QV_ASYNC_CMD},
    {"sync", QV_ASYNC_CMD, QV_SYNC_CMD},
};

bool apply_flag(qv_cmd *cmd, bstr word)
{
    for (const flag_word &f : cmd_flags) {
        if (bstr_equals0(word, f.name)) {
            cmd->flags = (cmd->flags & ~f.remove) | f.add;
            return true;
        }
    }
    return false;
}

void destroy_cmd(void *ptr)
{
    qv_cmd *cmd = (qv_cmd *)ptr;
    for (int n = 0; n < cmd->nargs; n++) {
        qv_cmd_arg *arg = &cmd->args[n];
        if (arg->type && arg->type->type->free)
            arg->type->type->free(&arg->v.o);
        else if (!arg->type && cmd->def == &qv_cmd_list) {
            for (qv_cmd *sub = arg->v.chain; sub;) {
                qv_cmd *next = sub->queue_next;
                ta_free(sub);
                sub = next;
            }
        }
    }
}

qv_cmd *new_cmd(void *ta_parent)
{
    qv_cmd *cmd = ta_xnew(ta_parent, qv_cmd);
    ta_set_destructor(cmd, destroy_cmd);
    cmd->scale = 1.0;
    cmd->scale_units = 1;
    return cmd;
}

std::atomic<const char *const *> disabled_rows{nullptr};

bool is_disabled(const char *name)
{
    const char *const *list = disabled_rows.load();
    for (; list && *list; list++) {
        if (strcmp(*list, name) == 0)
            return true;
    }
    return false;
}

bool find_cmd(qv_log *log, qv_cmd *cmd, bstr name)
{
    if (name.len == 0) {
        QV_ERR(log, "Command name missing.\n");
        return false;
    }
    char nname[80];
    snprintf(nname, sizeof(nname), "%.*s", BSTR_P(name));
    for (int n = 0; nname[n]; n++) {
        if (nname[n] == '_')
            nname[n] = '-';
    }
    for (int n = 0; qv_cmds[n].name && !is_disabled(nname); n++) {
        if (strcmp(qv_cmds[n].name, nname) == 0) {
            cmd->def = &qv_cmds[n];
            cmd->name = (char *)cmd->def->name;
            return true;
        }
    }
    QV_ERR(log, "Command '%.*s' not found.\n", BSTR_P(name));
    return false;
}

int num_declared_args(const qv_cmd_def *cmd)
{
    int n = 0;
    while (n < QV_CMD_DEF_MAX_ARGS && cmd->args[n].type)
        n++;
    return n;
}

// The argument description of slot i (a variable-argument row repeats its
// last one), or null when the row has none there.
const m_option *get_arg_type(const qv_cmd_def *cmd, int i)
{
    int declared = num_declared_args(cmd);
    if (cmd->vararg && declared > 0 && i >= declared)
        return &cmd->args[declared - 1];
    return i < declared ? &cmd->args[i] : nullptr;
}

// The name of argument i for messages: its declared name or its number.
const char *arg_name(const qv_cmd *cmd, int i, char buf[12])
{
    const m_option *opt = get_arg_type(cmd->def, i);
    if (opt && opt->name && opt->name[0])
        return opt->name;
    snprintf(buf, 12, "%d", i + 1);
    return buf;
}

void ensure_args(qv_cmd *cmd, int count)
{
    while (cmd->nargs < count) {
        qv_cmd_arg arg = {};
        QV_TARRAY_APPEND(cmd, cmd->args, cmd->nargs, arg);
    }
}

bool finish_cmd(qv_log *log, qv_cmd *cmd)
{
    int declared = num_declared_args(cmd->def);
    for (int i = 0; i < QV_CMD_DEF_MAX_ARGS; i++) {
        // The repeated last argument of a variable-argument row is never
        // required: the handler judges how many values it needs.
        if (cmd->def->vararg && i == declared - 1 && i >= cmd->nargs)
            break;
        const m_option *opt = get_arg_type(cmd->def, i);
        if (!opt || i >= declared)
            break;
        if (i < cmd->nargs && cmd->args[i].type)
            continue;
        ensure_args(cmd, i + 1);
        qv_cmd_arg *arg = &cmd->args[i];
        if (opt->defval) {
            arg->v.o = {};
            opt->type->copy(opt, &arg->v.o, opt->defval);
        } else if (opt->flags & OPTF_OPTIONAL_PARAM) {
            arg->v.o = {};
        } else {
            char buf[12];
            QV_ERR(log, "Command %s: required argument %s not set.\n", cmd->name, arg_name(cmd, i, buf));
            return false;
        }
        arg->type = opt;
    }
    if (!(cmd->flags & (QV_ASYNC_CMD | QV_SYNC_CMD)))
        cmd->flags |= cmd->def->default_async ? QV_ASYNC_CMD : QV_SYNC_CMD;
    return true;
}

bool set_node_arg(qv_log *log, qv_cmd *cmd, int i, qov_node *val)
{
    const m_option *opt = get_arg_type(cmd->def, i);
    if (!opt) {
        QV_ERR(log, "Command %s: has only %d arguments.\n", cmd->name, i);
        return false;
    }
    char buf[12];
    if (i < cmd->nargs && cmd->args[i].type) {
        QV_ERR(log, "Command %s: argument %s was already set.\n", cmd->name, arg_name(cmd, i, buf));
        return false;
    }
    union m_option_value v = {};
    int r = m_option_set_node_or_string(log, opt, cmd->name, &v, val);
    if (r < 0) {
        if (val->format == QOV_FORMAT_STRING) {
            QV_ERR(log, "Command %s: argument %s can't be parsed: %s.\n", cmd->name, arg_name(cmd, i, buf),
                   m_option_strerror(r));
        } else {
            QV_ERR(log, "Command %s: argument %s has incompatible type.\n", cmd->name, arg_name(cmd, i, buf));
        }
        return false;
    }
    ensure_args(cmd, i + 1);
    cmd->args[i].type = opt;
    cmd->args[i].v.o = v;
    return true;
}

// The finished command, or null (and the command freed) when it is not.
qv_cmd *finish_or_free(qv_log *log, qv_cmd *cmd, bool ok)
{
    if (ok && finish_cmd(log, cmd))
        return cmd;
    ta_free(cmd);
    return nullptr;
}

qv_cmd *parse_node_array(qv_log *log, qov_node_list *list)
{
    qv_cmd *cmd = new_cmd(nullptr);
    int cur = 0;
    while (cur < list->num) {
        qov_node *v = &list->values[cur];
        if (v->format != QOV_FORMAT_STRING || !apply_flag(cmd, bstr0(v->u.string)))
            break;
        cur++;
    }
    bstr name = {};
    if (cur < list->num && list->values[cur].format == QOV_FORMAT_STRING)
        name = bstr0(list->values[cur].u.string);
    bool ok = find_cmd(log, cmd, name);
    for (int i = 0; ok && ++cur < list->num; i++)
        ok = set_node_arg(log, cmd, i, &list->values[cur]);
    return finish_or_free(log, cmd, ok);
}

bool apply_flag_list(qv_cmd *cmd, qov_node *flags)
{
    if (flags->format != QOV_FORMAT_NODE_ARRAY)
        return false;
    for (int n = 0; n < flags->u.list->num; n++) {
        qov_node *f = &flags->u.list->values[n];
        if (f->format != QOV_FORMAT_STRING || !apply_flag(cmd, bstr0(f->u.string)))
            return false;
    }
    return true;
}

qv_cmd *parse_node_map(qv_log *log, qov_node_list *list)
{
    qv_cmd *cmd = new_cmd(nullptr);
    qov_node map = {.u = {.list = list}, .format = QOV_FORMAT_NODE_MAP};
    qov_node *name = node_map_get(&map, "name");
    if (!name || name->format != QOV_FORMAT_STRING || !find_cmd(log, cmd, bstr0(name->u.string)))
        goto error;
    if (cmd->def->vararg) {
        QV_ERR(log, "Command %s: this command uses a variable number of arguments, which does not work with "
                    "named arguments.\n", cmd->name);
        goto error;
    }
    for (int n = 0; n < list->num; n++) {
        const char *key = list->keys[n];
        qov_node *val = &list->values[n];
        if (strcmp(key, "name") == 0)
            continue;
        if (strcmp(key, "_flags") == 0) {
            if (!apply_flag_list(cmd, val))
                goto error;
            continue;
        }
        int arg = -1;
        for (int i = 0; i < num_declared_args(cmd->def); i++) {
            if (strcmp(cmd->def->args[i].name, key) == 0)
                arg = i;
        }
        if (arg < 0) {
            QV_ERR(log, "Command %s: no argument %s.\n", cmd->name, key);
            goto error;
        }
        if (!set_node_arg(log, cmd, arg, val))
            goto error;
    }
    return finish_or_free(log, cmd, true);
error:
    return finish_or_free(log, cmd, false);
}

}  // namespace qv_cmdparse

using namespace qv_cmdparse;

qv_cmd *qv_input_parse_cmd_node(qv_log *log, qov_node *node)
{
    if (node->format == QOV_FORMAT_NODE_ARRAY)
        return parse_node_array(log, node->u.list);
    if (node->format == QOV_FORMAT_NODE_MAP)
        return parse_node_map(log, node->u.list);
    return nullptr;
}

qv_cmd *qv_input_parse_cmd_strv(qv_log *log, const char **args)
{
    void *tmp = ta_new_context(nullptr);
    qov_node node = {};
    node_init(&node, QOV_FORMAT_NODE_ARRAY, nullptr);
    ta_set_parent(node_get_alloc(&node), tmp);
    for (int n = 0; args && args[n]; n++) {
        qov_node *item = node_array_add(&node, QOV_FORMAT_NONE);
        item->format = QOV_FORMAT_STRING;
        item->u.string = ta_xstrdup(node_get_alloc(&node), args[n]);
    }
    qv_cmd *cmd = qv_input_parse_cmd_node(log, &node);
    ta_free(tmp);
    return cmd;
}

qv_cmd *qv_cmd_clone(void *talloc_ctx, qv_cmd *cmd)
{
    qv_cmd *ncmd = new_cmd(talloc_ctx);
    *ncmd = *cmd;
    ncmd->args = nullptr;
    ncmd->nargs = 0;
    ncmd->queue_next = nullptr;
    ncmd->sender = nullptr;
    ncmd->source_text = ta_strdup(ncmd, cmd->source_text);
    ncmd->comment = ta_strdup(ncmd, cmd->comment);
    ncmd->key_name = ta_strdup(ncmd, cmd->key_name);
    ncmd->key_text = ta_strdup(ncmd, cmd->key_text);
    ensure_args(ncmd, cmd->nargs);
    for (int n = 0; n < cmd->nargs; n++) {
        qv_cmd_arg *src = &cmd->args[n], *dst = &ncmd->args[n];
        dst->type = src->type;
        if (src->type) {
            src->type->type->copy(src->type, &dst->v.o, &src->v.o);
        } else if (cmd->def == &qv_cmd_list) {
            qv_cmd **tail = &dst->v.chain;
            for (qv_cmd *sub = src->v.chain; sub; sub = sub->queue_next) {
                *tail = qv_cmd_clone(nullptr, sub);
                tail = &(*tail)->queue_next;
            }
        }
    }
    return ncmd;
}

void qv_cmd_free(qv_cmd *cmd)
{
    ta_free(cmd);
}

void qv_cmd_dump(qv_log *log, int msgl, const char *header, qv_cmd *cmd)
{
    if (!qv_msg_test(log, msgl))
        return;
    if (header)
        qv_msg(log, msgl, "%s ", header);
    if (!cmd) {
        qv_msg(log, msgl, "(NULL)\n");
        return;
    }
    qv_msg(log, msgl, "%s, flags=%d, args=[", cmd->name, cmd->flags);
    int argc = num_declared_args(cmd->def);
    for (int n = 0; n < cmd->nargs; n++) {
        const qv_cmd_arg *arg = &cmd->args[n];
        // The "list" row declares no arguments: its one entry is the chain.
        const char *argname = argc ? cmd->def->args[n < argc ? n : argc - 1].name : "";
        char *s = arg->type && arg->type->type->print ? arg->type->type->print(arg->type, &arg->v.o) : nullptr;
        char *esc = nullptr;
        qov_node node = {.u = {.string = s ? s : (char *)"(NULL)"}, .format = QOV_FORMAT_STRING};
        if (json_write(&esc, &node) < 0)
            esc = nullptr;
        qv_msg(log, msgl, "%s%s=%s", n ? ", " : "", argname ? argname : "", esc ? esc : "<error>");
        ta_free(esc);
        ta_free(s);
    }
    qv_msg(log, msgl, "]\n");
}

bool qv_input_is_repeatable_cmd(qv_cmd *cmd)
{
    if (cmd->def == &qv_cmd_list && cmd->nargs && cmd->args[0].v.chain)
        cmd = cmd->args[0].v.chain;
    return (cmd->def->allow_auto_repeat && !(cmd->flags & QV_DISALLOW_REPEAT)) || (cmd->flags & QV_ALLOW_REPEAT);
}

bool qv_input_is_scalable_cmd(qv_cmd *cmd)
{
    return cmd->def->scalable && !(cmd->flags & QV_DISALLOW_SCALE);
}

void qv_print_cmd_list(qv_log *out)
{
    for (int i = 0; qv_cmds[i].name; i++) {
        const qv_cmd_def *def = &qv_cmds[i];
        qv_msg(out, QV_MSGL_INFO, "%-25s", def->name);
        for (int j = 0; j < QV_CMD_DEF_MAX_ARGS && def->args[j].type; j++) {
            const m_option *arg = &def->args[j];
            bool optional = arg->defval || (arg->flags & OPTF_OPTIONAL_PARAM);
            qv_msg(out, QV_MSGL_INFO, " %s%s=%s%s", optional ? "[" : "", arg->name, arg->type->name,
                   optional ? "]" : "");
        }
        if (def->vararg)
            qv_msg(out, QV_MSGL_INFO, "...");
        qv_msg(out, QV_MSGL_INFO, "\n");
    }
}

void qv_cmd_set_disabled(const char *const *names)
{
    disabled_rows.store(names);
}
