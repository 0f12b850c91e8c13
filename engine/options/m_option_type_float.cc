// Floating-point, aspect, time, relative time and cycle-direction option types.
#include <float.h>
#include <math.h>

#include "common/common.h"
#include "options/m_option_common.h"

// The range rule: outside min..max (when there is a range) is out of range,
// and so is a non-finite value unless it is one of the ends.
static bool breaks_range(const m_option *opt, double v)
{
    if (opt_has_range(opt) && (v > opt->max || v < opt->min))
        return true;
    return !isfinite(v) && v != opt->min && v != opt->max;
}

static bool breaks_float_limit(double v)
{
    return isfinite(v) && fabs(v) > FLT_MAX;
}

static bool is_default_nan(const m_option *opt, double v)
{
    return (opt->flags & OPTF_DEFAULT_NAN) && isnan(v);
}

// Reads a number or a ratio; *is_default tells that the text was "default"
// on a row that stores that as not-a-number (no range applies then).
static int parse_double_value(qv_log *log, const m_option *opt, bstr name, bstr param, double *out,
                              bool *is_default)
{
    *is_default = false;
    if (!param.len)
        return OPT_ERR_MISSING_PARAM;
    bstr rest;
    double v = bstrtod(param, &rest);
    if (bstr_eatstart0(&rest, ":") || bstr_eatstart0(&rest, "/"))
        v /= bstrtod(rest, &rest);
    if ((opt->flags & OPTF_DEFAULT_NAN) && bstr_equals0(param, "default")) {
        *out = NAN;
        *is_default = true;
        return 1;
    }
    if (rest.len) {
        qv_msg(log, QV_MSGL_ERR,
               "The %.*s option must be a floating point number or a ratio (numerator[:/]denominator): %.*s\n",
               BSTR_P(name), BSTR_P(param));
        return OPT_ERR_INVALID;
    }
    if (breaks_range(opt, v)) {
        qv_msg(log, QV_MSGL_ERR, "The %.*s option is out of range: %.*s\n", BSTR_P(name), BSTR_P(param));
        return OPT_ERR_OUT_OF_RANGE;
    }
    *out = v;
    return 1;
}

static int parse_double(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    double v;
    bool is_default;
    int r = parse_double_value(log, opt, name, param, &v, &is_default);
    if (r >= 0 && dst)
        *(double *)dst = v;
    return r;
}

static int parse_aspect(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    if (bstr_equals0(param, "no")) {
        if (dst)
            *(double *)dst = -2;
        return 1;
    }
    return parse_double(log, opt, name, param, dst);
}

// "default" is accepted on Float rows that store it as not-a-number, so that
// what such a row prints reads back.
static int parse_float(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    double v;
    bool is_default;
    int r = parse_double_value(log, opt, name, param, &v, &is_default);
    if (r != 1)
        return r;
    if (!is_default && (breaks_range(opt, v) || breaks_float_limit(v))) {
        qv_msg(log, QV_MSGL_ERR, "The %.*s option is out of range: %.*s\n", BSTR_P(name), BSTR_P(param));
        return OPT_ERR_OUT_OF_RANGE;
    }
    if (dst)
        *(float *)dst = (float)v;
    return 1;
}

static char *print_double_value(const m_option *opt, double v)
{
    if (is_default_nan(opt, v))
        return ta_xstrdup(nullptr, "default");
    return ta_xasprintf(nullptr, "%f", v);
}

static char *pretty_print_double_value(const m_option *opt, double v)
{
    if (isnan(v))
        return print_double_value(opt, v);
    return qv_format_double(nullptr, v, 4, false, false, !(opt->flags & OPTF_FIXED_LEN_PRINT));
}

static char *print_double(const m_option *opt, const void *val)
{
    return print_double_value(opt, *(const double *)val);
}

static char *pretty_print_double(const m_option *opt, const void *val)
{
    return pretty_print_double_value(opt, *(const double *)val);
}

static char *print_float(const m_option *opt, const void *val)
{
    return print_double_value(opt, *(const float *)val);
}

static char *pretty_print_float(const m_option *opt, const void *val)
{
    return pretty_print_double_value(opt, *(const float *)val);
}

static double step_double(const m_option *opt, double v, double add, bool wrap)
{
    double lo = opt_has_range(opt) ? opt->min : -INFINITY;
    double hi = opt_has_range(opt) ? opt->max : INFINITY;
    v += add;
    if (v < lo)
        v = wrap ? hi : lo;
    if (v > hi)
        v = wrap ? lo : hi;
    return v;
}

static double clamp_double(const m_option *opt, double v)
{
    if (opt_has_range(opt))
        v = v < opt->min ? opt->min : v > opt->max ? opt->max : v;
    if (!isfinite(v) && v != opt->min && v != opt->max)
        v = opt->min;
    return v;
}

static double clamp_float_limit(double v)
{
    return v > FLT_MAX ? FLT_MAX : v < -FLT_MAX ? -FLT_MAX : v;
}

static void add_double(const m_option *opt, void *val, double add, bool wrap)
{
    *(double *)val = step_double(opt, *(double *)val, add, wrap);
}

static void add_float(const m_option *opt, void *val, double add, bool wrap)
{
    double v = step_double(opt, *(float *)val, add, wrap);
    *(float *)val = (float)clamp_float_limit(clamp_double(opt, v));
}

static void multiply_double(const m_option *opt, void *val, double f)
{
    *(double *)val = clamp_double(opt, *(double *)val * f);
}

static void multiply_float(const m_option *opt, void *val, double f)
{
    double v = clamp_double(opt, *(float *)val * f);
    *(float *)val = (float)clamp_float_limit(v);
}

static int node_to_double(const m_option *opt, qov_node *src, double *out)
{
    double v;
    if (src->format == QOV_FORMAT_DOUBLE)
        v = src->u.double_;
    else if (src->format == QOV_FORMAT_INT64)
        v = (double)src->u.int64;
    else
        return -1;
    if (breaks_range(opt, v))
        return OPT_ERR_OUT_OF_RANGE;
    *out = v;
    return 1;
}

static int set_double(const m_option *opt, void *dst, qov_node *src)
{
    double v;
    int r = node_to_double(opt, src, &v);
    if (r >= 0)
        *(double *)dst = v;
    return r;
}

static int set_float(const m_option *opt, void *dst, qov_node *src)
{
    double v;
    int r = node_to_double(opt, src, &v);
    if (r < 0)
        return r;
    if (breaks_float_limit(v))
        return OPT_ERR_OUT_OF_RANGE;
    *(float *)dst = (float)v;
    return r;
}

static int get_double_value(const m_option *opt, void *ta_parent, qov_node *dst, double v)
{
    if (is_default_nan(opt, v)) {
        dst->format = QOV_FORMAT_STRING;
        dst->u.string = ta_xstrdup(ta_parent, "default");
    } else {
        dst->format = QOV_FORMAT_DOUBLE;
        dst->u.double_ = v;
    }
    return 1;
}

static int get_double(const m_option *opt, void *ta_parent, qov_node *dst, void *src)
{
    return get_double_value(opt, ta_parent, dst, *(double *)src);
}

static int get_float(const m_option *opt, void *ta_parent, qov_node *dst, void *src)
{
    return get_double_value(opt, ta_parent, dst, *(float *)src);
}

static bool equal_doubles(double a, double b)
{
    return (isnan(a) && isnan(b)) || a == b;
}

static bool equal_double(const m_option *, void *a, void *b)
{
    return equal_doubles(*(double *)a, *(double *)b);
}

static bool equal_float(const m_option *, void *a, void *b)
{
    return equal_doubles(*(float *)a, *(float *)b);
}

const m_option_type m_option_type_double = {
    .name = "Double",
    .size = sizeof(double),
    .flags = OPT_TYPE_USES_RANGE,
    .parse = parse_double,
    .print = print_double,
    .pretty_print = pretty_print_double,
    .copy = copy_plain_value,
    .add = add_double,
    .multiply = multiply_double,
    .set = set_double,
    .get = get_double,
    .equal = equal_double,
};

const m_option_type m_option_type_aspect = {
    .name = "Aspect",
    .size = sizeof(double),
    .flags = OPT_TYPE_CHOICE | OPT_TYPE_USES_RANGE,
    .parse = parse_aspect,
    .print = print_double,
    .pretty_print = pretty_print_double,
    .copy = copy_plain_value,
    .add = add_double,
    .multiply = multiply_double,
    .set = set_double,
    .get = get_double,
    .equal = equal_double,
};

const m_option_type m_option_type_float = {
    .name = "Float",
    .size = sizeof(float),
    .flags = OPT_TYPE_USES_RANGE,
    .parse = parse_float,
    .print = print_float,
    .pretty_print = pretty_print_float,
    .copy = copy_plain_value,
    .add = add_float,
    .multiply = multiply_float,
    .set = set_float,
    .get = get_float,
    .equal = equal_float,
};

// Time texts: [-|+][[h:]m:]s. Returns the characters consumed (the whole
// text) or 0 on failure.
static int parse_timestring(bstr str, double *time)
{
    size_t total = str.len;
    bool neg = bstr_eatstart0(&str, "-");
    if (!neg)
        bstr_eatstart0(&str, "+");
    if (bstr_find(str, bstr0("e-")) < 0 && bstr_find(str, bstr0("e+")) < 0 &&
        (bstrchr(str, '-') >= 0 || bstrchr(str, '+') >= 0))
        return 0;
    unsigned h, m;
    double s, a;
    int len = 0;
    if (bstr_sscanf(str, "%u:%u:%lf%n", &h, &m, &s, &len) >= 3) {
        if (m >= 60 || s >= 60)
            return 0;
        a = h * 3600.0 + m * 60.0 + s;
    } else if (bstr_sscanf(str, "%u:%lf%n", &m, &s, &len) >= 2) {
        if (s >= 60)
            return 0;
        a = m * 60.0 + s;
    } else if (bstr_sscanf(str, "%lf%n", &s, &len) >= 1) {
        a = s;
    } else {
        return 0;
    }
    if ((size_t)len < str.len || !isfinite(a))
        return 0;
    *time = neg ? -a : a;
    return (int)total;
}

static int parse_time(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    if (!param.len)
        return OPT_ERR_MISSING_PARAM;
    double time;
    if ((opt->flags & OPTF_ALLOW_NO) && bstr_equals0(param, "no")) {
        time = QV_NOPTS_VALUE;
    } else if (!parse_timestring(param, &time)) {
        qv_msg(log, QV_MSGL_ERR, "Option %.*s: invalid time: '%.*s'\n", BSTR_P(name), BSTR_P(param));
        return OPT_ERR_INVALID;
    }
    if (dst)
        *(double *)dst = time;
    return 1;
}

static bool is_no_time(const m_option *opt, double v)
{
    return (opt->flags & OPTF_ALLOW_NO) && v == QV_NOPTS_VALUE;
}

static char *print_time(const m_option *opt, const void *val)
{
    double v = *(const double *)val;
    if (is_no_time(opt, v))
        return ta_xstrdup(nullptr, "no");
    return ta_xasprintf(nullptr, "%f", v);
}

static char *pretty_print_time(const m_option *opt, const void *val)
{
    double v = *(const double *)val;
    if (is_no_time(opt, v))
        return ta_xstrdup(nullptr, "no");
    return qv_format_time(v, false);
}

static int set_time(const m_option *opt, void *dst, qov_node *src)
{
    if ((opt->flags & OPTF_ALLOW_NO) && src->format == QOV_FORMAT_STRING) {
        if (strcmp(src->u.string, "no") != 0)
            return -1;
        *(double *)dst = QV_NOPTS_VALUE;
        return 1;
    }
    return set_double(opt, dst, src);
}

static int get_time(const m_option *opt, void *ta_parent, qov_node *dst, void *src)
{
    if (is_no_time(opt, *(double *)src)) {
        dst->format = QOV_FORMAT_STRING;
        dst->u.string = ta_xstrdup(ta_parent, "no");
        return 1;
    }
    return get_double(opt, ta_parent, dst, src);
}

const m_option_type m_option_type_time = {
    .name = "Time",
    .size = sizeof(double),
    .parse = parse_time,
    .print = print_time,
    .pretty_print = pretty_print_time,
    .copy = copy_plain_value,
    .add = add_double,
    .set = set_time,
    .get = get_time,
    .equal = equal_double,
};

static int parse_rel_time(qv_log *log, const m_option *, bstr name, bstr param, void *dst)
{
    m_time_position t = {0, TIMEPOS_NONE};
    if (!param.len)
        return OPT_ERR_MISSING_PARAM;
    if (bstr_equals0(param, "none"))
        goto out;
    // A failed percent or chapter reading leaves only what the number
    // reader did not consume, so such texts are never read as times.
    if (bstr_endswith0(param, "%")) {
        double percent = bstrtod(bstr_splice(param, 0, -1), &param);
        if (!param.len && percent >= 0 && percent <= 100) {
            t = {percent, TIMEPOS_PERCENT};
            goto out;
        }
    }
    if (bstr_startswith0(param, "#")) {
        long long chapter = bstrtoll(bstr_cut(param, 1), &param, 10);
        if (!param.len && chapter >= 1) {
            t = {(double)(chapter - 1), TIMEPOS_CHAPTER};
            goto out;
        }
    }
    {
        double time;
        if (parse_timestring(param, &time)) {
            bool relative = bstr_startswith0(param, "+") || bstr_startswith0(param, "-");
            t = {time, relative ? TIMEPOS_RELATIVE : TIMEPOS_ABSOLUTE};
            goto out;
        }
    }
    qv_msg(log, QV_MSGL_ERR, "Option %.*s: invalid time or position: '%.*s'\n", BSTR_P(name), BSTR_P(param));
    return OPT_ERR_INVALID;
out:
    if (dst)
        *(m_time_position *)dst = t;
    return 1;
}

static char *print_rel_time(const m_option *, const void *val)
{
    const m_time_position *t = (const m_time_position *)val;
    switch (t->type) {
    case TIMEPOS_ABSOLUTE: return ta_xasprintf(nullptr, "%g", t->pos);
    case TIMEPOS_RELATIVE: return ta_xasprintf(nullptr, "%+g", t->pos);
    case TIMEPOS_CHAPTER: return ta_xasprintf(nullptr, "#%g", t->pos + 1);
    case TIMEPOS_PERCENT: return ta_xasprintf(nullptr, "%g%%", t->pos);
    }
    return ta_xstrdup(nullptr, "none");
}

static bool equal_rel_time(const m_option *, void *a, void *b)
{
    const m_time_position *t1 = (const m_time_position *)a, *t2 = (const m_time_position *)b;
    return t1->type == t2->type && t1->pos == t2->pos;
}

const m_option_type m_option_type_rel_time = {
    .name = "Relative time or percent position",
    .size = sizeof(m_time_position),
    .parse = parse_rel_time,
    .print = print_rel_time,
    .copy = copy_plain_value,
    .equal = equal_rel_time,
};

static int parse_cycle_dir(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    double v;
    if (bstr_equals0(param, "up"))
        v = +1;
    else if (bstr_equals0(param, "down"))
        v = -1;
    else
        return parse_double(log, opt, name, param, dst);
    if (dst)
        *(double *)dst = v;
    return 1;
}

static char *print_cycle_dir(const m_option *, const void *val)
{
    return ta_xasprintf(nullptr, "%f", *(const double *)val);
}

const m_option_type m_option_type_cycle_dir = {
    .name = "up|down",
    .size = sizeof(double),
    .parse = parse_cycle_dir,
    .print = print_cycle_dir,
    .copy = copy_plain_value,
};
