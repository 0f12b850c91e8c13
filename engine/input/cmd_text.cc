// The text shape of commands: prefix words, the name and its arguments in
// bare, quoted or custom-quoted tokens, several commands separated by ";" and
// a trailing "#" comment.
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "input/cmd_internal.h"
#include "ta/ta.h"

using namespace qv_cmdparse;

namespace {

// Reads the next token into *out (a new text under ta). 1 for a token, 0
// when none follows, -1 on a quoting error (logged).
int read_token(qv_log *log, void *ta, bstr whole, bstr *str, char **out)
{
    *str = bstr_lstrip(*str);
    bstr start = *str;
    if (bstr_eatstart0(str, "\"")) {
        bstr res = {};
        if (!qv_append_escaped_string(ta, &res, str)) {
            QV_ERR(log, "Broken string escapes: ...>%.*s<.\n", BSTR_P(start));
            return -1;
        }
        if (!bstr_eatstart0(str, "\"")) {
            QV_ERR(log, "Unterminated double quote: ...>%.*s<.\n", BSTR_P(start));
            return -1;
        }
        *out = res.len ? bstrto0(ta, res) : ta_xstrdup(ta, "");
        return 1;
    }
    if (bstr_eatstart0(str, "'")) {
        int end = bstrchr(*str, '\'');
        if (end < 0) {
            QV_ERR(log, "Unterminated single quote: ...>%.*s<.\n", BSTR_P(start));
            return -1;
        }
        *out = end ? bstrto0(ta, bstr_splice(*str, 0, end)) : ta_xstrdup(ta, "");
        *str = bstr_cut(*str, end + 1);
        return 1;
    }
    if (whole.len > 1 && bstr_eatstart0(str, "`")) {
        int end = -1;
        if (str->len) {
            char closing[2] = {(char)str->start[0], '`'};
            *str = bstr_cut(*str, 1);
            end = bstr_find(*str, (bstr){(unsigned char *)closing, 2});
        }
        if (end < 0) {
            QV_ERR(log, "Unterminated custom quote: ...>%.*s<.\n", BSTR_P(start));
            return -1;
        }
        *out = end ? bstrto0(ta, bstr_splice(*str, 0, end)) : ta_xstrdup(ta, "");
        *str = bstr_cut(*str, end + 2);
        return 1;
    }
    int len = bstrcspn(*str, " \f\n\r\t\v#;");
    if (!len)
        return 0;
    *out = bstrto0(ta, bstr_splice(*str, 0, len));
    *str = bstr_cut(*str, len);
    return 1;
}

bool read_args(qv_log *log, void *tmp, bstr whole, bstr *str, qv_cmd *cmd)
{
    for (int i = 0; i < QV_CMD_MAX_ARGS; i++) {
        const m_option *opt = get_arg_type(cmd->def, i);
        if (!opt)
            break;
        char *tok;
        int r = read_token(log, tmp, whole, str, &tok);
        if (r < 0) {
            QV_ERR(log, "Command %s: error in argument %d.\n", cmd->name, i + 1);
            return false;
        }
        if (r == 0)
            break;
        union m_option_value v = {};
        r = m_option_parse(log, opt, bstr0(cmd->name), bstr0(tok), &v);
        if (r < 0) {
            QV_ERR(log, "Command %s: argument %d can't be parsed: %s.\n", cmd->name, i + 1, m_option_strerror(r));
            return false;
        }
        ensure_args(cmd, i + 1);
        cmd->args[i].type = opt;
        cmd->args[i].v.o = v;
    }
    return true;
}

bool parse_one(qv_log *log, void *tmp, bstr whole, bstr *str, qv_cmd *cmd)
{
    char *tok = nullptr;
    for (;;) {
        int r = read_token(log, tmp, whole, str, &tok);
        if (r < 0)
            return false;
        if (r == 0) {
            tok = nullptr;
            break;
        }
        if (!apply_flag(cmd, bstr0(tok)))
            break;
    }
    if (!find_cmd(log, cmd, bstr0(tok)) || !read_args(log, tmp, whole, str, cmd) || !finish_cmd(log, cmd))
        return false;
    bstr rest = bstr_lstrip(*str);
    if (rest.len && !bstr_startswith0(rest, "#") && !bstr_startswith0(rest, ";")) {
        QV_ERR(log, "Command %s has trailing unused arguments: '%.*s'.\n", cmd->name, BSTR_P(rest));
        return false;
    }
    return true;
}

qv_cmd *parse_cmd_str(qv_log *log, bstr whole, bstr *str, const char *loc)
{
    bstr start = *str;
    qv_cmd *cmd = new_cmd(nullptr);
    cmd->flags = QV_ON_OSD_AUTO | QV_EXPAND_PROPERTIES;
    void *tmp = ta_new_context(nullptr);
    bool ok = parse_one(log, tmp, whole, str, cmd);
    ta_free(tmp);
    if (!ok) {
        QV_ERR(log, "Command was defined at %s.\n", loc ? loc : "");
        ta_free(cmd);
        return nullptr;
    }
    cmd->source_text = bstrto0(cmd, bstr_strip(bstr_splice(start, 0, (int)(str->start - start.start))));
    return cmd;
}

// Whether another command follows a ";" (not only white space, "#" or ";").
bool command_follows(bstr rest)
{
    rest = bstr_lstrip(rest);
    return rest.len && !bstr_startswith0(rest, "#") && !bstr_startswith0(rest, ";");
}

qv_cmd *wrap_into_list(qv_cmd *first)
{
    qv_cmd *list = new_cmd(nullptr);
    list->def = &qv_cmd_list;
    list->name = (char *)qv_cmd_list.name;
    list->flags = QV_SYNC_CMD;
    ensure_args(list, 1);
    list->args[0].v.chain = first;
    return list;
}

}  // namespace

qv_cmd *qv_input_parse_cmd_str(qv_log *log, bstr str, const char *loc)
{
    bstr whole = str;
    qv_cmd *cmd = parse_cmd_str(log, whole, &str, loc);
    if (!cmd)
        return nullptr;
    qv_cmd *list = nullptr, **tail = &cmd->queue_next;
    bstr end;
    for (;;) {
        str = bstr_lstrip(str);
        end = str;
        if (!bstr_eatstart0(&str, ";") || !command_follows(str))
            break;
        if (!list)
            list = wrap_into_list(cmd);
        qv_cmd *sub = parse_cmd_str(log, whole, &str, loc);
        if (!sub) {
            ta_free(list);
            return nullptr;
        }
        *tail = sub;
        tail = &sub->queue_next;
    }
    qv_cmd *res = list ? list : cmd;
    ta_free(res->source_text);
    // A trailing ";" is passed over for the comment but is no part of the text.
    res->source_text = bstrto0(res, bstr_strip(bstr_splice(whole, 0, (int)(end.start - whole.start))));
    str = bstr_lstrip(str);
    if (bstr_eatstart0(&str, "#")) {
        bstr comment = bstr_strip(str);
        if (comment.len && !bstr_startswith0(comment, "#"))
            res->comment = bstrto0(res, comment);
    }
    return res;
}
