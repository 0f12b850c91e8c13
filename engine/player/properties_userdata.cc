// The "user-data" property: one node map shared by every client, read and
// changed by key paths ("a/b/c") that create maps on the way when a value
// is set.
#include <stdlib.h>
#include <string.h>

#include "misc/node.h"
#include "player/command.h"
#include "player/core.h"
#include "player/properties.h"

namespace {

// One walk: the changed property's name comes from the whole key.
struct walk_ctx {
    QVContext *qvctx;
    const char *whole_key;
    int action;
    void *arg;
};

}  // namespace

static void *node_payload(qov_node *n)
{
    switch (n->format) {
    case QOV_FORMAT_STRING: return n->u.string;
    case QOV_FORMAT_NODE_ARRAY:
    case QOV_FORMAT_NODE_MAP: return n->u.list;
    case QOV_FORMAT_BYTE_ARRAY: return n->u.ba;
    default: return nullptr;
    }
}

static int node_type(void *arg)
{
    *(m_option *)arg = (m_option){.type = &m_option_type_node};
    return PROP_RESULT_OK;
}

static int print_node(int action, void *arg, qov_node *node)
{
    m_option opt = {.type = &m_option_type_node};
    if (action == PROP_ACTION_FIXED_LEN_PRINT)
        opt.flags |= OPTF_FIXED_LEN_PRINT;
    *(char **)arg = m_option_type_node.pretty_print(&opt, node);
    return PROP_RESULT_OK;
}

// Replaces the entry's value with a copy of value, owned by parent.
static void replace_value(qov_node *entry, void *parent, const qov_node *value)
{
    ta_free(node_payload(entry));
    qov_node copy = {};
    m_option_type_node.copy(nullptr, &copy, value);
    ta_set_parent(node_payload(&copy), parent);
    *entry = copy;
}

// The inner action on an existing entry (of the list parent).
static int apply_entry(walk_ctx *w, qov_node *entry, void *parent)
{
    switch (w->action) {
    case PROP_ACTION_GET_TYPE:
        return node_type(w->arg);
    case PROP_ACTION_GET:
    case PROP_ACTION_GET_NODE:
        *(qov_node *)w->arg = {};
        m_option_type_node.copy(nullptr, w->arg, entry);
        return PROP_RESULT_OK;
    case PROP_ACTION_SET:
    case PROP_ACTION_SET_NODE: {
        replace_value(entry, parent, (const qov_node *)w->arg);
        char *name = ta_xasprintf(nullptr, "%s/%s", "user-data", w->whole_key);
        qv_notify_property(w->qvctx, name);
        ta_free(name);
        return PROP_RESULT_OK;
    }
    case PROP_ACTION_PRINT:
    case PROP_ACTION_FIXED_LEN_PRINT:
        return print_node(w->action, w->arg, entry);
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static void remove_entry(qov_node_list *list, int index)
{
    ta_free(node_payload(&list->values[index]));
    ta_free(list->keys[index]);
    int after = list->num - index - 1;
    memmove(&list->values[index], &list->values[index + 1], after * sizeof(list->values[0]));
    memmove(&list->keys[index], &list->keys[index + 1], after * sizeof(list->keys[0]));
    list->num--;
}

static int walk(walk_ctx *w, qov_node *node, const char *key, int depth);

static int walk_map(walk_ctx *w, qov_node *node, const char *key, int depth)
{
    bstr first;
    const char *rest;
    bool more = m_property_split_path(key, &first, &rest);
    qov_node_list *list = node->u.list;
    int index = -1;
    for (int n = 0; n < list->num && index < 0; n++) {
        if (bstr_equals0(first, list->keys[n]))
            index = n;
    }
    if (index < 0) {
        if (w->action == PROP_ACTION_GET_TYPE)
            return node_type(w->arg);
        if (w->action != PROP_ACTION_SET && w->action != PROP_ACTION_SET_NODE)
            return PROP_RESULT_UNKNOWN;
        node_map_badd(node, first, more ? QOV_FORMAT_NODE_MAP : QOV_FORMAT_NONE);
        index = list->num - 1;
    }
    if (!more) {
        if (w->action == PROP_ACTION_DELETE) {
            remove_entry(list, index);
            return PROP_RESULT_OK;
        }
        return apply_entry(w, &list->values[index], list);
    }
    return walk(w, &list->values[index], rest, depth + 1);
}

// An array answers "count", an index, or an index followed by a path.
static int walk_array(walk_ctx *w, qov_node *node, const char *key, int depth)
{
    qov_node_list *list = node->u.list;
    if (strcmp(key, "count") == 0) {
        if (w->action == PROP_ACTION_GET_TYPE)
            return node_type(w->arg);
        if (w->action != PROP_ACTION_GET && w->action != PROP_ACTION_GET_NODE)
            return PROP_RESULT_NOT_IMPLEMENTED;
        *(qov_node *)w->arg = (qov_node){.u = {.int64 = list->num}, .format = QOV_FORMAT_INT64};
        return PROP_RESULT_OK;
    }
    bstr first;
    const char *rest;
    bool more = m_property_split_path(key, &first, &rest);
    bstr tail;
    long long index = bstrtoll(first, &tail, 10);
    if (tail.len || !first.len || index < 0 || index >= list->num)
        return PROP_RESULT_UNKNOWN;
    if (!more)
        return w->action == PROP_ACTION_DELETE ? PROP_RESULT_NOT_IMPLEMENTED
                                               : apply_entry(w, &list->values[index], list);
    return walk(w, &list->values[index], rest, depth + 1);
}

static int walk(walk_ctx *w, qov_node *node, const char *key, int depth)
{
    if (depth > 100)
        return PROP_RESULT_ERROR;
    if (node->format == QOV_FORMAT_NODE_MAP)
        return walk_map(w, node, key, depth);
    if (node->format == QOV_FORMAT_NODE_ARRAY)
        return walk_array(w, node, key, depth);
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static int prop_user_data(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = (QVContext *)ctx;
    qov_node *root = &qvctx->command_ctx->user_data;
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        return node_type(arg);
    case PROP_ACTION_GET:
    case PROP_ACTION_GET_NODE:
        *(qov_node *)arg = {};
        m_option_type_node.copy(nullptr, arg, root);
        return PROP_RESULT_OK;
    case PROP_ACTION_PRINT:
    case PROP_ACTION_FIXED_LEN_PRINT:
        return print_node(action, arg, root);
    case PROP_ACTION_KEY_ACTION: {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        walk_ctx w = {.qvctx = qvctx, .whole_key = ka->key, .action = ka->action, .arg = ka->arg};
        return walk(&w, root, ka->key, 0);
    }
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

const m_property qv_user_data_properties[] = {
    {.name = "user-data", .call = prop_user_data},
    {},
};
