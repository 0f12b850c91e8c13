// The object settings list option type.
#include "options/m_option_obj_settings.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "misc/node.h"
#include "misc/qv_assert.h"
#include "options/m_config_frontend.h"
#include "options/m_option_common.h"

namespace {

enum class Op { set, add, append, pre, remove, clr, toggle, help };

bool is_label_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bstr take_label(bstr *s)
{
    size_t n = 0;
    while (n < s->len && is_label_char(s->start[n]))
        n++;
    bstr r = bstr_splice(*s, 0, n);
    *s = bstr_cut(*s, n);
    return r;
}

int list_count(m_obj_settings *list)
{
    int n = 0;
    while (list && list[n].name)
        n++;
    return n;
}

void free_entry(m_obj_settings *e)
{
    ta_free(e->name);
    ta_free(e->label);
    ta_free(e->attribs);
    *e = {};
}

void free_list(m_obj_settings **p)
{
    for (int n = 0; *p && (*p)[n].name; n++)
        free_entry(&(*p)[n]);
    ta_free(*p);
    *p = nullptr;
}

char **copy_attribs(void *parent, char **attribs)
{
    if (!attribs)
        return nullptr;
    int n = 0;
    while (attribs[n])
        n++;
    char **r = ta_xnew_array(parent, char *, n + 1);
    for (int i = 0; i < n; i++)
        r[i] = ta_xstrdup(r, attribs[i]);
    r[n] = nullptr;
    return r;
}

m_obj_settings copy_entry(const m_obj_settings *e)
{
    return {ta_xstrdup(nullptr, e->name), ta_xstrdup(nullptr, e->label ? e->label : ""), e->enabled,
            copy_attribs(nullptr, e->attribs)};
}

bool str_eq(const char *a, const char *b)
{
    return strcmp(a ? a : "", b ? b : "") == 0;
}

} // namespace

bool m_obj_list_find(struct m_obj_desc *dst, const struct m_obj_list *l, bstr name)
{
    for (int i = 0;; i++) {
        if (!l->get_desc(dst, i))
            break;
        if (bstr_equals0(name, dst->name))
            return true;
    }
    for (int i = 0; i < 5 && l->aliases[i][0]; i++) {
        if (bstr_equals0(name, l->aliases[i][0])) {
            if (m_obj_list_find(dst, l, bstr0(l->aliases[i][1]))) {
                dst->replaced_name = l->aliases[i][0];
                return true;
            }
        }
    }
    return false;
}

bool m_obj_settings_equal(struct m_obj_settings *a, struct m_obj_settings *b)
{
    if (!str_eq(a->name, b->name) || !str_eq(a->label, b->label) || a->enabled != b->enabled)
        return false;
    int n = 0;
    for (; a->attribs && a->attribs[n]; n++) {
        if (!b->attribs || !b->attribs[n] || strcmp(a->attribs[n], b->attribs[n]) != 0)
            return false;
    }
    return !b->attribs || !b->attribs[n];
}

bool obj_settings_list_insert_at(struct qv_log *log, struct m_obj_settings **p_obj_list, int idx,
                                 struct m_obj_settings *item)
{
    int num = list_count(*p_obj_list);
    if (num >= M_OBJ_SETTINGS_MAX) {
        qv_msg(log, QV_MSGL_WARN, "Object settings list capacity exceeded: a maximum of %d elements is allowed.\n",
               M_OBJ_SETTINGS_MAX);
        return false;
    }
    if (idx < 0)
        idx += num + 1;
    qv_assert(idx >= 0 && idx <= num);
    *p_obj_list = (m_obj_settings *)ta_xrealloc_size(nullptr, *p_obj_list, (num + 2) * sizeof(m_obj_settings));
    memmove(*p_obj_list + idx + 1, *p_obj_list + idx, (num - idx) * sizeof(m_obj_settings));
    (*p_obj_list)[idx] = *item;
    (*p_obj_list)[num + 1] = {};
    return true;
}

void obj_settings_list_del_at(struct m_obj_settings **p_obj_list, int idx)
{
    m_obj_settings *list = *p_obj_list;
    int num = list_count(list);
    qv_assert(idx >= 0 && idx < num);
    free_entry(&list[idx]);
    memmove(list + idx, list + idx + 1, (num - idx) * sizeof(m_obj_settings));
}

int obj_settings_find_by_content(struct m_obj_settings *obj_list, struct m_obj_settings *item)
{
    for (int n = 0; obj_list && obj_list[n].name; n++) {
        m_obj_settings *e = &obj_list[n];
        bool no_labels = str_eq(e->label, "") && str_eq(item->label, "");
        if (no_labels ? m_obj_settings_equal(e, item) : str_eq(e->label, item->label))
            return n;
    }
    return -1;
}

// Parsing

namespace {

struct ParseCtx {
    qv_log *log;
    const m_obj_list *ol;
    bstr opt; // the name as given, with any action suffix
    Op op;
    bstr base; // the name without the action suffix, for help texts
};

void add_attrib(char ***attribs, int *count, bstr key, bstr value)
{
    char **a = *attribs;
    ta_xresize_array(nullptr, a, *count * 2 + 3);
    a[*count * 2] = bstrto0(a, key);
    a[*count * 2 + 1] = value.len ? bstrto0(a, value) : ta_xstrdup(a, "");
    (*count)++;
    a[*count * 2] = nullptr;
    *attribs = a;
}

m_config *desc_config(const m_obj_desc *desc)
{
    m_obj_desc d = *desc;
    return m_config_from_obj_desc_noalloc(nullptr, nullptr, &d);
}

// Tries one parameter of a known object; the result for the caller.
int check_param(ParseCtx *c, m_config *config, bstr name, bstr key, bstr value, bool positional, int pos)
{
    int r = m_config_set_option_cli(config, key, value, SETOPT_CHECK_ONLY);
    if (r >= 0 || r == OPT_EXIT)
        return r;
    if (r == OPT_ERR_UNKNOWN) {
        qv_msg(c->log, QV_MSGL_ERR, "Option %.*s: %.*s doesn't have a %.*s parameter.\n", BSTR_P(c->opt),
               BSTR_P(name), BSTR_P(key));
    } else if (positional) {
        char pos_s[20];
        snprintf(pos_s, sizeof(pos_s), "%d", pos + 1);
        qv_msg(c->log, QV_MSGL_ERR, "Option %.*s: Error while parsing %.*s parameter %s (%.*s)\n", BSTR_P(c->opt),
               BSTR_P(name), pos_s, BSTR_P(value));
    } else {
        qv_msg(c->log, QV_MSGL_ERR, "Option %.*s: Error while parsing %.*s parameter %.*s (%.*s)\n",
               BSTR_P(c->opt), BSTR_P(name), BSTR_P(key), BSTR_P(value));
    }
    return OPT_ERR_INVALID;
}

int parse_params(ParseCtx *c, bstr name, bstr *pstr, bool have_desc, const m_obj_desc *desc, char ***attribs)
{
    int num_attribs = 0;
    int pos = 0;
    m_config *config = have_desc ? desc_config(desc) : nullptr;
    int r = 0;
    while (pstr->len && pstr->start[0] != ',') {
        bstr key, value = {};
        if (read_subparam(c->log, c->opt, ":=,\\%\"'[]", pstr, &key) < 0) {
            r = OPT_ERR_INVALID;
            break;
        }
        bool has_value = bstr_eatstart0(pstr, "=");
        if (has_value && read_subparam(c->log, c->opt, ":=,\\%\"'[]", pstr, &value) < 0) {
            r = OPT_ERR_INVALID;
            break;
        }
        if (c->ol->use_global_options) {
            qv_msg(c->log, QV_MSGL_ERR, "Option %.*s: this option does not accept sub-options.\n", BSTR_P(c->opt));
            qv_msg(c->log, QV_MSGL_ERR, "Sub-options for --vo and --ao were removed from qov in release 0.23.0.\n");
            qv_msg(c->log, QV_MSGL_ERR, "See https://qov.io/interface-changes.html#sub-options for details.\n");
            r = OPT_ERR_INVALID;
            break;
        }
        if (bstr_equals0(key, "help")) {
            if (have_desc) {
                if (desc->print_help)
                    desc->print_help(c->log);
                m_config_print_option_list(config, "*");
            } else if (c->ol->print_unknown_entry_help) {
                char *n0 = bstrto0(nullptr, name);
                c->ol->print_unknown_entry_help(c->log, n0);
                ta_free(n0);
            } else {
                qv_msg(c->log, QV_MSGL_WARN, "Option %.*s: item '%.*s' isn't supported.\n", BSTR_P(c->opt),
                       BSTR_P(name));
            }
            r = OPT_EXIT;
            break;
        }
        if (have_desc) {
            bool positional = !has_value && !c->ol->disallow_positional_parameters &&
                              m_config_option_requires_param(config, key) != 0;
            if (!positional) {
                r = check_param(c, config, name, key, value, false, 0);
                if (r < 0)
                    break;
                add_attrib(attribs, &num_attribs, key, value);
            } else if (key.len) {
                const char *opt_name = m_config_get_positional_option(config, pos);
                if (!opt_name) {
                    int count = 0;
                    while (m_config_get_positional_option(config, count))
                        count++;
                    qv_msg(c->log, QV_MSGL_ERR,
                           "Option %.*s: %.*s has only %d params, so you can't give more than %d unnamed params.\n",
                           BSTR_P(c->opt), BSTR_P(name), count, count);
                    r = OPT_ERR_OUT_OF_RANGE;
                    break;
                }
                r = check_param(c, config, name, bstr0(opt_name), key, true, pos);
                if (r < 0)
                    break;
                add_attrib(attribs, &num_attribs, bstr0(opt_name), key);
            }
            if (positional)
                pos++;
        } else if (!has_value && !c->ol->disallow_positional_parameters) {
            if (key.len) {
                char buf[20];
                snprintf(buf, sizeof(buf), "@%d", pos);
                add_attrib(attribs, &num_attribs, bstr0(buf), key);
            }
            pos++;
        } else {
            add_attrib(attribs, &num_attribs, key, value);
        }
        if (!bstr_eatstart0(pstr, ":"))
            break;
    }
    ta_free(config);
    return r < 0 ? r : 0;
}

// Parses one item; out->name NULL for a "@label" item of remove or toggle.
int parse_item(ParseCtx *c, bstr *pstr, m_obj_settings *out, bstr *label_only)
{
    *out = {};
    *label_only = bstr0(nullptr);
    bstr label = {};
    if (bstr_eatstart0(pstr, "@")) {
        bstr rest = *pstr;
        bstr l = take_label(&rest);
        if (!bstr_startswith0(rest, ":")) {
            if (c->op == Op::remove || c->op == Op::toggle) {
                if (!l.len) {
                    qv_msg(c->log, QV_MSGL_ERR, "Option %.*s: label name expected.\n", BSTR_P(c->opt));
                    return OPT_ERR_INVALID;
                }
                *label_only = l;
                *pstr = rest;
                return 0;
            }
            qv_msg(c->log, QV_MSGL_ERR, "Option %.*s: ':' expected after label.\n", BSTR_P(c->opt));
            return OPT_ERR_INVALID;
        }
        if (!l.len) {
            qv_msg(c->log, QV_MSGL_ERR, "Option %.*s: label name expected.\n", BSTR_P(c->opt));
            return OPT_ERR_INVALID;
        }
        label = l;
        *pstr = bstr_cut(rest, 1);
    }
    bool enabled = true;
    if (c->ol->allow_disable_entries && bstr_eatstart0(pstr, "!"))
        enabled = false;
    bstr name = take_label(pstr);
    if (!name.len) {
        qv_msg(c->log, QV_MSGL_ERR, "Option %.*s: item name expected.\n", BSTR_P(c->opt));
        return OPT_ERR_INVALID;
    }
    bool has_params = bstr_eatstart0(pstr, "=") || bstr_eatstart0(pstr, ":");

    m_obj_desc desc = {};
    bool have_desc = m_obj_list_find(&desc, c->ol, name);
    if (have_desc) {
        if (desc.replaced_name)
            qv_msg(c->log, QV_MSGL_WARN, "Driver '%s' has been replaced with '%s'!\n", desc.replaced_name, desc.name);
    } else {
        char cut[80];
        snprintf(cut, sizeof(cut), "%.*s", BSTR_P(name));
        if (c->ol->check_unknown_entry && !c->ol->check_unknown_entry(cut)) {
            qv_msg(c->log, QV_MSGL_ERR, "Option %.*s: '%.*s' isn't supported.\n", BSTR_P(c->opt), BSTR_P(name));
            return OPT_ERR_INVALID;
        }
    }
    char **attribs = nullptr;
    if (has_params) {
        int r = parse_params(c, name, pstr, have_desc, &desc, &attribs);
        if (r < 0) {
            ta_free(attribs);
            return r;
        }
    }
    out->name = bstrto0(nullptr, name);
    out->label = label.len ? bstrto0(nullptr, label) : ta_xstrdup(nullptr, "");
    out->enabled = enabled;
    out->attribs = attribs;
    return 0;
}

void print_object_help(ParseCtx *c)
{
    qv_msg(c->log, QV_MSGL_INFO, "Available %s:\n", c->ol->description);
    m_obj_desc desc;
    for (int n = 0; c->ol->get_desc(&desc, n); n++) {
        if (!desc.hidden)
            qv_msg(c->log, QV_MSGL_INFO, "  %-16s %s\n", desc.name, desc.description);
    }
    qv_msg(c->log, QV_MSGL_INFO, "\n");
    if (c->ol->print_help_list)
        c->ol->print_help_list(c->log);
    if (!c->ol->use_global_options)
        qv_msg(c->log, QV_MSGL_INFO, "Get help on individual entries via: --%.*s=entry=help\n",
               BSTR_P(c->base));
}

int find_label(m_obj_settings *list, bstr label)
{
    for (int n = 0; list && list[n].name; n++) {
        if (list[n].label && bstr_equals0(label, list[n].label))
            return n;
    }
    return -1;
}

// Adds entries, replacing an entry of the same non-empty label in place.
void insert_entries(qv_log *log, m_obj_settings **list, m_obj_settings *items, bool front)
{
    int at = 0;
    for (int n = 0; items && items[n].name; n++) {
        m_obj_settings *item = &items[n];
        int idx = item->label[0] ? find_label(*list, bstr0(item->label)) : -1;
        m_obj_settings copy = copy_entry(item);
        if (idx >= 0) {
            free_entry(&(*list)[idx]);
            (*list)[idx] = copy;
        } else if (!obj_settings_list_insert_at(log, list, front ? at++ : -1, &copy)) {
            free_entry(&copy);
        }
    }
}

// Takes the action suffix ("-add", "-remove", ...) off the option name.
void split_action(ParseCtx *c, bstr name)
{
    static const struct {
        const char *suffix;
        Op op;
    } suffixes[] = {{"-add", Op::add},       {"-append", Op::append}, {"-set", Op::set}, {"-pre", Op::pre},
                    {"-remove", Op::remove}, {"-clr", Op::clr},       {"-toggle", Op::toggle}, {"-help", Op::help}};
    for (auto &s : suffixes) {
        bool any_name = s.op == Op::toggle || s.op == Op::help;
        if ((any_name || name.len >= 4) && bstr_endswith0(name, s.suffix)) {
            c->op = s.op;
            c->base = bstr_splice(name, 0, name.len - strlen(s.suffix));
            break;
        }
    }
}

void print_actions_help(qv_log *log, bstr base)
{
    char *o = bstrto0(nullptr, base);
    qv_msg(log, QV_MSGL_ERR,
           "Option %s:\nSupported operations are:\n  %s-set\n Overwrite the old list with the given list\n\n"
           "  %s-append\n Append the given item to the current list\n\n"
           "  %s-add\n Append the given list to the current list\n\n"
           "  %s-pre\n Prepend the given list to the current list\n\n"
           "  %s-remove\n Remove the given item from the current list\n\n"
           "  %s-toggle\n Add the item to the list, or remove it if it's already added.\n\n"
           "  %s-clr\n Clear the current list.\n\n",
           o, o, o, o, o, o, o, o);
    ta_free(o);
}

// What a parameter names: whole items, and the items of the current list it
// names by label only (to remove, or to toggle).
struct ParsedItems {
    m_obj_settings *items = nullptr;
    std::vector<int> labels_to_remove;
    std::vector<std::string> labels_to_toggle;
};

// Parses the comma-separated items of `param`; 0, or an error code.
int parse_items(ParseCtx *c, bstr param, m_obj_settings *cur, ParsedItems *out)
{
    bstr s = param;
    while (s.len) {
        m_obj_settings item;
        bstr label_only;
        int r = parse_item(c, &s, &item, &label_only);
        if (r < 0)
            return r;
        if (label_only.start) {
            if (c->op == Op::remove) {
                int idx = find_label(cur, label_only);
                if (idx < 0)
                    qv_msg(c->log, QV_MSGL_WARN, "Option %.*s: item label @%.*s not found.\n", BSTR_P(c->opt),
                           BSTR_P(label_only));
                else
                    out->labels_to_remove.push_back(idx);
            } else {
                out->labels_to_toggle.emplace_back((const char *)label_only.start, label_only.len);
            }
        } else if (!obj_settings_list_insert_at(c->log, &out->items, -1, &item)) {
            free_entry(&item);
        }
        if (!s.len)
            break;
        if (!bstr_eatstart0(&s, ","))
            return OPT_ERR_INVALID;
        if (!s.len) {
            if (!c->ol->allow_trailer)
                return OPT_ERR_INVALID;
            m_obj_settings empty = {ta_xstrdup(nullptr, ""), ta_xstrdup(nullptr, ""), true, nullptr};
            if (!obj_settings_list_insert_at(c->log, &out->items, -1, &empty))
                free_entry(&empty);
        }
    }
    if (c->op == Op::append && list_count(out->items) > 1) {
        qv_msg(c->log, QV_MSGL_ERR, "Option %.*s: -append takes only 1 item (no ',').\n", BSTR_P(c->opt));
        return OPT_ERR_INVALID;
    }
    return 0;
}

void remove_items(m_obj_settings **list, ParsedItems *parsed)
{
    std::vector<int> &del = parsed->labels_to_remove;
    std::sort(del.begin(), del.end());
    del.erase(std::unique(del.begin(), del.end()), del.end());
    for (int i = (int)del.size() - 1; i >= 0; i--)
        obj_settings_list_del_at(list, del[i]);
    for (int n = 0; parsed->items && parsed->items[n].name; n++) {
        int idx = obj_settings_find_by_content(*list, &parsed->items[n]);
        if (idx >= 0)
            obj_settings_list_del_at(list, idx);
    }
}

void toggle_items(ParseCtx *c, m_obj_settings **list, const ParsedItems *parsed)
{
    for (auto &l : parsed->labels_to_toggle) {
        int idx = find_label(*list, bstr0(l.c_str()));
        if (idx < 0)
            qv_msg(c->log, QV_MSGL_WARN, "Option %.*s: Label %s not found\n", BSTR_P(c->opt), l.c_str());
        else
            (*list)[idx].enabled = !(*list)[idx].enabled;
    }
    for (int n = 0; parsed->items && parsed->items[n].name; n++) {
        int idx = obj_settings_find_by_content(*list, &parsed->items[n]);
        if (idx >= 0) {
            obj_settings_list_del_at(list, idx);
        } else {
            m_obj_settings item = copy_entry(&parsed->items[n]);
            if (!obj_settings_list_insert_at(c->log, list, -1, &item))
                free_entry(&item);
        }
    }
}

// Applies the action with the parsed items to the list.
void apply_action(ParseCtx *c, m_obj_settings **list, ParsedItems *parsed)
{
    switch (c->op) {
    case Op::set:
        free_list(list);
        *list = parsed->items;
        parsed->items = nullptr;
        break;
    case Op::add:
    case Op::append:
        insert_entries(c->log, list, parsed->items, false);
        break;
    case Op::pre:
        insert_entries(c->log, list, parsed->items, true);
        break;
    case Op::remove:
        remove_items(list, parsed);
        break;
    case Op::toggle:
        toggle_items(c, list, parsed);
        break;
    default:
        break;
    }
}

int parse_obj_settings_list(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    ParseCtx c = {log, (const m_obj_list *)opt->priv, name, Op::set, name};
    split_action(&c, name);
    if (c.op == Op::help) {
        print_actions_help(log, c.base);
        return OPT_EXIT;
    }
    if (bstr_equals0(param, "help")) {
        print_object_help(&c);
        return OPT_EXIT;
    }
    if (c.op == Op::clr) {
        if (param.len) {
            qv_msg(log, QV_MSGL_ERR, "Option %.*s: -clr does not take an argument.\n", BSTR_P(name));
            return OPT_ERR_INVALID;
        }
        if (dst)
            free_list((m_obj_settings **)dst);
        return 0;
    }
    if (!param.len && c.op != Op::set)
        return OPT_ERR_MISSING_PARAM;

    ParsedItems parsed;
    int r = parse_items(&c, param, dst ? *(m_obj_settings **)dst : nullptr, &parsed);
    if (r >= 0 && dst)
        apply_action(&c, (m_obj_settings **)dst, &parsed);
    free_list(&parsed.items);
    return r < 0 ? r : 1;
}

void append_param(char **s, const char *text)
{
    bool plain = true;
    for (const char *p = text; *p; p++)
        plain &= is_label_char(*p);
    if (plain)
        append_text(s, "%s", text);
    else
        append_text(s, "%%%zd%%%s", strlen(text), text);
}

char *print_obj_settings_list(const m_option *, const void *val)
{
    m_obj_settings *list = *(m_obj_settings *const *)val;
    char *res = ta_xstrdup(nullptr, "");
    for (int n = 0; list && list[n].name; n++) {
        m_obj_settings *e = &list[n];
        if (n > 0)
            append_text(&res, ",");
        if (e->label && e->label[0])
            append_text(&res, "@%s:", e->label);
        if (!e->enabled)
            append_text(&res, "!");
        append_text(&res, "%s", e->name);
        if (e->attribs && e->attribs[0]) {
            append_text(&res, "=");
            for (int i = 0; e->attribs[i]; i += 2) {
                if (i)
                    append_text(&res, ":");
                append_param(&res, e->attribs[i]);
                append_text(&res, "=");
                append_param(&res, e->attribs[i + 1]);
            }
        }
    }
    return res;
}

void free_obj_settings_list(void *dst)
{
    free_list((m_obj_settings **)dst);
}

void copy_obj_settings_list(const m_option *, void *dst, const void *src)
{
    if (!dst || !src)
        return;
    m_obj_settings **d = (m_obj_settings **)dst;
    m_obj_settings *s = *(m_obj_settings *const *)src;
    if (*d == s)
        return;
    free_list(d);
    int num = list_count(s);
    if (!s)
        return;
    *d = ta_xnew_array(nullptr, m_obj_settings, num + 1);
    for (int n = 0; n < num; n++)
        (*d)[n] = copy_entry(&s[n]);
    (*d)[num] = {};
}

bool equal_obj_settings_list(const m_option *, void *a, void *b)
{
    m_obj_settings *la = *(m_obj_settings **)a, *lb = *(m_obj_settings **)b;
    int na = list_count(la), nb = list_count(lb);
    if (na != nb)
        return false;
    for (int n = 0; n < na; n++) {
        if (!m_obj_settings_equal(&la[n], &lb[n]))
            return false;
    }
    return true;
}

int get_obj_settings_list(const m_option *, void *ta_parent, qov_node *dst, void *val)
{
    m_obj_settings *list = *(m_obj_settings **)val;
    dst->format = QOV_FORMAT_NODE_ARRAY;
    dst->u.list = ta_xnew(ta_parent, qov_node_list);
    for (int n = 0; list && list[n].name; n++) {
        m_obj_settings *e = &list[n];
        qov_node *entry = node_array_add(dst, QOV_FORMAT_NODE_MAP);
        node_map_add_string(entry, "name", e->name);
        if (e->label && e->label[0])
            node_map_add_string(entry, "label", e->label);
        node_map_add_flag(entry, "enabled", e->enabled);
        qov_node *params = node_map_add(entry, "params", QOV_FORMAT_NODE_MAP);
        for (int i = 0; e->attribs && e->attribs[i]; i += 2)
            node_map_add_string(params, e->attribs[i], e->attribs[i + 1]);
    }
    return 1;
}

int set_obj_settings_list(const m_option *, void *dst, qov_node *src)
{
    if (src->format != QOV_FORMAT_NODE_ARRAY)
        return OPT_ERR_INVALID;
    m_obj_settings *res = nullptr;
    int r = 0;
    for (int n = 0; n < src->u.list->num && r >= 0; n++) {
        qov_node *item = &src->u.list->values[n];
        if (item->format != QOV_FORMAT_NODE_MAP) {
            r = OPT_ERR_INVALID;
            break;
        }
        m_obj_settings e = {nullptr, nullptr, true, nullptr};
        int num_attribs = 0;
        for (int i = 0; i < item->u.list->num; i++) {
            const char *key = item->u.list->keys[i];
            qov_node *v = &item->u.list->values[i];
            if (strcmp(key, "name") == 0 || strcmp(key, "label") == 0) {
                if (v->format != QOV_FORMAT_STRING) {
                    r = OPT_ERR_INVALID;
                    break;
                }
                char **field = key[0] == 'n' ? &e.name : &e.label;
                ta_free(*field);
                *field = ta_xstrdup(nullptr, v->u.string);
            } else if (strcmp(key, "enabled") == 0) {
                if (v->format != QOV_FORMAT_FLAG) {
                    r = OPT_ERR_INVALID;
                    break;
                }
                e.enabled = v->u.flag;
            } else if (strcmp(key, "params") == 0) {
                if (v->format != QOV_FORMAT_NODE_MAP) {
                    r = OPT_ERR_INVALID;
                    break;
                }
                for (int k = 0; k < v->u.list->num; k++) {
                    qov_node *pv = &v->u.list->values[k];
                    if (pv->format != QOV_FORMAT_STRING) {
                        r = OPT_ERR_INVALID;
                        break;
                    }
                    add_attrib(&e.attribs, &num_attribs, bstr0(v->u.list->keys[k]), bstr0(pv->u.string));
                }
            }
        }
        if (r >= 0 && !e.name)
            e.name = ta_xstrdup(nullptr, "");
        if (!e.label)
            e.label = ta_xstrdup(nullptr, "");
        if (r < 0 || !obj_settings_list_insert_at(nullptr, &res, -1, &e))
            free_entry(&e);
    }
    if (r < 0) {
        free_list(&res);
        return r;
    }
    free_list((m_obj_settings **)dst);
    *(m_obj_settings **)dst = res;
    return 0;
}

const m_option_action obj_settings_list_actions[] = {
    {"add", 0},    {"append", 0}, {"clr", M_OPT_ACTION_NO_VALUE}, {"help", M_OPT_ACTION_NO_VALUE},
    {"pre", 0},    {"set", 0},    {"toggle", 0},                  {"remove", 0},
    {nullptr, 0},
};

} // namespace

const m_option_type m_option_type_obj_settings_list = {
    .name = "Object settings list",
    .size = sizeof(m_obj_settings *),
    .parse = parse_obj_settings_list,
    .print = print_obj_settings_list,
    .copy = copy_obj_settings_list,
    .free = free_obj_settings_list,
    .set = set_obj_settings_list,
    .get = get_obj_settings_list,
    .equal = equal_obj_settings_list,
    .actions = obj_settings_list_actions,
};
