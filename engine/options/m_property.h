// The property engine: finds a property by name, turns "name/sub-path" into
// a key action on the property, fills in the actions a handler leaves out
// from the property's option type, and expands "${...}" references in texts.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "misc/bstr.h"
#include "options/m_option.h"

struct qv_log;

enum qv_property_action {
    // Argument: m_option to fill with the value's type.
    PROP_ACTION_GET_TYPE = 0,
    // Argument: a value of that type; the caller frees it with the type.
    PROP_ACTION_GET = 1,
    // Argument: a value of that type.
    PROP_ACTION_SET = 2,
    // Argument: char ** receiving a new text (no allocation parent).
    PROP_ACTION_PRINT = 3,
    // As PROP_ACTION_PRINT, in a fixed-width form for on-screen display.
    PROP_ACTION_FIXED_LEN_PRINT = 4,
    // Argument: m_option to fill with the type limited to the values valid now.
    PROP_ACTION_GET_CONSTRICTED_TYPE = 5,
    // Argument: m_property_switch_arg.
    PROP_ACTION_SWITCH = 6,
    // Argument: char ** receiving text that the type's parser reads back.
    PROP_ACTION_GET_STRING = 7,
    // Argument: const char *.
    PROP_ACTION_SET_STRING = 8,
    // Argument: qov_node to fill (payload without allocation parent).
    PROP_ACTION_GET_NODE = 9,
    // Argument: qov_node.
    PROP_ACTION_SET_NODE = 10,
    // Argument: double factor.
    PROP_ACTION_MULTIPLY = 11,
    // Argument: m_property_action_arg.
    PROP_ACTION_KEY_ACTION = 12,
    // No argument; passed to the handler unchanged.
    PROP_ACTION_DELETE = 13,
};

enum qv_property_return {
    // Internal: the action is valid, the handler should compute the value now.
    PROP_RESULT_VALID = 2,
    PROP_RESULT_OK = 1,
    PROP_RESULT_ERROR = 0,
    // The property exists but has no value now.
    PROP_RESULT_UNAVAILABLE = -1,
    PROP_RESULT_NOT_IMPLEMENTED = -2,
    // No such property or key.
    PROP_RESULT_UNKNOWN = -3,
    PROP_RESULT_INVALID_FORMAT = -4,
};

struct m_property_switch_arg {
    double inc;
    bool wraparound;
};

struct m_property_action_arg {
    const char *key;
    int action;
    void *arg;
};

// One row of a property table; a table ends with a row whose name is NULL.
struct m_property {
    const char *name = nullptr;
    int (*call)(void *ctx, struct m_property *prop, int action, void *arg) = nullptr;
    void *priv = nullptr;
    // The property mirrors the option of the same name.
    bool is_option = false;
    // Copied into the option entry's deferred-change mark when the option
    // is written through this property.
    bool deferred_change = false;
};

// One entry of a sub-property map; a map ends with an entry whose name is NULL.
struct m_sub_property {
    const char *name = nullptr;
    struct m_option type = {};
    // Not owned by the map.
    union m_option_value value = {};
    // Hidden; its key answers PROP_RESULT_UNAVAILABLE.
    bool unavailable = false;
};

struct m_property *m_property_list_find(const struct m_property *list, const char *name);

// A table with its rows ordered by name, for lookup by bisection. The rows
// stay where they are (listing keeps the table's order); the table must not
// change while the index is in use. Without sorted rows (rows NULL) lookup
// walks the table.
struct m_property_index {
    const struct m_property *list = nullptr;
    struct m_property **rows = nullptr;
    int num_rows = 0;
};

// The index of a table; duplicate names find the first row of that name, as
// a walk over the table would.
struct m_property_index *m_property_index_new(void *ta_parent, const struct m_property *list);
struct m_property *m_property_index_find(const struct m_property_index *index, const char *name);

int m_property_do(struct qv_log *log, const struct m_property *prop_list, const char *property_name,
                  int action, void *arg, void *ctx);
int m_property_do_indexed(struct qv_log *log, const struct m_property_index *index, const char *property_name,
                          int action, void *arg, void *ctx);

// Splits "a/b/c" into "a" and "b/c"; without "/" the rest is "".
bool m_property_split_path(const char *path, bstr *prefix, const char **rest);

// Expands the property references of a text; a new text without parent.
char *m_properties_expand_string(const struct m_property *prop_list, const char *str, void *ctx);
char *m_properties_expand_string_indexed(const struct m_property_index *index, const char *str, void *ctx);

void m_properties_print_help_list(struct qv_log *log, const struct m_property *list);

int m_property_bool_ro(int action, void *arg, bool val);
int m_property_int_ro(int action, void *arg, int val);
int m_property_int64_ro(int action, void *arg, int64_t val);
int m_property_float_ro(int action, void *arg, float val);
int m_property_double_ro(int action, void *arg, double val);
int m_property_strdup_ro(int action, void *arg, const char *val);

int m_property_read_sub_validate(void *ctx, struct m_property *prop, int action, void *arg);
int m_property_read_sub(const struct m_sub_property *props, int action, void *arg);

typedef int (*m_get_item_cb)(int item_index, int action, void *arg, void *ctx);
int m_property_read_list(int action, void *arg, int count, m_get_item_cb get_item, void *ctx);
