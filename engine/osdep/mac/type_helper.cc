// Node and property value conversions: mismatched or missing data gives
// none, an empty list or an empty map, never an error.
#include "osdep/mac/type_helper.h"

namespace qv_mac::TypeHelper {

std::vector<std::string> toStringArray(char **list)
{
    std::vector<std::string> out;
    for (char **p = list; p && *p; p++)
        out.emplace_back(*p);
    return out;
}

std::optional<std::string> toString(const void *ptr)
{
    const char *const *s = static_cast<const char *const *>(ptr);
    if (!s || !*s)
        return std::nullopt;
    return std::string(*s);
}

bool toBool(const void *ptr) { return ptr && *static_cast<const int *>(ptr) != 0; }

double toDouble(const void *ptr) { return ptr ? *static_cast<const double *>(ptr) : 0; }

const qov_node *toNode(const void *ptr) { return static_cast<const qov_node *>(ptr); }

std::optional<std::string> nodeToString(const qov_node *node)
{
    if (!node || node->format != QOV_FORMAT_STRING || !node->u.string)
        return std::nullopt;
    return std::string(node->u.string);
}

std::optional<bool> nodeToBool(const qov_node *node)
{
    if (!node)
        return std::nullopt;
    return node->u.flag != 0;
}

std::optional<int64_t> nodeToInt(const qov_node *node)
{
    if (!node)
        return std::nullopt;
    return node->u.int64;
}

std::optional<double> nodeToDouble(const qov_node *node)
{
    if (!node)
        return std::nullopt;
    return node->u.double_;
}

AnyArray nodeToArray(const qov_node *node)
{
    AnyArray out;
    if (!node || (node->format != QOV_FORMAT_NODE_ARRAY && node->format != QOV_FORMAT_NODE_MAP) || !node->u.list)
        return out;
    for (int i = 0; i < node->u.list->num; i++)
        out.push_back(nodeToAny(&node->u.list->values[i]));
    return out;
}

AnyDict nodeToDict(const qov_node *node)
{
    AnyDict out;
    if (!node || node->format != QOV_FORMAT_NODE_MAP || !node->u.list || !node->u.list->keys)
        return out;
    const qov_node_list *list = node->u.list;
    for (int i = 0; i < list->num; i++) {
        if (list->keys[i])
            out[list->keys[i]] = nodeToAny(&list->values[i]);
    }
    return out;
}

std::optional<AnyValue> nodeToAny(const qov_node *node)
{
    std::optional<AnyValue> out;
    if (!node)
        return out;
    switch (node->format) {
    case QOV_FORMAT_STRING:
        if (node->u.string)
            out.emplace().v.emplace<std::string>(node->u.string);
        break;
    case QOV_FORMAT_FLAG: out.emplace().v.emplace<bool>(node->u.flag != 0); break;
    case QOV_FORMAT_INT64: out.emplace().v.emplace<int64_t>(node->u.int64); break;
    case QOV_FORMAT_DOUBLE: out.emplace().v.emplace<double>(node->u.double_); break;
    case QOV_FORMAT_NODE_ARRAY: out.emplace().v.emplace<AnyArray>(nodeToArray(node)); break;
    case QOV_FORMAT_NODE_MAP: out.emplace().v.emplace<AnyDict>(nodeToDict(node)); break;
    default: break;
    }
    return out;
}

}  // namespace qv_mac::TypeHelper
