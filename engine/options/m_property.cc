// Property access by name and sub-path, the type-derived fallbacks of the
// actions, read-only answers, sub-property maps, lists and the expansion of
// property references in texts.
#include "options/m_property.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "misc/node.h"
#include "misc/qv_assert.h"
#include "common/msg.h"
#include "ta/ta.h"

// Calls the handler of the named property; "name/key" becomes a key action
// on "name".
static int do_action(const m_property_index *prop_list, const char *name, int action, void *arg, void *ctx)
{
    m_property_action_arg ka;
    const char *sep = strchr(name, '/');
    char base[128];
    if (sep && sep[1]) {
        // No property name is this long: the lookup could not find it.
        size_t len = (size_t)(sep - name);
        if (len >= sizeof(base))
            return PROP_RESULT_UNKNOWN;
        memcpy(base, name, len);
        base[len] = '\0';
        ka = m_property_action_arg{.key = sep + 1, .action = action, .arg = arg};
        action = PROP_ACTION_KEY_ACTION;
        arg = &ka;
        name = base;
    }
    m_property *prop = m_property_index_find(prop_list, name);
    if (!prop)
        return PROP_RESULT_UNKNOWN;
    return prop->call(ctx, prop, action, arg);
}

static void free_value(const m_option *opt, m_option_value *val)
{
    if (opt->type->free)
        opt->type->free(val);
}

static int print_fallback(const m_property_index *prop_list, const char *name, int action, void *arg, void *ctx,
                          const m_option *opt)
{
    int r = do_action(prop_list, name, action, arg, ctx);
    if (r >= 0)
        return r;
    m_option_value val = {};
    r = do_action(prop_list, name, PROP_ACTION_GET, &val, ctx);
    if (r < 1)
        return r;
    m_option type = *opt;
    if (action == PROP_ACTION_FIXED_LEN_PRINT)
        type.flags |= OPTF_FIXED_LEN_PRINT;
    auto print = type.type->pretty_print ? type.type->pretty_print : type.type->print;
    char *text = print ? print(&type, &val) : nullptr;
    free_value(opt, &val);
    *(char **)arg = text;
    return text ? PROP_RESULT_OK : PROP_RESULT_ERROR;
}

static int get_string_fallback(const m_property_index *prop_list, const char *name, void *arg, void *ctx,
                               const m_option *opt)
{
    m_option_value val = {};
    int r = do_action(prop_list, name, PROP_ACTION_GET, &val, ctx);
    if (r < 1)
        return r;
    char *text = opt->type->print ? opt->type->print(opt, &val) : nullptr;
    free_value(opt, &val);
    *(char **)arg = text;
    return text ? PROP_RESULT_OK : PROP_RESULT_ERROR;
}

// The result of a conversion between a value and a node that failed with err
// (-1: the type has no conversion).
static int conversion_failure(int err)
{
    return err == -1 ? PROP_RESULT_NOT_IMPLEMENTED : PROP_RESULT_INVALID_FORMAT;
}

static int get_node_fallback(const m_property_index *prop_list, const char *name, void *arg, void *ctx,
                             const m_option *opt)
{
    int r = do_action(prop_list, name, PROP_ACTION_GET_NODE, arg, ctx);
    if (r != PROP_RESULT_NOT_IMPLEMENTED)
        return r;
    m_option_value val = {};
    r = do_action(prop_list, name, PROP_ACTION_GET, &val, ctx);
    if (r <= 0)
        return r;
    if (opt->type == &m_option_type_node) {
        // The value is a node of its own: it is handed over, not copied.
        ta_set_parent(node_get_alloc(&val.node), nullptr);
        *(qov_node *)arg = val.node;
        return PROP_RESULT_OK;
    }
    if (opt->type->get) {
        int err = opt->type->get(opt, nullptr, (qov_node *)arg, &val);
        r = err < 0 ? conversion_failure(err) : PROP_RESULT_OK;
    } else {
        r = PROP_RESULT_NOT_IMPLEMENTED;
    }
    free_value(opt, &val);
    return r;
}

static int set_node_fallback(struct qv_log *log, const m_property_index *prop_list, const char *name, void *arg,
                             void *ctx, const m_option *opt)
{
    if (!log)
        return PROP_RESULT_ERROR;
    int r = do_action(prop_list, name, PROP_ACTION_SET_NODE, arg, ctx);
    if (r != PROP_RESULT_NOT_IMPLEMENTED)
        return r;
    m_option_value val = {};
    int err = m_option_set_node_or_string(log, opt, name, &val, (qov_node *)arg);
    r = err < 0 ? conversion_failure(err) : do_action(prop_list, name, PROP_ACTION_SET, &val, ctx);
    free_value(opt, &val);
    return r;
}

static int constricted_type_fallback(const m_property_index *prop_list, const char *name, void *arg, void *ctx)
{
    int r = do_action(prop_list, name, PROP_ACTION_GET_CONSTRICTED_TYPE, arg, ctx);
    if (r >= 0 || r == PROP_RESULT_UNAVAILABLE)
        return r;
    r = do_action(prop_list, name, PROP_ACTION_GET_TYPE, arg, ctx);
    return r >= 0 ? r : PROP_RESULT_NOT_IMPLEMENTED;
}

static int switch_fallback(struct qv_log *log, const m_property_index *prop_list, const char *name, void *arg,
                           void *ctx)
{
    if (!log)
        return PROP_RESULT_ERROR;
    int r = do_action(prop_list, name, PROP_ACTION_SWITCH, arg, ctx);
    if (r != PROP_RESULT_NOT_IMPLEMENTED)
        return r;
    m_option type = {};
    r = m_property_do_indexed(log, prop_list, name, PROP_ACTION_GET_CONSTRICTED_TYPE, &type, ctx);
    if (r <= 0)
        return r;
    if (!type.type->add)
        return PROP_RESULT_NOT_IMPLEMENTED;
    m_option_value val = {};
    r = do_action(prop_list, name, PROP_ACTION_GET, &val, ctx);
    if (r <= 0)
        return r;
    const m_property_switch_arg *sarg = (const m_property_switch_arg *)arg;
    type.type->add(&type, &val, sarg->inc, sarg->wraparound);
    r = do_action(prop_list, name, PROP_ACTION_SET, &val, ctx);
    free_value(&type, &val);
    return r;
}

static int multiply_fallback(struct qv_log *log, const m_property_index *prop_list, const char *name, void *arg,
                             void *ctx)
{
    m_option plain = {};
    int r = m_property_do_indexed(log, prop_list, name, PROP_ACTION_GET_TYPE, &plain, ctx);
    if (r <= 0)
        return r;
    m_option type = {};
    r = m_property_do_indexed(log, prop_list, name, PROP_ACTION_GET_CONSTRICTED_TYPE, &type, ctx);
    if (r != PROP_RESULT_OK)
        return r;
    if (!type.type->multiply)
        return PROP_RESULT_NOT_IMPLEMENTED;
    m_option_value val = {};
    r = m_property_do_indexed(log, prop_list, name, PROP_ACTION_GET, &val, ctx);
    if (r == PROP_RESULT_OK) {
        type.type->multiply(&type, &val, *(double *)arg);
        r = m_property_do_indexed(log, prop_list, name, PROP_ACTION_SET, &val, ctx);
        free_value(&type, &val);
    }
    return r;
}

int m_property_do(struct qv_log *log, const struct m_property *list, const char *name, int action, void *arg,
                  void *ctx)
{
    const m_property_index plain = {.list = list};
    return m_property_do_indexed(log, &plain, name, action, arg, ctx);
}

int m_property_do_indexed(struct qv_log *log, const struct m_property_index *prop_list, const char *name,
                          int action, void *arg, void *ctx)
{
    m_option opt = {};
    int r = do_action(prop_list, name, PROP_ACTION_GET_TYPE, &opt, ctx);
    if (r <= 0)
        return r;
    qv_assert(opt.type);

    switch (action) {
    case PROP_ACTION_GET_TYPE:
        // The type was just read: asking the handler again would redo its work.
        *(m_option *)arg = opt;
        return r;
    case PROP_ACTION_PRINT:
    case PROP_ACTION_FIXED_LEN_PRINT:
        return print_fallback(prop_list, name, action, arg, ctx, &opt);
    case PROP_ACTION_GET_STRING:
        return get_string_fallback(prop_list, name, arg, ctx, &opt);
    case PROP_ACTION_SET_STRING: {
        qov_node node = {};
        node.format = QOV_FORMAT_STRING;
        node.u.string = (char *)arg;
        return m_property_do_indexed(log, prop_list, name, PROP_ACTION_SET_NODE, &node, ctx);
    }
    case PROP_ACTION_GET_NODE:
        return get_node_fallback(prop_list, name, arg, ctx, &opt);
    case PROP_ACTION_SET_NODE:
        return set_node_fallback(log, prop_list, name, arg, ctx, &opt);
    case PROP_ACTION_GET_CONSTRICTED_TYPE:
        return constricted_type_fallback(prop_list, name, arg, ctx);
    case PROP_ACTION_SWITCH:
        return switch_fallback(log, prop_list, name, arg, ctx);
    case PROP_ACTION_MULTIPLY:
        return multiply_fallback(log, prop_list, name, arg, ctx);
    default:
        return do_action(prop_list, name, action, arg, ctx);
    }
}

bool m_property_split_path(const char *path, bstr *prefix, const char **rest)
{
    const char *sep = strchr(path, '/');
    if (sep) {
        *prefix = bstr_splice(bstr0(path), 0, (int)(sep - path));
        *rest = sep + 1;
        return true;
    }
    *prefix = bstr0(path);
    *rest = "";
    return false;
}

// Expansion of property references

static void append_bstr(char **s, int *len, bstr text)
{
    if (!text.len)
        return;
    *s = (char *)ta_xrealloc_size(nullptr, *s, *len + text.len + 1);
    memcpy(*s + *len, text.start, text.len);
    *len += (int)text.len;
    (*s)[*len] = '\0';
}

// Expands one reference into *s; returns whether its fallback text is skipped.
static bool expand_property(const m_property_index *prop_list, char **s, int *len, bstr prop, bool have_fallback,
                            void *ctx)
{
    bool cond_yes = bstr_eatstart0(&prop, "?");
    bool cond_no = !cond_yes && bstr_eatstart0(&prop, "!");
    bool test = cond_yes || cond_no;
    bool raw = bstr_eatstart0(&prop, "=");
    bool fixed_len = !raw && bstr_eatstart0(&prop, ">");
    bstr comp_with = {};
    bool comp = test && bstr_split_tok(prop, "==", &prop, &comp_with);
    if (test && !comp)
        raw = true;
    int method = PROP_ACTION_PRINT;
    if (fixed_len)
        method = PROP_ACTION_FIXED_LEN_PRINT;
    if (raw)
        method = PROP_ACTION_GET_STRING;

    char *name = bstrto0(nullptr, prop);
    char *text = nullptr;
    int r = m_property_do_indexed(nullptr, prop_list, name, method, &text, ctx);
    ta_free(name);

    bool skip;
    if (comp) {
        bool equal = text && bstr_equals0(comp_with, text);
        skip = equal != cond_yes;
    } else if (test) {
        skip = (text != nullptr) != cond_yes;
    } else {
        skip = text != nullptr;
        if (text)
            append_bstr(s, len, bstr0(text));
        else if (!have_fallback && !raw)
            append_bstr(s, len, bstr0(r == PROP_RESULT_UNAVAILABLE ? "(unavailable)" : "(error)"));
    }
    ta_free(text);
    return skip;
}

char *m_properties_expand_string(const struct m_property *list, const char *str, void *ctx)
{
    const m_property_index plain = {.list = list};
    return m_properties_expand_string_indexed(&plain, str, ctx);
}

char *m_properties_expand_string_indexed(const struct m_property_index *prop_list, const char *str0, void *ctx)
{
    char *ret = (char *)ta_xzalloc_size(nullptr, 1);
    int ret_len = 0;
    bool skip = false;
    int level = 0, skip_level = 0;
    bstr str = bstr0(str0);

    while (str.len) {
        if (level > 0 && bstr_eatstart0(&str, "}")) {
            if (skip && level <= skip_level)
                skip = false;
            level--;
        } else if (bstr_startswith0(str, "${") && bstrchr(str, '}') >= 0) {
            str = bstr_cut(str, 2);
            level++;
            // Names never contain ":" or "}": a ":" first opens the fallback.
            int term = bstrcspn(str, ":}");
            bstr name = bstr_splice(str, 0, term);
            str = bstr_cut(str, term);
            bool have_fallback = bstr_eatstart0(&str, ":");
            if (!skip) {
                skip = expand_property(prop_list, &ret, &ret_len, name, have_fallback, ctx);
                if (skip)
                    skip_level = level;
            }
        } else if (level == 0 && bstr_eatstart0(&str, "$>")) {
            append_bstr(&ret, &ret_len, str);
            break;
        } else {
            // "$$" is "$", "$}" is "}"; anything else, "$x" included, stays.
            bstr c;
            if (bstr_eatstart0(&str, "$$")) {
                c = bstr0("$");
            } else if (bstr_eatstart0(&str, "$}")) {
                c = bstr0("}");
            } else {
                c = bstr_splice(str, 0, 1);
                str = bstr_cut(str, 1);
            }
            if (!skip)
                append_bstr(&ret, &ret_len, c);
        }
    }
    return ret;
}

void m_properties_print_help_list(struct qv_log *log, const struct m_property *list)
{
    qv_msg(log, QV_MSGL_INFO, "Name\n\n");
    int count = 0;
    for (int n = 0; list[n].name; n++) {
        qv_msg(log, QV_MSGL_INFO, " %s\n", list[n].name);
        count++;
    }
    qv_msg(log, QV_MSGL_INFO, "\nTotal: %d properties\n", count);
}

// Read-only answers

static int read_only(int action, void *arg, const m_option_type *type, const void *val)
{
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = m_option{.type = type};
        return PROP_RESULT_OK;
    case PROP_ACTION_GET:
        memcpy(arg, val, type->size);
        return PROP_RESULT_OK;
    default:
        return PROP_RESULT_NOT_IMPLEMENTED;
    }
}

int m_property_bool_ro(int action, void *arg, bool val)
{
    return read_only(action, arg, &m_option_type_bool, &val);
}

int m_property_int_ro(int action, void *arg, int val)
{
    return read_only(action, arg, &m_option_type_int, &val);
}

int m_property_int64_ro(int action, void *arg, int64_t val)
{
    return read_only(action, arg, &m_option_type_int64, &val);
}

int m_property_float_ro(int action, void *arg, float val)
{
    return read_only(action, arg, &m_option_type_float, &val);
}

int m_property_double_ro(int action, void *arg, double val)
{
    return read_only(action, arg, &m_option_type_double, &val);
}

int m_property_strdup_ro(int action, void *arg, const char *val)
{
    if (!val)
        return PROP_RESULT_UNAVAILABLE;
    char *copy = action == PROP_ACTION_GET ? ta_xstrdup(nullptr, val) : nullptr;
    return read_only(action, arg, &m_option_type_string, &copy);
}

// Sub-property maps and lists

static void unwrap_empty_key(int *action, void **arg)
{
    if (*action == PROP_ACTION_KEY_ACTION) {
        m_property_action_arg *ka = (m_property_action_arg *)*arg;
        if (!ka->key[0]) {
            *action = ka->action;
            *arg = ka->arg;
        }
    }
}

static int complex_type(void *arg)
{
    *(m_option *)arg = m_option{.type = &m_option_type_node};
    return PROP_RESULT_OK;
}

int m_property_read_sub_validate(void *ctx, struct m_property *prop, int action, void *arg)
{
    (void)ctx;
    (void)prop;
    if (action == PROP_ACTION_KEY_ACTION) {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        if (ka->key[0])
            return PROP_RESULT_VALID;
        action = ka->action;
        arg = ka->arg;
    }
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        return complex_type(arg);
    case PROP_ACTION_GET:
    case PROP_ACTION_PRINT:
    case PROP_ACTION_KEY_ACTION:
        return PROP_RESULT_VALID;
    default:
        return PROP_RESULT_NOT_IMPLEMENTED;
    }
}

// The printed text of a value; "" when the type prints nothing.
static char *print_value(const m_option *opt, const void *val)
{
    char *text = opt->type->print ? opt->type->print(opt, val) : nullptr;
    return text ? text : ta_xstrdup(nullptr, "");
}

int m_property_read_sub(const struct m_sub_property *props, int action, void *arg)
{
    unwrap_empty_key(&action, &arg);
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        return complex_type(arg);
    case PROP_ACTION_GET:
    case PROP_ACTION_GET_NODE: {
        // The value is a node already: as a node it is the same map.
        qov_node node;
        node_init(&node, QOV_FORMAT_NODE_MAP, nullptr);
        for (int n = 0; props[n].name; n++) {
            const m_sub_property *p = &props[n];
            if (p->unavailable)
                continue;
            qov_node *entry = node_map_add(&node, p->name, QOV_FORMAT_NONE);
            void *list = node.u.list;
            bool done = p->type.type->get &&
                        p->type.type->get(&p->type, list, entry, (void *)&p->value) >= 0;
            if (!done) {
                *entry = qov_node{};
                entry->format = QOV_FORMAT_STRING;
                entry->u.string = ta_xsteal(list, print_value(&p->type, &p->value));
            }
        }
        *(qov_node *)arg = node;
        return PROP_RESULT_OK;
    }
    case PROP_ACTION_PRINT: {
        char *res = nullptr;
        for (int n = 0; props[n].name; n++) {
            const m_sub_property *p = &props[n];
            if (p->unavailable)
                continue;
            char *text = print_value(&p->type, &p->value);
            res = ta_talloc_asprintf_append(res, "%s=%s\n", p->name, text);
            ta_free(text);
        }
        *(char **)arg = res;
        return PROP_RESULT_OK;
    }
    case PROP_ACTION_KEY_ACTION: {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        const m_sub_property *prop = nullptr;
        for (int n = 0; props[n].name; n++) {
            if (strcmp(props[n].name, ka->key) == 0) {
                prop = &props[n];
                break;
            }
        }
        if (!prop)
            return PROP_RESULT_UNKNOWN;
        if (prop->unavailable)
            return PROP_RESULT_UNAVAILABLE;
        switch (ka->action) {
        case PROP_ACTION_GET:
            memset(ka->arg, 0, prop->type.type->size);
            if (prop->type.type->copy)
                prop->type.type->copy(&prop->type, ka->arg, &prop->value);
            return PROP_RESULT_OK;
        case PROP_ACTION_GET_TYPE:
            *(m_option *)ka->arg = prop->type;
            return PROP_RESULT_OK;
        case PROP_ACTION_GET_NODE: {
            // What the node fallback would make of a copy of the value.
            if (!prop->type.type->get)
                return PROP_RESULT_NOT_IMPLEMENTED;
            *(qov_node *)ka->arg = qov_node{};
            int err = prop->type.type->get(&prop->type, nullptr, (qov_node *)ka->arg, (void *)&prop->value);
            return err < 0 ? conversion_failure(err) : PROP_RESULT_OK;
        }
        default:
            return PROP_RESULT_NOT_IMPLEMENTED;
        }
    }
    default:
        return PROP_RESULT_NOT_IMPLEMENTED;
    }
}

// One list element as a node: the item's own node form, or its value
// converted through its type.
static void get_list_item_node(int index, m_get_item_cb get_item, void *ctx, qov_node_list *list,
                               qov_node *dst)
{
    *dst = qov_node{};
    int r = get_item(index, PROP_ACTION_GET_NODE, dst, ctx);
    if (r == PROP_RESULT_OK) {
        // The item's payload has no parent: the array owns it from now on.
        ta_set_parent(node_get_alloc(dst), list);
        return;
    }
    *dst = qov_node{};
    if (r != PROP_RESULT_NOT_IMPLEMENTED)
        return;
    m_option type = {};
    if (get_item(index, PROP_ACTION_GET_TYPE, &type, ctx) != PROP_RESULT_OK || !type.type)
        return;
    m_option_value val = {};
    if (get_item(index, PROP_ACTION_GET, &val, ctx) != PROP_RESULT_OK)
        return;
    if (type.type->get && type.type->get(&type, list, dst, &val) < 0)
        *dst = qov_node{};
    free_value(&type, &val);
}

int m_property_read_list(int action, void *arg, int count, m_get_item_cb get_item, void *ctx)
{
    unwrap_empty_key(&action, &arg);
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        return complex_type(arg);
    case PROP_ACTION_GET:
    case PROP_ACTION_GET_NODE: {
        // The value is a node already: as a node it is the same array.
        qov_node node;
        node_init(&node, QOV_FORMAT_NODE_ARRAY, nullptr);
        qov_node_list *list = node.u.list;
        if (count > 0) {
            list->values = ta_xznew_array(list, qov_node, count);
            list->num = count;
        }
        for (int n = 0; n < count; n++)
            get_list_item_node(n, get_item, ctx, list, &list->values[n]);
        *(qov_node *)arg = node;
        return PROP_RESULT_OK;
    }
    case PROP_ACTION_PRINT: {
        char *res = nullptr;
        for (int n = 0; n < count; n++) {
            char *text = nullptr;
            int r = get_item(n, PROP_ACTION_PRINT, &text, ctx);
            if (r != PROP_RESULT_OK) {
                ta_free(res);
                return r;
            }
            res = ta_talloc_asprintf_append(res, "%d: %s\n", n, text ? text : "");
            ta_free(text);
        }
        *(char **)arg = res;
        return PROP_RESULT_OK;
    }
    case PROP_ACTION_KEY_ACTION: {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        if (strcmp(ka->key, "count") == 0) {
            switch (ka->action) {
            case PROP_ACTION_GET:
                *(int *)ka->arg = count > 0 ? count : 0;
                return PROP_RESULT_OK;
            case PROP_ACTION_GET_TYPE:
                *(m_option *)ka->arg = m_option{.type = &m_option_type_int};
                return PROP_RESULT_OK;
            default:
                return PROP_RESULT_NOT_IMPLEMENTED;
            }
        }
        char *end;
        long index = strtol(ka->key, &end, 10);
        if (end == ka->key)
            return PROP_RESULT_UNKNOWN;
        if (index < 0 || index >= count)
            return PROP_RESULT_UNKNOWN;
        if (!*end)
            return get_item((int)index, ka->action, ka->arg, ctx);
        const char *rest = end + 1;
        if (*end == '/' && !*rest)
            return PROP_RESULT_UNKNOWN;
        m_property_action_arg inner = {.key = rest, .action = ka->action, .arg = ka->arg};
        return get_item((int)index, PROP_ACTION_KEY_ACTION, &inner, ctx);
    }
    default:
        return PROP_RESULT_NOT_IMPLEMENTED;
    }
}
