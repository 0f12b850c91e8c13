// The "Complex" option type: a whole qov_node value, set only from nodes,
// printed as JSON. A value owns a deep copy of its payload.
#include "misc/json.h"
#include "misc/node.h"
#include "options/m_option_common.h"

void *node_get_alloc(qov_node *node)
{
    switch (node->format) {
    case QOV_FORMAT_STRING: return node->u.string;
    case QOV_FORMAT_NODE_ARRAY:
    case QOV_FORMAT_NODE_MAP: return node->u.list;
    case QOV_FORMAT_BYTE_ARRAY: return node->u.ba;
    default: return nullptr;
    }
}

void dup_node(void *ta_parent, qov_node *node)
{
    switch (node->format) {
    case QOV_FORMAT_STRING:
        node->u.string = ta_xstrdup(ta_parent, node->u.string);
        break;
    case QOV_FORMAT_NODE_ARRAY:
    case QOV_FORMAT_NODE_MAP: {
        qov_node_list *oldlist = node->u.list;
        qov_node_list *list = ta_xnew(ta_parent, qov_node_list);
        node->u.list = list;
        list->num = oldlist->num;
        if (list->num > 0) {
            list->values = ta_xnew_array(list, qov_node, list->num);
            for (int n = 0; n < list->num; n++) {
                list->values[n] = oldlist->values[n];
                dup_node(list, &list->values[n]);
            }
            if (node->format == QOV_FORMAT_NODE_MAP) {
                list->keys = ta_xnew_array(list, char *, list->num);
                for (int n = 0; n < list->num; n++)
                    list->keys[n] = ta_xstrdup(list, oldlist->keys[n]);
            }
        }
        break;
    }
    case QOV_FORMAT_BYTE_ARRAY: {
        qov_byte_array *old = node->u.ba;
        qov_byte_array *ba = ta_xnew(ta_parent, qov_byte_array);
        node->u.ba = ba;
        if (old->size) {
            ba->data = ta_xmemdup(ba, old->data, old->size);
            ba->size = old->size;
        }
        break;
    }
    case QOV_FORMAT_NONE:
    case QOV_FORMAT_FLAG:
    case QOV_FORMAT_INT64:
    case QOV_FORMAT_DOUBLE:
        break;
    default:
        node->format = (qov_format)-1;
        break;
    }
}

static int parse_node(qv_log *log, const m_option *, bstr, bstr, void *)
{
    qv_msg(log, QV_MSGL_ERR, "option type doesn't accept strings\n");
    return OPT_ERR_INVALID;
}

static char *print_node_json(const void *val, bool pretty)
{
    char *t = ta_xstrdup(nullptr, "");
    qov_node *node = (qov_node *)val;
    if ((pretty ? json_write_pretty(&t, node) : json_write(&t, node)) < 0) {
        ta_free(t);
        return nullptr;
    }
    return t;
}

static char *print_node(const m_option *, const void *val)
{
    return print_node_json(val, false);
}

static char *pretty_print_node(const m_option *, const void *val)
{
    return print_node_json(val, true);
}

static void free_node(void *src)
{
    if (!src)
        return;
    qov_node *node = (qov_node *)src;
    ta_free(node_get_alloc(node));
    *node = qov_node{};
}

static void copy_node(const m_option *, void *dst, const void *src)
{
    if (!dst || !src)
        return;
    free_node(dst);
    *(qov_node *)dst = *(const qov_node *)src;
    dup_node(nullptr, (qov_node *)dst);
}

static int set_node(const m_option *opt, void *dst, qov_node *src)
{
    copy_node(opt, dst, src);
    return 1;
}

static int get_node(const m_option *, void *ta_parent, qov_node *dst, void *src)
{
    *dst = *(qov_node *)src;
    dup_node(ta_parent, dst);
    return 1;
}

static bool equal_node(const m_option *, void *a, void *b)
{
    return equal_qov_node((qov_node *)a, (qov_node *)b);
}

const m_option_type m_option_type_node = {
    .name = "Complex",
    .size = sizeof(qov_node),
    .parse = parse_node,
    .print = print_node,
    .pretty_print = pretty_print_node,
    .copy = copy_node,
    .free = free_node,
    .set = set_node,
    .get = get_node,
    .equal = equal_node,
};
