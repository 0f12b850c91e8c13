// Entry points of the option model and the marker types.
#include "options/m_option.h"

#include <string.h>

const union m_option_value m_option_value_default = {};
const char m_option_path_separator[] = ":";

static_assert(sizeof(m_time_position) == 16, "Relative time values are 16 bytes");
static_assert(sizeof(m_geometry) == 24, "Geometry values are 24 bytes");
static_assert(sizeof(m_channel_list) == 24, "Channel values are 24 bytes");

const char *m_option_strerror(int code)
{
    switch (code) {
    case OPT_ERR_UNKNOWN: return "option not found";
    case OPT_ERR_MISSING_PARAM: return "option requires parameter";
    case OPT_ERR_INVALID: return "option parameter could not be parsed";
    case OPT_ERR_OUT_OF_RANGE: return "parameter is outside values allowed for option";
    case OPT_ERR_DISALLOW_PARAM: return "option doesn't take a parameter";
    default: return "parser error";
    }
}

int m_option_parse(struct qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    int r;
    if (bstr_equals0(param, "help") && opt->help) {
        r = opt->help(log, opt, name);
        if (r < 0)
            return r;
    }
    r = opt->type->parse(log, opt, name, param, dst);
    if (r < 0)
        return r;
    // A check-only parse has no value to validate.
    if (opt->validate && dst) {
        r = opt->validate(log, opt, name, dst);
        if (r < 0) {
            if (opt->type->free)
                opt->type->free(dst);
            return r;
        }
    }
    return 1;
}

int m_option_set_node_or_string(struct qv_log *log, const m_option *opt, const char *name, void *dst,
                                qov_node *src)
{
    if (src->format != QOV_FORMAT_STRING) {
        if (!opt->type->set)
            return -1;
        return opt->type->set(opt, dst, src);
    }
    return m_option_parse(log, opt, bstr0(name), bstr0(src->u.string), dst);
}

int m_option_required_params(const m_option *opt)
{
    if (opt->type->flags & OPT_TYPE_OPTIONAL_PARAM)
        return 0;
    if (opt->flags & OPTF_OPTIONAL_PARAM)
        return 0;
    if (opt->type == &m_option_type_choice) {
        for (const m_choice_entry *c = (const m_choice_entry *)opt->priv; c && c->name; c++) {
            if (strcmp(c->name, "yes") == 0)
                return 0;
        }
    }
    return 1;
}

// Marker types: their meaning lives in the option storage and front end.
const m_option_type m_option_type_alias = {.name = "alias"};
const m_option_type m_option_type_cli_alias = {.name = "alias"};
const m_option_type m_option_type_removed = {.name = "removed"};
const m_option_type m_option_type_subconfig = {.name = "Subconfig"};
