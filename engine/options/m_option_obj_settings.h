// Object settings lists: chains of drivers or filters with labels, an
// enabled flag and key/value parameters ("vo", "ao", "vf", "af").
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"
#include "options/m_option.h"

struct qv_log;

struct m_obj_settings {
    char *name; // an absent name ends the list
    char *label;
    bool enabled;
    char **attribs; // key, value, ..., NULL
};

struct m_obj_desc {
    const char *name = nullptr;
    const char *description = nullptr;
    int priv_size = 0;
    const void *priv_defaults = nullptr;
    const struct m_option *options = nullptr;
    const char *options_prefix = nullptr;
    const void *p = nullptr;
    bool hidden = false;
    void (*print_help)(struct qv_log *log) = nullptr;
    const char *replaced_name = nullptr;
    const struct m_sub_options *global_opts = nullptr;
};

struct m_obj_list {
    bool (*get_desc)(struct m_obj_desc *dst, int index) = nullptr;
    const char *description = nullptr;
    const char *aliases[5][2] = {};
    bool allow_trailer = false;
    bool (*check_unknown_entry)(const char *name) = nullptr;
    bool allow_disable_entries = false;
    bool disallow_positional_parameters = false;
    bool use_global_options = false;
    void (*print_help_list)(struct qv_log *log) = nullptr;
    void (*print_unknown_entry_help)(struct qv_log *log, const char *name) = nullptr;
    // Names accepted besides the list's entries, offered for completion;
    // a null-terminated array under ta_ctx.
    const char **(*get_unknown_entry_names)(void *ta_ctx) = nullptr;
};

#define M_OBJ_SETTINGS_MAX 100

extern const struct m_option_type m_option_type_obj_settings_list;

bool m_obj_list_find(struct m_obj_desc *dst, const struct m_obj_list *list, bstr name);
bool m_obj_settings_equal(struct m_obj_settings *a, struct m_obj_settings *b);
bool obj_settings_list_insert_at(struct qv_log *log, struct m_obj_settings **p_obj_list, int idx,
                                 struct m_obj_settings *item);
void obj_settings_list_del_at(struct m_obj_settings **p_obj_list, int idx);
int obj_settings_find_by_content(struct m_obj_settings *obj_list, struct m_obj_settings *item);
