// Flag, integer, byte-size, choice and flags option types, and the two
// value-less types.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "options/m_option_common.h"

// Flags (bool and int 0/1).

static void print_yesno_help(qv_log *log)
{
    qv_msg(log, QV_MSGL_INFO, "    yes\n");
    qv_msg(log, QV_MSGL_INFO, "    no\n");
    qv_msg(log, QV_MSGL_INFO, "    (passing nothing)\n");
}

static int parse_yesno(qv_log *log, bstr name, bstr param, bool *out)
{
    if (bstr_equals0(param, "yes") || !param.len) {
        *out = true;
        return 1;
    }
    if (bstr_equals0(param, "no")) {
        *out = false;
        return 1;
    }
    if (bstr_equals0(param, "help")) {
        qv_msg(log, QV_MSGL_INFO, "Valid values for %.*s flag are:\n", BSTR_P(name));
        print_yesno_help(log);
        return OPT_EXIT;
    }
    qv_msg(log, QV_MSGL_FATAL, "Invalid parameter for %.*s flag: %.*s\n", BSTR_P(name), BSTR_P(param));
    qv_msg(log, QV_MSGL_INFO, "Valid values are:\n");
    print_yesno_help(log);
    return OPT_ERR_INVALID;
}

static int parse_bool(qv_log *log, const m_option *, bstr name, bstr param, void *dst)
{
    bool v;
    int r = parse_yesno(log, name, param, &v);
    if (r >= 0 && dst)
        *(bool *)dst = v;
    return r;
}

static int parse_flag(qv_log *log, const m_option *, bstr name, bstr param, void *dst)
{
    bool v;
    int r = parse_yesno(log, name, param, &v);
    if (r >= 0 && dst)
        *(int *)dst = v;
    return r;
}

static char *print_bool(const m_option *, const void *val)
{
    return ta_xstrdup(nullptr, *(const bool *)val ? "yes" : "no");
}

static char *print_flag(const m_option *, const void *val)
{
    return ta_xstrdup(nullptr, *(const int *)val ? "yes" : "no");
}

static bool step_yesno(bool v, double add, bool wrap)
{
    if (fabs(add) < 0.5)
        return v;
    return wrap ? !v : add > 0;
}

static void add_bool(const m_option *, void *val, double add, bool wrap)
{
    *(bool *)val = step_yesno(*(bool *)val, add, wrap);
}

static void add_flag(const m_option *, void *val, double add, bool wrap)
{
    *(int *)val = step_yesno(*(int *)val, add, wrap);
}

static int set_bool(const m_option *, void *dst, qov_node *src)
{
    if (src->format != QOV_FORMAT_FLAG)
        return -1;
    *(bool *)dst = !!src->u.flag;
    return 1;
}

static int set_flag(const m_option *, void *dst, qov_node *src)
{
    if (src->format != QOV_FORMAT_FLAG)
        return -1;
    *(int *)dst = !!src->u.flag;
    return 1;
}

static int get_bool(const m_option *, void *, qov_node *dst, void *src)
{
    dst->format = QOV_FORMAT_FLAG;
    dst->u.flag = !!*(bool *)src;
    return 1;
}

static int get_flag(const m_option *, void *, qov_node *dst, void *src)
{
    dst->format = QOV_FORMAT_FLAG;
    dst->u.flag = !!*(int *)src;
    return 1;
}

static bool equal_bool(const m_option *, void *a, void *b)
{
    return *(bool *)a == *(bool *)b;
}

static bool equal_int(const m_option *, void *a, void *b)
{
    return *(int *)a == *(int *)b;
}

const m_option_type m_option_type_bool = {
    .name = "Flag",
    .size = sizeof(bool),
    .flags = OPT_TYPE_OPTIONAL_PARAM | OPT_TYPE_CHOICE,
    .parse = parse_bool,
    .print = print_bool,
    .copy = copy_plain_value,
    .add = add_bool,
    .set = set_bool,
    .get = get_bool,
    .equal = equal_bool,
};

const m_option_type m_option_type_flag = {
    .name = "Flag",
    .size = sizeof(int),
    .flags = OPT_TYPE_OPTIONAL_PARAM | OPT_TYPE_CHOICE,
    .parse = parse_flag,
    .print = print_flag,
    .copy = copy_plain_value,
    .add = add_flag,
    .set = set_flag,
    .get = get_flag,
    .equal = equal_int,
};

// Integers (32 and 64 bits) and byte sizes.

// The bounds of a row: the type's limits, narrowed to the row's range.
static void int_bounds(const m_option *opt, long long tmin, long long tmax, long long *lo, long long *hi)
{
    *lo = tmin;
    *hi = tmax;
    if (!opt_has_range(opt))
        return;
    if (opt->min > (double)tmin)
        *lo = opt->min >= (double)tmax ? tmax : (long long)opt->min;
    if (opt->max < (double)tmax)
        *hi = opt->max <= (double)tmin ? tmin : (long long)opt->max;
}

static int check_int_bounds(qv_log *log, const m_option *opt, long long tmin, long long tmax, bstr name,
                            bstr param, long long v, bool overflowed)
{
    long long lo, hi;
    int_bounds(opt, tmin, tmax, &lo, &hi);
    if (v < lo || (overflowed && v <= tmin)) {
        qv_msg(log, QV_MSGL_ERR, "The %.*s option must be >= %lld: %.*s\n", BSTR_P(name), lo, BSTR_P(param));
        return OPT_ERR_OUT_OF_RANGE;
    }
    if (v > hi || (overflowed && v >= tmax)) {
        qv_msg(log, QV_MSGL_ERR, "The %.*s option must be <= %lld: %.*s\n", BSTR_P(name), hi, BSTR_P(param));
        return OPT_ERR_OUT_OF_RANGE;
    }
    return 1;
}

static int parse_longlong(qv_log *log, const m_option *opt, long long tmin, long long tmax, bstr name,
                          bstr param, long long *out)
{
    if (!param.len)
        return OPT_ERR_MISSING_PARAM;
    bstr rest;
    errno = 0;
    long long v = bstrtoll(param, &rest, 10);
    if (rest.len) {
        errno = 0;
        v = bstrtoll(param, &rest, 0);
    }
    // A number beyond the 64-bit range is out of range, not its saturated value.
    bool overflowed = errno == ERANGE;
    if (rest.len) {
        qv_msg(log, QV_MSGL_ERR, "The %.*s option must be an integer: %.*s\n", BSTR_P(name), BSTR_P(param));
        return OPT_ERR_INVALID;
    }
    int r = check_int_bounds(log, opt, tmin, tmax, name, param, v, overflowed);
    if (r < 0)
        return r;
    *out = v;
    return 1;
}

static int parse_int(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    long long v;
    int r = parse_longlong(log, opt, INT_MIN, INT_MAX, name, param, &v);
    if (r >= 0 && dst)
        *(int *)dst = (int)v;
    return r;
}

static int parse_int64(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    long long v;
    int r = parse_longlong(log, opt, LLONG_MIN, LLONG_MAX, name, param, &v);
    if (r >= 0 && dst)
        *(int64_t *)dst = v;
    return r;
}

static char *print_int(const m_option *opt, const void *val)
{
    if (opt->type->size == sizeof(int64_t))
        return ta_xasprintf(nullptr, "%lld", (long long)*(const int64_t *)val);
    return ta_xasprintf(nullptr, "%d", *(const int *)val);
}

// Steps an integer of the given type limits; computed in double.
static long long step_int(const m_option *opt, long long tmin, long long tmax, long long v, double add,
                          bool wrap)
{
    long long lo, hi;
    int_bounds(opt, tmin, tmax, &lo, &hi);
    if (opt_has_range(opt))
        v = v < lo ? lo : v > hi ? hi : v;
    double nv = trunc(add + (double)v);
    if (nv < (double)lo)
        return wrap ? hi : lo;
    if (nv > (double)hi)
        return wrap ? lo : hi;
    // (double)hi may round up to 2^63: keep the result representable.
    if (nv >= 0x1p63)
        return hi;
    return (long long)nv;
}

static long long scale_int(const m_option *opt, long long tmin, long long tmax, long long v, double f)
{
    double nv = (double)v * f;
    long long r;
    if (!(nv < 0x1p63))
        r = nv != nv ? 0 : LLONG_MAX;
    else if (nv < -0x1p63)
        r = LLONG_MIN;
    else
        r = (long long)nv;
    long long lo, hi;
    int_bounds(opt, tmin, tmax, &lo, &hi);
    return r < lo ? lo : r > hi ? hi : r;
}

static void add_int(const m_option *opt, void *val, double add, bool wrap)
{
    *(int *)val = (int)step_int(opt, INT_MIN, INT_MAX, *(int *)val, add, wrap);
}

static void add_int64(const m_option *opt, void *val, double add, bool wrap)
{
    *(int64_t *)val = step_int(opt, LLONG_MIN, LLONG_MAX, *(int64_t *)val, add, wrap);
}

static void multiply_int(const m_option *opt, void *val, double f)
{
    *(int *)val = (int)scale_int(opt, INT_MIN, INT_MAX, *(int *)val, f);
}

static void multiply_int64(const m_option *opt, void *val, double f)
{
    *(int64_t *)val = scale_int(opt, LLONG_MIN, LLONG_MAX, *(int64_t *)val, f);
}

static int set_longlong(const m_option *opt, long long tmin, long long tmax, qov_node *src, long long *out)
{
    if (src->format != QOV_FORMAT_INT64)
        return -1;
    long long v = src->u.int64;
    long long lo, hi;
    int_bounds(opt, tmin, tmax, &lo, &hi);
    if (v < lo || v > hi)
        return OPT_ERR_OUT_OF_RANGE;
    *out = v;
    return 1;
}

static int set_int(const m_option *opt, void *dst, qov_node *src)
{
    long long v;
    int r = set_longlong(opt, INT_MIN, INT_MAX, src, &v);
    if (r >= 0)
        *(int *)dst = (int)v;
    return r;
}

static int set_int64(const m_option *opt, void *dst, qov_node *src)
{
    long long v;
    int r = set_longlong(opt, LLONG_MIN, LLONG_MAX, src, &v);
    if (r >= 0)
        *(int64_t *)dst = v;
    return r;
}

static int get_int(const m_option *, void *, qov_node *dst, void *src)
{
    dst->format = QOV_FORMAT_INT64;
    dst->u.int64 = *(int *)src;
    return 1;
}

static int get_int64(const m_option *, void *, qov_node *dst, void *src)
{
    dst->format = QOV_FORMAT_INT64;
    dst->u.int64 = *(int64_t *)src;
    return 1;
}

static bool equal_int64(const m_option *, void *a, void *b)
{
    return *(int64_t *)a == *(int64_t *)b;
}

const m_option_type m_option_type_int = {
    .name = "Integer",
    .size = sizeof(int),
    .flags = OPT_TYPE_USES_RANGE,
    .parse = parse_int,
    .print = print_int,
    .copy = copy_plain_value,
    .add = add_int,
    .multiply = multiply_int,
    .set = set_int,
    .get = get_int,
    .equal = equal_int,
};

const m_option_type m_option_type_int64 = {
    .name = "Integer64",
    .size = sizeof(int64_t),
    .flags = OPT_TYPE_USES_RANGE,
    .parse = parse_int64,
    .print = print_int,
    .copy = copy_plain_value,
    .add = add_int64,
    .multiply = multiply_int64,
    .set = set_int64,
    .get = get_int64,
    .equal = equal_int64,
};

static int parse_byte_size(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    if (!param.len)
        return OPT_ERR_MISSING_PARAM;
    bstr unit;
    errno = 0;
    long long v = bstrtoll(param, &unit, 0);
    bool overflowed = errno == ERANGE;
    int shift;
    if (!unit.len || bstrcasecmp(unit, bstr0("b")) == 0)
        shift = 0;
    else if (bstrcasecmp(unit, bstr0("kib")) == 0 || bstrcasecmp(unit, bstr0("k")) == 0)
        shift = 10;
    else if (bstrcasecmp(unit, bstr0("mib")) == 0 || bstrcasecmp(unit, bstr0("m")) == 0)
        shift = 20;
    else if (bstrcasecmp(unit, bstr0("gib")) == 0 || bstrcasecmp(unit, bstr0("g")) == 0)
        shift = 30;
    else if (bstrcasecmp(unit, bstr0("tib")) == 0 || bstrcasecmp(unit, bstr0("t")) == 0)
        shift = 40;
    else {
        qv_msg(log, QV_MSGL_ERR, "The %.*s option must be an integer: %.*s\n", BSTR_P(name), BSTR_P(param));
        qv_msg(log, QV_MSGL_ERR, "The following suffixes are also allowed: KiB, MiB, GiB, TiB, B, K, M, G, T.\n");
        return OPT_ERR_INVALID;
    }
    if (v < 0) {
        qv_msg(log, QV_MSGL_ERR, "The %.*s option does not support negative numbers: %.*s\n", BSTR_P(name),
               BSTR_P(param));
        return OPT_ERR_OUT_OF_RANGE;
    }
    if (overflowed || v > (INT64_MAX >> shift)) {
        qv_msg(log, QV_MSGL_ERR, "The %.*s option overflows: %.*s\n", BSTR_P(name), BSTR_P(param));
        return OPT_ERR_OUT_OF_RANGE;
    }
    v <<= shift;
    int r = check_int_bounds(log, opt, LLONG_MIN, LLONG_MAX, name, param, v, false);
    if (r < 0)
        return r;
    if (dst)
        *(int64_t *)dst = v;
    return 1;
}

char *format_file_size(int64_t size)
{
    double s = (double)size;
    if (size < 1024)
        return ta_xasprintf(nullptr, "%.0f B", s);
    if (size < (INT64_C(1) << 20))
        return ta_xasprintf(nullptr, "%.3f KiB", s / 1024.0);
    if (size < (INT64_C(1) << 30))
        return ta_xasprintf(nullptr, "%.3f MiB", s / (1024.0 * 1024.0));
    if (size < (INT64_C(1) << 40))
        return ta_xasprintf(nullptr, "%.3f GiB", s / (1024.0 * 1024.0 * 1024.0));
    return ta_xasprintf(nullptr, "%.3f TiB", s / (1024.0 * 1024.0 * 1024.0 * 1024.0));
}

static char *pretty_print_byte_size(const m_option *, const void *val)
{
    return format_file_size(*(const int64_t *)val);
}

const m_option_type m_option_type_byte_size = {
    .name = "ByteSize",
    .size = sizeof(int64_t),
    .flags = OPT_TYPE_USES_RANGE,
    .parse = parse_byte_size,
    .print = print_int,
    .pretty_print = pretty_print_byte_size,
    .copy = copy_plain_value,
    .add = add_int64,
    .multiply = multiply_int64,
    .set = set_int64,
    .get = get_int64,
    .equal = equal_int64,
};

// Choices: named values, optionally with an integer range.

const char *m_opt_choice_str_def(const m_choice_entry *choices, int value, const char *def)
{
    for (const m_choice_entry *c = choices; c->name; c++) {
        if (c->value == value)
            return c->name;
    }
    return def;
}

const char *m_opt_choice_str(const m_choice_entry *choices, int value)
{
    return m_opt_choice_str_def(choices, value, "<unknown>");
}

static void print_choice_values(qv_log *log, const m_option *opt)
{
    for (const m_choice_entry *c = (const m_choice_entry *)opt->priv; c->name; c++)
        qv_msg(log, QV_MSGL_INFO, "    %s\n", c->name[0] ? c->name : "(passing nothing)");
    if (opt_has_range(opt))
        qv_msg(log, QV_MSGL_INFO, "    %g-%g (integer range)\n", opt->min, opt->max);
}

static int parse_choice(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    const m_choice_entry *choices = (const m_choice_entry *)opt->priv;
    const m_choice_entry *found = nullptr;
    for (const m_choice_entry *c = choices; c->name; c++) {
        if (bstr_equals0(param, c->name)) {
            found = c;
            break;
        }
    }
    if (!found && !param.len) {
        for (const m_choice_entry *c = choices; c->name; c++) {
            if (strcmp(c->name, "yes") == 0) {
                found = c;
                break;
            }
        }
    }
    if (found) {
        if (dst)
            *(int *)dst = found->value;
        return 1;
    }
    if (bstr_equals0(param, "help")) {
        qv_msg(log, QV_MSGL_INFO, "Valid values for option %.*s are:\n", BSTR_P(name));
        print_choice_values(log, opt);
        return OPT_EXIT;
    }
    if (!param.len)
        return OPT_ERR_MISSING_PARAM;
    if (opt_has_range(opt)) {
        long long v;
        if (parse_longlong(qv_null_log, opt, INT_MIN, INT_MAX, name, param, &v) >= 0) {
            if (dst)
                *(int *)dst = (int)v;
            return 1;
        }
    }
    qv_msg(log, QV_MSGL_FATAL, "Invalid value for option %.*s: %.*s\n", BSTR_P(name), BSTR_P(param));
    qv_msg(log, QV_MSGL_INFO, "Valid values are:\n");
    print_choice_values(log, opt);
    return OPT_ERR_INVALID;
}

static const m_choice_entry *choice_for_value(const m_option *opt, int v)
{
    for (const m_choice_entry *c = (const m_choice_entry *)opt->priv; c->name; c++) {
        if (c->value == v)
            return c;
    }
    return nullptr;
}

static char *print_choice(const m_option *opt, const void *val)
{
    int v = *(const int *)val;
    const m_choice_entry *c = choice_for_value(opt, v);
    if (c)
        return ta_xstrdup(nullptr, c->name);
    return ta_xasprintf(nullptr, "%d", v);
}

static void add_choice(const m_option *opt, void *val, double add, bool wrap)
{
    if (fabs(add) < 0.5)
        return;
    int ival = *(int *)val;
    bool have = false;
    double best = 0;
    if (opt_has_range(opt)) {
        double nv = trunc(ival + add);
        if (ival >= opt->min && ival <= opt->max && nv >= opt->min && nv <= opt->max) {
            best = nv;
            have = true;
        } else if (add > 0) {
            if (ival < opt->min) {
                best = opt->min;
                have = true;
            } else if (ival < opt->max) {
                best = opt->max;
                have = true;
            }
        } else {
            if (ival > opt->max) {
                best = opt->max;
                have = true;
            } else if (ival > opt->min) {
                best = opt->min;
                have = true;
            }
        }
    }
    bool have_named = false;
    int named = 0;
    double lowest = INFINITY, highest = -INFINITY;
    for (const m_choice_entry *c = (const m_choice_entry *)opt->priv; c->name; c++) {
        lowest = fmin(lowest, c->value);
        highest = fmax(highest, c->value);
        if (add > 0 && c->value > ival && (!have_named || c->value < named)) {
            named = c->value;
            have_named = true;
        }
        if (add < 0 && c->value < ival && (!have_named || c->value > named)) {
            named = c->value;
            have_named = true;
        }
    }
    if (have_named && (!have || fabs(named - (double)ival) <= fabs(best - ival))) {
        best = named;
        have = true;
    }
    if (!have) {
        if (opt_has_range(opt)) {
            lowest = fmin(lowest, opt->min);
            highest = fmax(highest, opt->max);
        }
        if (lowest > highest)
            return; // no values at all
        if (add > 0)
            best = wrap ? lowest : highest;
        else
            best = wrap ? highest : lowest;
    }
    *(int *)val = (int)best;
}

static int get_choice(const m_option *opt, void *ta_parent, qov_node *dst, void *src)
{
    int v = *(int *)src;
    const m_choice_entry *c = choice_for_value(opt, v);
    if (!c) {
        dst->format = QOV_FORMAT_INT64;
        dst->u.int64 = v;
        return 1;
    }
    bstr name = bstr0(c->name), rest;
    long long num = bstrtoll(name, &rest, 10);
    if (name.len && !rest.len && !isspace(name.start[0])) {
        dst->format = QOV_FORMAT_INT64;
        dst->u.int64 = num;
    } else if (strcmp(c->name, "yes") == 0 || strcmp(c->name, "no") == 0) {
        dst->format = QOV_FORMAT_FLAG;
        dst->u.flag = c->name[0] == 'y';
    } else {
        dst->format = QOV_FORMAT_STRING;
        dst->u.string = ta_xstrdup(ta_parent, c->name);
    }
    return 1;
}

static int set_choice(const m_option *opt, void *dst, qov_node *src)
{
    char buf[40];
    const char *text;
    switch (src->format) {
    case QOV_FORMAT_STRING:
        text = src->u.string;
        break;
    case QOV_FORMAT_FLAG:
        text = src->u.flag ? "yes" : "no";
        break;
    case QOV_FORMAT_INT64:
        snprintf(buf, sizeof(buf), "%lld", (long long)src->u.int64);
        text = buf;
        break;
    default:
        return -1;
    }
    return parse_choice(qv_null_log, opt, bstr0(""), bstr0(text), dst);
}

const m_option_type m_option_type_choice = {
    .name = "Choice",
    .size = sizeof(int),
    .flags = OPT_TYPE_CHOICE | OPT_TYPE_USES_RANGE,
    .parse = parse_choice,
    .print = print_choice,
    .copy = copy_plain_value,
    .add = add_choice,
    .set = set_choice,
    .get = get_choice,
    .equal = equal_int,
};

// Flags: bit masks built from named values joined with "+".

static const m_choice_entry *find_flag(const m_option *opt, bstr name)
{
    for (const m_choice_entry *c = (const m_choice_entry *)opt->priv; c->name; c++) {
        if (bstr_equals0(name, c->name))
            return c;
    }
    return nullptr;
}

static int parse_flags(qv_log *log, const m_option *opt, bstr name, bstr param, void *dst)
{
    int value = 0;
    bstr rest = param;
    while (param.len) {
        int pos = bstrchr(rest, '+');
        bstr piece = pos < 0 ? rest : bstr_splice(rest, 0, pos);
        const m_choice_entry *c = find_flag(opt, piece);
        if (!c) {
            qv_msg(log, QV_MSGL_FATAL, "Invalid flag for option %.*s: %.*s\n", BSTR_P(name), BSTR_P(piece));
            qv_msg(log, QV_MSGL_INFO, "Valid flags are:\n");
            for (const m_choice_entry *e = (const m_choice_entry *)opt->priv; e->name; e++)
                qv_msg(log, QV_MSGL_INFO, "    %s\n", e->name);
            qv_msg(log, QV_MSGL_INFO, "Flags can usually be combined with '+'.\n");
            return OPT_ERR_INVALID;
        }
        if (value & c->value) {
            qv_msg(log, QV_MSGL_FATAL, "Option %.*s: flag '%.*s' conflicts with a previous flag value.\n",
                   BSTR_P(name), BSTR_P(piece));
            return OPT_ERR_INVALID;
        }
        value |= c->value;
        if (pos < 0)
            break;
        rest = bstr_cut(rest, pos + 1);
    }
    if (dst)
        *(int *)dst = value;
    return 1;
}

// The next name of a mask: the entry with the most bits that are all in
// the remaining bits (the earlier one on a tie); null when none is left.
static const m_choice_entry *next_flag_name(const m_option *opt, int *bits)
{
    const m_choice_entry *best = nullptr;
    for (const m_choice_entry *c = (const m_choice_entry *)opt->priv; c->name; c++) {
        if (c->value && (c->value & *bits) == c->value &&
            (!best || __builtin_popcount(c->value) > __builtin_popcount(best->value)))
            best = c;
    }
    if (best)
        *bits &= ~best->value;
    return best;
}

static char *print_flags(const m_option *opt, const void *val)
{
    int bits = *(const int *)val;
    char *res = ta_xstrdup(nullptr, "");
    bool first = true;
    while (const m_choice_entry *c = next_flag_name(opt, &bits)) {
        append_text(&res, "%s%s", first ? "" : "+", c->name);
        first = false;
    }
    return res;
}

static int get_flags(const m_option *opt, void *ta_parent, qov_node *dst, void *src)
{
    int bits = *(int *)src;
    dst->format = QOV_FORMAT_NODE_ARRAY;
    dst->u.list = ta_xnew(ta_parent, qov_node_list);
    qov_node_list *list = dst->u.list;
    while (const m_choice_entry *c = next_flag_name(opt, &bits)) {
        QV_TARRAY_GROW(list, list->values, list->num);
        qov_node *e = &list->values[list->num++];
        e->format = QOV_FORMAT_STRING;
        e->u.string = ta_xstrdup(list, c->name);
    }
    return 1;
}

static int set_flags(const m_option *opt, void *dst, qov_node *src)
{
    if (src->format != QOV_FORMAT_NODE_ARRAY)
        return -1;
    int value = 0;
    qov_node_list *list = src->u.list;
    for (int n = 0; n < list->num; n++) {
        if (list->values[n].format != QOV_FORMAT_STRING)
            return OPT_ERR_INVALID;
        const m_choice_entry *c = find_flag(opt, bstr0(list->values[n].u.string));
        if (!c || (value & c->value))
            return OPT_ERR_INVALID;
        value |= c->value;
    }
    *(int *)dst = value;
    return 0;
}

const m_option_type m_option_type_flags = {
    .name = "Flags",
    .size = sizeof(int),
    .parse = parse_flags,
    .print = print_flags,
    .copy = copy_plain_value,
    .set = set_flags,
    .get = get_flags,
    .equal = equal_int,
};

// Value-less types.

typedef void (*m_opt_print_fn)(qv_log *log);

static int parse_print(qv_log *log, const m_option *opt, bstr, bstr, void *)
{
    ((m_opt_print_fn)opt->priv)(log);
    return OPT_EXIT;
}

const m_option_type m_option_type_print_fn = {
    .name = "Print",
    .flags = OPT_TYPE_OPTIONAL_PARAM,
    .parse = parse_print,
};

static int parse_dummy_flag(qv_log *log, const m_option *, bstr name, bstr param, void *)
{
    if (param.len) {
        qv_msg(log, QV_MSGL_ERR, "Invalid parameter for %.*s flag: %.*s\n", BSTR_P(name), BSTR_P(param));
        return OPT_ERR_DISALLOW_PARAM;
    }
    return 0;
}

const m_option_type m_option_type_dummy_flag = {
    .name = "Flag",
    .flags = OPT_TYPE_OPTIONAL_PARAM,
    .parse = parse_dummy_flag,
};
