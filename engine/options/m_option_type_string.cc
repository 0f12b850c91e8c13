// String, string-list, key/value-list and message-level option types. Texts
// and arrays are allocations without parent; an array owns the texts it lists.
#include <stdlib.h>

#include "options/m_option_common.h"

// Strings.

static int parse_str(qv_log *, const m_option *, bstr, bstr param, void *dst)
{
    if (dst) {
        char **s = (char **)dst;
        ta_free(*s);
        *s = bstrto0(nullptr, param);
    }
    return 0;
}

static char *print_str(const m_option *, const void *val)
{
    const char *s = *(char *const *)val;
    return ta_xstrdup(nullptr, s ? s : "");
}

static void copy_str(const m_option *, void *dst, const void *src)
{
    if (!dst || !src)
        return;
    char **d = (char **)dst;
    const char *s = *(char *const *)src;
    if (*d) {
        // Reuse the destination's allocation.
        (*d)[0] = '\0';
        if (s && !ta_strdup_append(d, s))
            abort();
    } else {
        *d = ta_xstrdup(nullptr, s);
    }
}

static void free_str(void *src)
{
    char **s = (char **)src;
    ta_free(*s);
    *s = nullptr;
}

static int set_str(const m_option *opt, void *dst, qov_node *src)
{
    if (src->format != QOV_FORMAT_STRING)
        return -1;
    if (!src->u.string)
        return OPT_ERR_INVALID;
    copy_str(opt, dst, &src->u.string);
    return 0;
}

static int get_str(const m_option *, void *ta_parent, qov_node *dst, void *src)
{
    const char *s = *(char **)src;
    dst->format = QOV_FORMAT_STRING;
    dst->u.string = ta_xstrdup(ta_parent, s ? s : "");
    return 1;
}

static bool equal_str(const m_option *, void *a, void *b)
{
    const char *s1 = *(char **)a, *s2 = *(char **)b;
    return strcmp(s1 ? s1 : "", s2 ? s2 : "") == 0;
}

const m_option_type m_option_type_string = {
    .name = "String",
    .size = sizeof(char *),
    .parse = parse_str,
    .print = print_str,
    .copy = copy_str,
    .free = free_str,
    .set = set_str,
    .get = get_str,
    .equal = equal_str,
};

// Text arrays (string lists and flat key/value lists), ended by null.

static int str_list_count(char **list)
{
    int n = 0;
    while (list && list[n])
        n++;
    return n;
}

static void free_str_list(void *dst)
{
    char ***d = (char ***)dst;
    char **list = *d;
    for (int n = 0; list && list[n]; n++)
        ta_free(list[n]);
    ta_free(list);
    *d = nullptr;
}

// Inserts items at position pos; the list takes over the texts.
static void str_list_insert(char ***list, int pos, char **items, int count)
{
    if (!count)
        return;
    int num = str_list_count(*list);
    bool was_absent = !*list;
    *list = (char **)ta_xrealloc_size(nullptr, *list, (num + count + 1) * sizeof(char *));
    if (was_absent)
        (*list)[0] = nullptr;
    memmove(*list + pos + count, *list + pos, (num - pos + 1) * sizeof(char *));
    memcpy(*list + pos, items, count * sizeof(char *));
}

// Removes `count` texts at pos (freeing them); an emptied list becomes absent.
static void str_list_remove(char ***list, int pos, int count)
{
    int num = str_list_count(*list);
    for (int n = 0; n < count; n++)
        ta_free((*list)[pos + n]);
    memmove(*list + pos, *list + pos + count, (num - pos - count + 1) * sizeof(char *));
    if (num == count) {
        ta_free(*list);
        *list = nullptr;
    }
}

static char **dup_str_list(char **src)
{
    int num = str_list_count(src);
    if (!num)
        return nullptr;
    char **d = (char **)ta_xalloc_size(nullptr, (num + 1) * sizeof(char *));
    for (int n = 0; n < num; n++)
        d[n] = ta_xstrdup(nullptr, src[n]);
    d[num] = nullptr;
    return d;
}

static void copy_str_list(const m_option *, void *dst, const void *src)
{
    if (!dst || !src)
        return;
    free_str_list(dst);
    *(char ***)dst = dup_str_list(*(char **const *)src);
}

static bool equal_str_list(const m_option *, void *a, void *b)
{
    char **l1 = *(char ***)a, **l2 = *(char ***)b;
    int num = str_list_count(l1);
    if (num != str_list_count(l2))
        return false;
    for (int n = 0; n < num; n++) {
        if (strcmp(l1[n], l2[n]) != 0)
            return false;
    }
    return true;
}

// Items of a text: cut at every separator not preceded by a backslash, which
// is removed. The empty text is one empty item.
struct text_items {
    char **items = nullptr;
    int num = 0;
    ~text_items()
    {
        for (int n = 0; n < num; n++)
            ta_free(items[n]);
        ta_free(items);
    }
    void add(char *s)
    {
        QV_TARRAY_GROW(nullptr, items, num);
        items[num++] = s;
    }
    // Hands the texts over to a list.
    void release() { num = 0; }
};

static void split_items(bstr text, char sep, text_items *out)
{
    bstr cur = {};
    size_t start = 0;
    for (size_t n = 0; n <= text.len; n++) {
        bool end = n == text.len;
        if (!end && text.start[n] != sep)
            continue;
        if (!end && n > 0 && text.start[n - 1] == '\\') {
            // An escaped separator: keep it, drop the backslash.
            bstr_xappend(nullptr, &cur, bstr_splice(text, (int)start, (int)n - 1));
            bstr_xappend(nullptr, &cur, bstr_from(&sep, 1));
        } else {
            bstr_xappend(nullptr, &cur, bstr_splice(text, (int)start, (int)n));
            out->add(cur.start ? (char *)cur.start : ta_xstrdup(nullptr, ""));
            cur = bstr{};
        }
        start = n + 1;
    }
}

static char list_separator(const m_option *opt)
{
    const char *sep = (const char *)opt->priv;
    return sep && sep[0] ? sep[0] : ',';
}

static bool has_suffix(bstr name, const char *suffix)
{
    return bstr_endswith0(name, suffix);
}

// Removes every entry equal to text; true when one was found.
static bool str_list_remove_all(char ***list, const char *text)
{
    bool found = false;
    for (int n = str_list_count(*list) - 1; n >= 0; n--) {
        if (strcmp((*list)[n], text) == 0) {
            str_list_remove(list, n, 1);
            found = true;
        }
    }
    return found;
}

static int parse_str_list(qv_log *, const m_option *opt, bstr name, bstr param, void *dst)
{
    char sep = list_separator(opt);
    enum { SET, ADD, APPEND, PRE, CLR, DEL, TOGGLE, REMOVE } op = SET;
    if (has_suffix(name, "-add"))
        op = ADD;
    else if (has_suffix(name, "-append"))
        op = APPEND;
    else if (has_suffix(name, "-pre"))
        op = PRE;
    else if (has_suffix(name, "-clr"))
        op = CLR;
    else if (has_suffix(name, "-del"))
        op = DEL;
    else if (has_suffix(name, "-toggle"))
        op = TOGGLE;
    else if (has_suffix(name, "-remove"))
        op = REMOVE;

    if (!param.len && (op == ADD || op == APPEND || op == PRE || op == DEL || op == TOGGLE))
        return OPT_ERR_MISSING_PARAM;
    if (op == CLR) {
        if (dst)
            free_str_list(dst);
        return 0;
    }
    if (!dst)
        return 1;

    char ***list = (char ***)dst;
    text_items items;
    if (op == APPEND || op == TOGGLE || op == REMOVE)
        items.add(bstrto0(nullptr, param));
    else
        split_items(param, sep, &items);

    switch (op) {
    case ADD:
    case APPEND:
        str_list_insert(list, str_list_count(*list), items.items, items.num);
        items.release();
        return 1;
    case PRE:
        str_list_insert(list, 0, items.items, items.num);
        items.release();
        return 1;
    case DEL: {
        bool removed = false;
        for (int n = 0; n < items.num; n++)
            removed |= str_list_remove_all(list, items.items[n]);
        return removed ? 1 : 0;
    }
    case TOGGLE:
        if (str_list_remove_all(list, items.items[0]))
            return 1;
        str_list_insert(list, str_list_count(*list), items.items, 1);
        items.release();
        return 1;
    case REMOVE:
        str_list_remove_all(list, items.items[0]);
        return 1;
    default:
        free_str_list(dst);
        str_list_insert(list, 0, items.items, items.num);
        items.release();
        return 1;
    }
}

static char *print_str_list(const m_option *opt, const void *val)
{
    char **list = *(char **const *)val;
    char sep[2] = {list_separator(opt), 0};
    char *res = ta_xstrdup(nullptr, "");
    for (int n = 0; list && list[n]; n++)
        append_text(&res, "%s%s", n ? sep : "", list[n]);
    return res;
}

// Lists and key/value lists take nodes whose every value is a string.
static bool all_strings(const qov_node_list *list)
{
    for (int n = 0; n < list->num; n++) {
        if (list->values[n].format != QOV_FORMAT_STRING)
            return false;
    }
    return true;
}

static int set_str_list(const m_option *, void *dst, qov_node *src)
{
    if (src->format != QOV_FORMAT_NODE_ARRAY)
        return -1;
    qov_node_list *srclist = src->u.list;
    if (!all_strings(srclist))
        return OPT_ERR_INVALID;
    free_str_list(dst);
    char **list = nullptr;
    if (srclist->num) {
        list = (char **)ta_xalloc_size(nullptr, (srclist->num + 1) * sizeof(char *));
        for (int n = 0; n < srclist->num; n++)
            list[n] = ta_xstrdup(nullptr, srclist->values[n].u.string);
        list[srclist->num] = nullptr;
    }
    *(char ***)dst = list;
    return 1;
}

static qov_node_list *new_node_list(void *ta_parent, qov_node *dst, qov_format format)
{
    dst->format = format;
    dst->u.list = ta_xnew(ta_parent, qov_node_list);
    return dst->u.list;
}

static void add_string_value(qov_node_list *list, const char *key, const char *value)
{
    QV_TARRAY_GROW(list, list->values, list->num);
    if (key) {
        QV_TARRAY_GROW(list, list->keys, list->num);
        list->keys[list->num] = ta_xstrdup(list, key);
    }
    qov_node *v = &list->values[list->num++];
    v->format = QOV_FORMAT_STRING;
    v->u.string = ta_xstrdup(list, value);
}

static int get_str_list(const m_option *, void *ta_parent, qov_node *dst, void *src)
{
    char **list = *(char ***)src;
    qov_node_list *nl = new_node_list(ta_parent, dst, QOV_FORMAT_NODE_ARRAY);
    for (int n = 0; list && list[n]; n++)
        add_string_value(nl, nullptr, list[n]);
    return 1;
}

static const m_option_action str_list_actions[] = {
    {"add", 0}, {"append", 0}, {"clr", M_OPT_ACTION_NO_VALUE}, {"del", 0}, {"pre", 0},
    {"set", 0}, {"toggle", 0}, {"remove", 0}, {nullptr, 0},
};

const m_option_type m_option_type_string_list = {
    .name = "String list",
    .size = sizeof(char **),
    .parse = parse_str_list,
    .print = print_str_list,
    .copy = copy_str_list,
    .free = free_str_list,
    .set = set_str_list,
    .get = get_str_list,
    .equal = equal_str_list,
    .actions = str_list_actions,
};

// Sub-parameters: "quoted", [bracketed], %N%counted or plain values.

int read_subparam(qv_log *log, bstr optname, const char *termset, bstr *str, bstr *out_subparam)
{
    bstr p = *str;
    bstr subparam = {};
    if (bstr_eatstart0(&p, "\"")) {
        int optlen = bstrchr(p, '"');
        if (optlen < 0) {
            qv_msg(log, QV_MSGL_ERR, "Terminating '\"' missing for '%.*s'\n", BSTR_P(optname));
            return OPT_ERR_INVALID;
        }
        subparam = bstr_splice(p, 0, optlen);
        p = bstr_cut(p, optlen + 1);
    } else if (bstr_eatstart0(&p, "[")) {
        bstr s = p;
        int balance = 1;
        while (p.len && balance > 0) {
            if (p.start[0] == '[')
                balance++;
            else if (p.start[0] == ']')
                balance--;
            p = bstr_cut(p, 1);
        }
        if (balance != 0) {
            qv_msg(log, QV_MSGL_ERR, "Terminating ']' missing for '%.*s'\n", BSTR_P(optname));
            return OPT_ERR_INVALID;
        }
        subparam = bstr_splice(s, 0, (int)(s.len - p.len - 1));
    } else if (bstr_eatstart0(&p, "%")) {
        long long optlen = bstrtoll(p, &p, 0);
        if (!bstr_startswith0(p, "%") || optlen < 0 || (unsigned long long)optlen > p.len - 1) {
            qv_msg(log, QV_MSGL_ERR, "Invalid length %d for '%.*s'\n", (int)optlen, BSTR_P(optname));
            return OPT_ERR_INVALID;
        }
        subparam = bstr_splice(p, 1, (int)optlen + 1);
        p = bstr_cut(p, (int)optlen + 1);
    } else {
        int optlen = bstrcspn(p, termset);
        subparam = bstr_splice(p, 0, optlen);
        p = bstr_cut(p, optlen);
    }
    *str = p;
    *out_subparam = subparam;
    return 0;
}

// Key/value lists: a flat array key, value, key, value, ...

static int kv_find(char **list, const char *key)
{
    for (int n = 0; list && list[n]; n += 2) {
        if (strcmp(list[n], key) == 0)
            return n;
    }
    return -1;
}

static void kv_remove_key(char ***list, const char *key)
{
    int pos = kv_find(*list, key);
    if (pos >= 0)
        str_list_remove(list, pos, 2);
}

static void kv_add(char ***list, bstr key, bstr value)
{
    char *k = bstrto0(nullptr, key);
    kv_remove_key(list, k);
    char *pair[2] = {k, bstrto0(nullptr, value)};
    str_list_insert(list, str_list_count(*list), pair, 2);
}

static int parse_keyvalue_list(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    if ((opt->flags & OPTF_HAS_HELP) && bstr_equals0(param, "help"))
        param = bstr0("help=");

    if (has_suffix(name, "-clr")) {
        if (dst)
            free_str_list(dst);
        return 0;
    }
    bool del = has_suffix(name, "-del"), remove = has_suffix(name, "-remove");
    if (del || remove) {
        if (!dst)
            return 1;
        text_items keys;
        if (remove)
            keys.add(bstrto0(nullptr, param));
        else
            split_items(param, list_separator(opt), &keys);
        for (int n = 0; n < keys.num; n++)
            kv_remove_key((char ***)dst, keys.items[n]);
        return 1;
    }
    bool append = has_suffix(name, "-append");
    bool add = append || has_suffix(name, "-add");

    char **list = nullptr;
    if (add && dst)
        list = dup_str_list(*(char ***)dst);
    int r = 0;
    while (param.len) {
        bstr key, val;
        r = read_subparam(log, name, "=", &param, &key);
        if (r < 0)
            break;
        if (!bstr_eatstart0(&param, "=")) {
            qv_msg(log, QV_MSGL_ERR, "Expected '=' and a value.\n");
            r = OPT_ERR_INVALID;
            break;
        }
        if (append) {
            val = param;
            param = bstr0("");
        } else {
            r = read_subparam(log, name, ",", &param, &val);
            if (r < 0)
                break;
        }
        kv_add(&list, key, val);
        if (!bstr_eatstart0(&param, ",") && !bstr_eatstart0(&param, ":"))
            break;
    }
    if (r >= 0 && param.len) {
        qv_msg(log, QV_MSGL_ERR, "Unparsable garbage at end of option value: '%.*s'\n", BSTR_P(param));
        r = OPT_ERR_INVALID;
    }
    if (dst)
        free_str_list(dst);
    if (r < 0 || !dst) {
        free_str_list(&list);
        return r;
    }
    *(char ***)dst = list;
    return 0;
}

static char *print_keyvalue_list(const m_option *, const void *val)
{
    char **list = *(char **const *)val;
    char *res = ta_xstrdup(nullptr, "");
    for (int n = 0; list && list[n] && list[n + 1]; n += 2)
        append_text(&res, "%s%s=%s", n ? "," : "", list[n], list[n + 1]);
    return res;
}

static int set_keyvalue_list(const m_option *, void *dst, qov_node *src)
{
    if (src->format != QOV_FORMAT_NODE_MAP)
        return -1;
    qov_node_list *srclist = src->u.list;
    if (!all_strings(srclist))
        return OPT_ERR_INVALID;
    free_str_list(dst);
    char **list = nullptr;
    if (srclist->num) {
        list = (char **)ta_xalloc_size(nullptr, (srclist->num * 2 + 1) * sizeof(char *));
        for (int n = 0; n < srclist->num; n++) {
            list[n * 2 + 0] = ta_xstrdup(nullptr, srclist->keys[n]);
            list[n * 2 + 1] = ta_xstrdup(nullptr, srclist->values[n].u.string);
        }
        list[srclist->num * 2] = nullptr;
    }
    *(char ***)dst = list;
    return 1;
}

static int get_keyvalue_list(const m_option *, void *ta_parent, qov_node *dst, void *src)
{
    char **list = *(char ***)src;
    qov_node_list *nl = new_node_list(ta_parent, dst, QOV_FORMAT_NODE_MAP);
    for (int n = 0; list && list[n] && list[n + 1]; n += 2)
        add_string_value(nl, list[n], list[n + 1]);
    return 1;
}

static const m_option_action keyvalue_list_actions[] = {
    {"add", 0}, {"append", 0}, {"clr", M_OPT_ACTION_NO_VALUE}, {"del", 0}, {"set", 0}, {"remove", 0},
    {nullptr, 0},
};

const m_option_type m_option_type_keyvalue_list = {
    .name = "Key/value list",
    .size = sizeof(char **),
    .parse = parse_keyvalue_list,
    .print = print_keyvalue_list,
    .copy = copy_str_list,
    .free = free_str_list,
    .set = set_keyvalue_list,
    .get = get_keyvalue_list,
    .equal = equal_str_list,
    .actions = keyvalue_list_actions,
};

// Message levels per module: module, level name pairs.

static bool check_msg_levels(qv_log *log, char **list)
{
    for (int n = 0; list && list[n] && list[n + 1]; n += 2) {
        if (qv_msg_find_level(list[n + 1]) < 0 && strcmp(list[n + 1], "no") != 0) {
            qv_msg(log, QV_MSGL_ERR, "Invalid message level '%s'\n", list[n + 1]);
            return false;
        }
    }
    return true;
}

static int parse_msglevels(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    if (bstr_equals0(param, "help")) {
        qv_msg(log, QV_MSGL_INFO,
               "Syntax:\n\n   --msg-level=module1=level,module2=level,...\n\n"
               "'module' is output prefix as shown with -v, or a prefix\n"
               "of it. level is one of:\n\n"
               "  fatal error warn info status v debug trace\n\n"
               "The level specifies the minimum log level a message\n"
               "must have to be printed.\n"
               "The special module name 'all' affects all modules.\n");
        return OPT_EXIT;
    }
    char **list = nullptr;
    int r = parse_keyvalue_list(log, opt, name, param, &list);
    if (r >= 0 && !check_msg_levels(log, list))
        r = OPT_ERR_INVALID;
    if (r >= 0 && dst) {
        copy_str_list(opt, dst, &list);
        r = 1;
    } else if (r >= 0) {
        r = 1;
    }
    free_str_list(&list);
    return r;
}

static int set_msglevels(const m_option *opt, void *dst, qov_node *src)
{
    char **list = nullptr;
    int r = set_keyvalue_list(opt, &list, src);
    if (r >= 0 && !check_msg_levels(qv_null_log, list))
        r = OPT_ERR_INVALID;
    if (r >= 0)
        copy_str_list(opt, dst, &list);
    free_str_list(&list);
    return r;
}

const m_option_type m_option_type_msglevels = {
    .name = "Output verbosity levels",
    .size = sizeof(char **),
    .parse = parse_msglevels,
    .print = print_keyvalue_list,
    .copy = copy_str_list,
    .free = free_str_list,
    .set = set_msglevels,
    .get = get_keyvalue_list,
    .equal = equal_str_list,
};
