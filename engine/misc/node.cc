#include "misc/node.h"

#include <string.h>

#include "misc/qv_assert.h"
#include "ta/ta.h"

static_assert(sizeof(qov_node) == 16, "qov_node is an 8-byte union and a format");

void node_init(qov_node *dst, int format, qov_node *parent)
{
    qv_assert(format == QOV_FORMAT_NODE_MAP || format == QOV_FORMAT_NODE_ARRAY ||
              format == QOV_FORMAT_FLAG || format == QOV_FORMAT_INT64 ||
              format == QOV_FORMAT_DOUBLE || format == QOV_FORMAT_BYTE_ARRAY ||
              format == QOV_FORMAT_NONE);

    void *ta_parent = nullptr;
    if (parent) {
        qv_assert(parent->format == QOV_FORMAT_NODE_MAP || parent->format == QOV_FORMAT_NODE_ARRAY);
        ta_parent = parent->u.list;
    }

    *dst = qov_node{};
    dst->format = (qov_format)format;
    if (format == QOV_FORMAT_NODE_MAP || format == QOV_FORMAT_NODE_ARRAY)
        dst->u.list = ta_xnew(ta_parent, qov_node_list);
    if (format == QOV_FORMAT_BYTE_ARRAY)
        dst->u.ba = ta_xnew(ta_parent, qov_byte_array);
}

qov_node *node_array_add(qov_node *dst, int format)
{
    qv_assert(dst->format == QOV_FORMAT_NODE_ARRAY && dst->u.list);
    qov_node_list *list = dst->u.list;
    QV_TARRAY_GROW(list, list->values, list->num);
    qov_node *sub = &list->values[list->num++];
    node_init(sub, format, dst);
    return sub;
}

qov_node *node_map_add(qov_node *dst, const char *key, int format)
{
    qv_assert(key);
    return node_map_badd(dst, bstr0(key), format);
}

qov_node *node_map_badd(qov_node *dst, bstr key, int format)
{
    qv_assert(key.start);
    qv_assert(dst->format == QOV_FORMAT_NODE_MAP && dst->u.list);
    qov_node_list *list = dst->u.list;
    QV_TARRAY_GROW(list, list->values, list->num);
    QV_TARRAY_GROW(list, list->keys, list->num);
    list->keys[list->num] = bstrto0(list, key);
    qov_node *sub = &list->values[list->num++];
    node_init(sub, format, dst);
    return sub;
}

void node_map_add_string(qov_node *dst, const char *key, const char *val)
{
    qv_assert(val);
    qov_node *entry = node_map_add(dst, key, QOV_FORMAT_NONE);
    entry->format = QOV_FORMAT_STRING;
    entry->u.string = ta_xstrdup(dst->u.list, val);
}

void node_map_add_bstr(qov_node *dst, const char *key, bstr val)
{
    qv_assert(val.start);
    qov_node *entry = node_map_add(dst, key, QOV_FORMAT_NONE);
    entry->format = QOV_FORMAT_STRING;
    // A copy of exactly the byte string, NUL-terminated even when it holds zero bytes.
    char *s = (char *)ta_xalloc_size(dst->u.list, val.len + 1);
    memcpy(s, val.start, val.len);
    s[val.len] = '\0';
    ta_dbg_mark_as_string(s);
    entry->u.string = s;
}

void node_map_add_int64(qov_node *dst, const char *key, int64_t v)
{
    node_map_add(dst, key, QOV_FORMAT_INT64)->u.int64 = v;
}

void node_map_add_double(qov_node *dst, const char *key, double v)
{
    node_map_add(dst, key, QOV_FORMAT_DOUBLE)->u.double_ = v;
}

void node_map_add_flag(qov_node *dst, const char *key, bool v)
{
    node_map_add(dst, key, QOV_FORMAT_FLAG)->u.flag = v;
}

qov_node *node_map_bget(qov_node *src, bstr key)
{
    if (src->format != QOV_FORMAT_NODE_MAP)
        return nullptr;
    qov_node_list *list = src->u.list;
    for (int i = 0; i < list->num; i++) {
        if (bstr_equals0(key, list->keys[i]))
            return &list->values[i];
    }
    return nullptr;
}

qov_node *node_map_get(qov_node *src, const char *key)
{
    return node_map_bget(src, bstr0(key));
}

bool equal_qov_value(const void *a, const void *b, qov_format format)
{
    switch (format) {
    case QOV_FORMAT_NONE:
        return true;
    case QOV_FORMAT_STRING:
    case QOV_FORMAT_OSD_STRING:
        return strcmp(*(char *const *)a, *(char *const *)b) == 0;
    case QOV_FORMAT_FLAG:
        return *(const int *)a == *(const int *)b;
    case QOV_FORMAT_INT64:
        return *(const int64_t *)a == *(const int64_t *)b;
    case QOV_FORMAT_DOUBLE:
        return *(const double *)a == *(const double *)b;
    case QOV_FORMAT_NODE:
        return equal_qov_node((const qov_node *)a, (const qov_node *)b);
    case QOV_FORMAT_NODE_ARRAY:
    case QOV_FORMAT_NODE_MAP: {
        const qov_node_list *l_a = *(qov_node_list *const *)a;
        const qov_node_list *l_b = *(qov_node_list *const *)b;
        if (l_a->num != l_b->num)
            return false;
        for (int n = 0; n < l_a->num; n++) {
            if (format == QOV_FORMAT_NODE_MAP && strcmp(l_a->keys[n], l_b->keys[n]) != 0)
                return false;
            if (!equal_qov_node(&l_a->values[n], &l_b->values[n]))
                return false;
        }
        return true;
    }
    case QOV_FORMAT_BYTE_ARRAY: {
        const qov_byte_array *a_r = *(qov_byte_array *const *)a;
        const qov_byte_array *b_r = *(qov_byte_array *const *)b;
        if (a_r->size != b_r->size)
            return false;
        return !a_r->size || memcmp(a_r->data, b_r->data, a_r->size) == 0;
    }
    }
    qv_assert(!"unreachable");
}

bool equal_qov_node(const qov_node *a, const qov_node *b)
{
    if (a->format != b->format)
        return false;
    return equal_qov_value(&a->u, &b->u, a->format);
}
