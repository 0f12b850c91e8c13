// Colour, image format, FourCC and audio format option types.
#include <ctype.h>
#include <math.h>

#include "audio/format.h"
#include "options/m_option_common.h"
#include "video/img_format.h"

static const char color_help[] =
    "Valid colors must be in the form #RRGGBB or #AARRGGBB (in hex)\n"
    "or in the form 'r/g/b/a', where each component is a value in the\n"
    "range 0.0-1.0. (Also allowed: 'gray', 'gray/a', 'r/g/b').\n";

static bool is_hex(bstr s)
{
    for (size_t n = 0; n < s.len; n++) {
        if (!isxdigit(s.start[n]))
            return false;
    }
    return true;
}

static bool parse_color_str(bstr param, m_color *out)
{
    bstr hex = param;
    if (bstr_eatstart0(&hex, "#")) {
        if ((hex.len != 8 && hex.len != 6) || !is_hex(hex))
            return false;
        bstr rest;
        long long v = bstrtoll(hex, &rest, 16);
        if (rest.len)
            return false;
        unsigned c = (unsigned)v;
        *out = m_color{(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c,
                       (uint8_t)(hex.len == 8 ? c >> 24 : 255)};
        return true;
    }
    double comp[4];
    int num = 0;
    bstr rest = param;
    while (true) {
        if (num == 4)
            return false;
        int pos = bstrchr(rest, '/');
        bstr part = pos < 0 ? rest : bstr_splice(rest, 0, pos);
        bstr left;
        double v = bstrtod(part, &left);
        if (!part.len || left.len || !(v >= 0 && v <= 1))
            return false;
        comp[num++] = v;
        if (pos < 0)
            break;
        rest = bstr_cut(rest, pos + 1);
    }
    double r, g, b, a = 1;
    if (num <= 2) {
        r = g = b = comp[0];
        if (num == 2)
            a = comp[1];
    } else {
        r = comp[0];
        g = comp[1];
        b = comp[2];
        if (num == 4)
            a = comp[3];
    }
    *out = m_color{(uint8_t)(r * 255), (uint8_t)(g * 255), (uint8_t)(b * 255), (uint8_t)(a * 255)};
    return true;
}

static int parse_color(qv_log *log, const m_option *, bstr name, bstr param, void *dst)
{
    if (!param.len)
        return OPT_ERR_MISSING_PARAM;
    if (bstr_equals0(param, "help")) {
        qv_msg(log, QV_MSGL_INFO, "%s", color_help);
        return OPT_EXIT;
    }
    m_color color;
    if (!parse_color_str(param, &color)) {
        qv_msg(log, QV_MSGL_ERR, "Option %.*s: invalid color: '%.*s'\n", BSTR_P(name), BSTR_P(param));
        qv_msg(log, QV_MSGL_INFO, "%s", color_help);
        return OPT_ERR_INVALID;
    }
    if (dst)
        *(m_color *)dst = color;
    return 1;
}

static char *print_color(const m_option *, const void *val)
{
    const m_color *c = (const m_color *)val;
    return ta_xasprintf(nullptr, "#%02X%02X%02X%02X", c->a, c->r, c->g, c->b);
}

static bool equal_color(const m_option *, void *a, void *b)
{
    const m_color *c1 = (const m_color *)a, *c2 = (const m_color *)b;
    return c1->r == c2->r && c1->g == c2->g && c1->b == c2->b && c1->a == c2->a;
}

const m_option_type m_option_type_color = {
    .name = "Color",
    .size = sizeof(m_color),
    .parse = parse_color,
    .print = print_color,
    .copy = copy_plain_value,
    .equal = equal_color,
};

static bool equal_int(const m_option *, void *a, void *b)
{
    return *(int *)a == *(int *)b;
}

static int parse_imgfmt(qv_log *log, const m_option *, bstr name, bstr param, void *dst)
{
    if (!param.len)
        return OPT_ERR_MISSING_PARAM;
    if (bstr_equals0(param, "help")) {
        char **list = qv_imgfmt_name_list();
        qv_msg(log, QV_MSGL_INFO, "Available formats:");
        for (int n = 0; list[n]; n++)
            qv_msg(log, QV_MSGL_INFO, " %s", list[n]);
        qv_msg(log, QV_MSGL_INFO, " no");
        qv_msg(log, QV_MSGL_INFO, "\n");
        ta_free(list);
        return OPT_EXIT;
    }
    int fmt = qv_imgfmt_from_name(param);
    if (!fmt && !bstr_equals0(param, "no")) {
        qv_msg(log, QV_MSGL_ERR, "Option %.*s: unknown format name: '%.*s'\n", BSTR_P(name), BSTR_P(param));
        return OPT_ERR_INVALID;
    }
    if (dst)
        *(int *)dst = fmt;
    return 1;
}

static char *print_imgfmt(const m_option *, const void *val)
{
    int fmt = *(const int *)val;
    char buf[16];
    return ta_xstrdup(nullptr, fmt ? qv_imgfmt_to_name_buf(buf, sizeof(buf), fmt) : "no");
}

const m_option_type m_option_type_imgfmt = {
    .name = "Image format",
    .size = sizeof(int),
    .parse = parse_imgfmt,
    .print = print_imgfmt,
    .copy = copy_plain_value,
    .equal = equal_int,
};

static int parse_fourcc(qv_log *log, const m_option *, bstr name, bstr param, void *dst)
{
    if (!param.len)
        return OPT_ERR_MISSING_PARAM;
    unsigned value;
    if (param.len == 4) {
        value = param.start[0] | (param.start[1] << 8) | (param.start[2] << 16) | ((unsigned)param.start[3] << 24);
    } else {
        bstr rest;
        long long v = bstrtoll(param, &rest, 16);
        if (rest.len) {
            qv_msg(log, QV_MSGL_ERR, "Option %.*s: invalid FourCC: '%.*s'\n", BSTR_P(name), BSTR_P(param));
            return OPT_ERR_INVALID;
        }
        value = (unsigned)v;
    }
    if (dst)
        *(int *)dst = (int)value;
    return 1;
}

static char *print_fourcc(const m_option *, const void *val)
{
    return ta_xasprintf(nullptr, "%08x", *(const unsigned *)val);
}

const m_option_type m_option_type_fourcc = {
    .name = "FourCC",
    .size = sizeof(int),
    .parse = parse_fourcc,
    .print = print_fourcc,
    .copy = copy_plain_value,
    .equal = equal_int,
};

static int parse_afmt(qv_log *log, const m_option *, bstr name, bstr param, void *dst)
{
    if (!param.len)
        return OPT_ERR_MISSING_PARAM;
    if (bstr_equals0(param, "help")) {
        qv_msg(log, QV_MSGL_INFO, "Available formats:");
        for (int fmt = 1; fmt < AF_FORMAT_COUNT; fmt++)
            qv_msg(log, QV_MSGL_INFO, " %s", af_fmt_to_str(fmt));
        qv_msg(log, QV_MSGL_INFO, "\n");
        return OPT_EXIT;
    }
    int found = 0;
    for (int fmt = 1; fmt < AF_FORMAT_COUNT; fmt++) {
        if (bstr_equals0(param, af_fmt_to_str(fmt)))
            found = fmt;
    }
    if (!found) {
        qv_msg(log, QV_MSGL_ERR, "Option %.*s: unknown format name: '%.*s'\n", BSTR_P(name), BSTR_P(param));
        return OPT_ERR_INVALID;
    }
    if (dst)
        *(int *)dst = found;
    return 1;
}

static char *print_afmt(const m_option *, const void *val)
{
    int fmt = *(const int *)val;
    return ta_xstrdup(nullptr, fmt ? af_fmt_to_str(fmt) : "no");
}

const m_option_type m_option_type_afmt = {
    .name = "Audio format",
    .size = sizeof(int),
    .parse = parse_afmt,
    .print = print_afmt,
    .copy = copy_plain_value,
    .equal = equal_int,
};
