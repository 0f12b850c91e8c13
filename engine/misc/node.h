// Building, looking up and comparing trees of qov_node. A tree is one
// allocator tree: a root node's payload lives under the parent given at
// initialisation, every child's payload under the list that contains it.
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"
#include "qov/client.h"

void node_init(struct qov_node *dst, int format, struct qov_node *parent);
struct qov_node *node_array_add(struct qov_node *dst, int format);
struct qov_node *node_map_add(struct qov_node *dst, const char *key, int format);
struct qov_node *node_map_badd(struct qov_node *dst, bstr key, int format);
void node_map_add_string(struct qov_node *dst, const char *key, const char *val);
void node_map_add_bstr(struct qov_node *dst, const char *key, bstr val);
void node_map_add_int64(struct qov_node *dst, const char *key, int64_t v);
void node_map_add_double(struct qov_node *dst, const char *key, double v);
void node_map_add_flag(struct qov_node *dst, const char *key, bool v);

struct qov_node *node_map_get(struct qov_node *src, const char *key);
struct qov_node *node_map_bget(struct qov_node *src, bstr key);

bool equal_qov_value(const void *a, const void *b, qov_format format);
bool equal_qov_node(const struct qov_node *a, const struct qov_node *b);
