// Options of the subtitle text filters (group "sub-filter").
#include <stddef.h>

#include "options/tables/rows.h"
#include "sub/sd_filter.h"

#define OPT_BASE_STRUCT sd_filter_opts

static const struct m_option sub_filter_opts_list[] = {
    {OPT("sdh", bool, 0, sub_filter_SDH)},
    {OPT("sdh-harder", bool, 0, sub_filter_SDH_harder)},
    {OPT("sdh-enclosures", string_list, 0, sub_filter_SDH_enclosures)},
    {OPT("regex-enable", bool, 0, rf_enable)},
    {OPT("regex-plain", bool, 0, rf_plain)},
    {OPT("regex", string_list, 0, rf_items)},
    {OPT("jsre", string_list, 0, jsre_items)},
    {OPT("regex-warn", bool, 0, rf_warn)},
    {},
};

static const char *const default_enclosures[] = {"()", "[]", "\xef\xbc\x88\xef\xbc\x89", nullptr};

static const struct sd_filter_opts sub_filter_defaults = {
    .sub_filter_SDH_enclosures = (char **)default_enclosures,
    .rf_enable = true,
};

const struct m_sub_options qv_sub_filter_opts = {
    .opts = sub_filter_opts_list,
    .size = sizeof(struct sd_filter_opts),
    .defaults = &sub_filter_defaults,
    .change_flags = UPDATE_SUB_FILTERS,
};
