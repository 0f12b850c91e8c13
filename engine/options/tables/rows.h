// Shorthands for writing option tables, and the hooks of rows whose real
// implementation belongs to components that are not part of the engine yet.
#pragma once

#include <stddef.h>

#include "options/m_option.h"
#include "options/m_option_obj_settings.h"
#include "options/options.h"

// Default records name only their non-zero fields; the rest is zero.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Each table file defines OPT_BASE_STRUCT as the record its rows describe.
#define OPT_OFFSET(field) ((int)offsetof(OPT_BASE_STRUCT, field))

// The leading fields of a row, in the record's order; range, choice list,
// default and hooks follow where a row has them.
#define OPT(n, t, fl, field) .name = (n), .type = &m_option_type_##t, .flags = (fl), .offset = OPT_OFFSET(field)
#define OPT_FORCED(n, t, fl, field) \
    .name = (n), .type = &m_option_type_##t, .flags = (fl), .force_update = true, .offset = OPT_OFFSET(field)
#define OPT_NO_STORAGE(n, t, fl) .name = (n), .type = &m_option_type_##t, .flags = (fl), .offset = -1
#define OPT_ALIAS(n, target) .name = (n), .type = &m_option_type_alias, .offset = -1, .priv = (target)
#define OPT_CLI_ALIAS(n, target) \
    .name = (n), .type = &m_option_type_cli_alias, .flags = OPTF_NO_PROPERTY, .offset = -1, .priv = (target)
#define OPT_REMOVED(n, message) \
    .name = (n), .type = &m_option_type_removed, .flags = OPTF_NO_PROPERTY, .offset = -1, .priv = (message)
#define OPT_GROUP(prefix, field, group) \
    .name = (prefix), .type = &m_option_type_subconfig, .offset = OPT_OFFSET(field), .priv = &(group)
#define OPT_RANGE(lo, hi) .min = (lo), .max = (hi)

// A choice list, ended by an entry without name.
#define OPT_CHOICES(var, ...) static const m_choice_entry var[] = {__VA_ARGS__, {nullptr, 0}}

// A string-list default: the items, ended by an absent entry.
#define OPT_STRINGS(var, ...) static const char *const var[] = {__VA_ARGS__, nullptr}
#define OPT_STRINGS_VALUE(var) ((char **)(var))

// Stand-in until the video output layer exists: an object list that knows
// no objects yet (every name is accepted as is). It goes once the real list
// is built.
extern const struct m_obj_list qv_vo_obj_list;
// The user filter lists (filters/user_filters.cc).
extern const struct m_obj_list qv_af_obj_list;
extern const struct m_obj_list qv_vf_obj_list;
// The demuxer options' help: the descriptor registry (demux/demux_list.cc).
int qv_demuxer_help(struct qv_log *log, const struct m_option *opt, bstr name);
