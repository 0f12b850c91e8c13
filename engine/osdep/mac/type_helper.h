// Conversions between the front end's values and the engine's plain data:
// objects as callback contexts, property values and qov_node trees.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qov/client.h"

namespace qv_mac {

struct AnyValue;
using AnyArray = std::vector<std::optional<AnyValue>>;
using AnyDict = std::map<std::string, std::optional<AnyValue>>;
// A converted node value: text, flag, integer, number, list or map.
struct AnyValue {
    std::variant<std::string, bool, int64_t, double, AnyArray, AnyDict> v;
};

namespace TypeHelper {

// An object as a raw context pointer (no ownership) and back.
template <typename T>
void *bridge(T *obj) { return static_cast<void *>(obj); }
template <typename T>
T *bridge(void *ptr) { return static_cast<T *>(ptr); }

// Calls fn with the given pointers followed by one pointer per value, each
// to a temporary copy that lives until fn returns.
template <typename T>
void withUnsafeMutableRawPointers(std::vector<T> values, std::vector<void *> pointers,
                                  const std::function<void(std::vector<void *>)> &fn)
{
    for (T &v : values)
        pointers.push_back(&v);
    fn(pointers);
}

std::vector<std::string> toStringArray(char **list);
// Property values by format: the value pointer of a change.
std::optional<std::string> toString(const void *ptr);
bool toBool(const void *ptr);
double toDouble(const void *ptr);
const qov_node *toNode(const void *ptr);

std::optional<std::string> nodeToString(const qov_node *node);
std::optional<bool> nodeToBool(const qov_node *node);
std::optional<int64_t> nodeToInt(const qov_node *node);
std::optional<double> nodeToDouble(const qov_node *node);
AnyArray nodeToArray(const qov_node *node);
AnyDict nodeToDict(const qov_node *node);
std::optional<AnyValue> nodeToAny(const qov_node *node);

}  // namespace TypeHelper
}  // namespace qv_mac
