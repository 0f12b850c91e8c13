#include "misc/json.h"

#include <charconv>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <string.h>

#include "common/common.h"
#include "misc/bstr.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

static bool eat_c(char **s, char c)
{
    if (**s == c) {
        *s += 1;
        return true;
    }
    return false;
}

static bool is_json_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void json_skip_whitespace(char **src)
{
    while (is_json_space(**src))
        *src += 1;
}

static bool is_ident_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

static bool is_ident_char(char c)
{
    return is_ident_start(c) || (c >= '0' && c <= '9');
}

// A quoted string starting at *src (which points to the opening quote).
static int read_str(void *ta_parent, qov_node *dst, char **src)
{
    if (!eat_c(src, '"'))
        return -1;
    char *str = *src;
    char *cur = str;
    bool has_escapes = false;
    while (cur[0] && cur[0] != '"') {
        if (cur[0] == '\\') {
            has_escapes = true;
            if (cur[1] == '"' || cur[1] == '\\')
                cur++;
        }
        cur++;
    }
    if (cur[0] != '"')
        return -1;
    cur[0] = '\0';
    *src = cur + 1;
    if (has_escapes) {
        bstr unescaped = {};
        bstr r = bstr0(str);
        if (!qv_append_escaped_string(ta_parent, &unescaped, &r))
            return -1;
        str = (char *)unescaped.start;
    }
    dst->format = QOV_FORMAT_STRING;
    dst->u.string = str;
    return 0;
}

static int read_key(qov_node_list *list, char **src, char **out_key)
{
    char *start = *src;
    if (is_ident_start(*start)) {
        char *end = start;
        while (is_ident_char(*end))
            end++;
        *src = end;
        if (*end == ' ') {
            // Cut the identifier out of the input in place.
            *end = '\0';
            *src = end + 1;
            *out_key = start;
        } else {
            *out_key = ta_xstrndup(list, start, end - start);
        }
        return 0;
    }
    qov_node key;
    if (read_str(list, &key, src) < 0)
        return -1;
    *out_key = key.u.string;
    return 0;
}

static int read_sub(void *ta_parent, qov_node *dst, char **src, int max_depth)
{
    bool is_arr = eat_c(src, '[');
    bool is_obj = !is_arr && eat_c(src, '{');
    if (!is_arr && !is_obj)
        return -1;
    char term = is_obj ? '}' : ']';
    qov_node_list *list = ta_xnew(ta_parent, qov_node_list);
    for (;;) {
        json_skip_whitespace(src);
        if (eat_c(src, term))
            break;
        if (list->num > 0 && !eat_c(src, ','))
            return -1;
        json_skip_whitespace(src);
        if (eat_c(src, term))
            break;
        if (is_obj) {
            char *key;
            if (read_key(list, src, &key) < 0)
                return -1;
            json_skip_whitespace(src);
            if (!eat_c(src, ':') && !eat_c(src, '='))
                return -1;
            json_skip_whitespace(src);
            QV_TARRAY_GROW(list, list->keys, list->num);
            list->keys[list->num] = key;
        }
        QV_TARRAY_GROW(list, list->values, list->num);
        if (json_parse(list, &list->values[list->num], src, max_depth) < 0)
            return -1;
        list->num++;
    }
    dst->format = is_obj ? QOV_FORMAT_NODE_MAP : QOV_FORMAT_NODE_ARRAY;
    dst->u.list = list;
    return 0;
}

// Plain decimal integers of up to 18 digits, which both readers below would
// take as exactly the same integer, are read directly.
static bool read_plain_integer(qov_node *dst, char **src)
{
    const char *p = *src;
    bool neg = *p == '-';
    p += neg;
    const char *digits = p;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9' && p - digits < 18)
        v = v * 10 + (*p++ - '0');
    size_t n = p - digits;
    if (n == 0 || n > 18 || (digits[0] == '0' && n > 1))
        return false;
    char next = *p;
    if ((next >= '0' && next <= '9') || next == '.' || next == 'e' || next == 'E' || next == 'x' ||
        next == 'X')
        return false;
    dst->format = QOV_FORMAT_INT64;
    dst->u.int64 = neg ? -v : v;
    *src = (char *)p;
    return true;
}

static int read_number(qov_node *dst, char **src)
{
    if (read_plain_integer(dst, src))
        return 0;
    char *start = *src;
    errno = 0;
    char *end_int = start;
    long long ival = strtoll(start, &end_int, 0);
    if (errno == ERANGE)
        end_int = start;
    errno = 0;
    char *end_dbl = start;
    double dval = strtod(start, &end_dbl);
    // Overflow and underflow to zero are range errors; a subnormal result
    // (which the C library also flags) is the exact value written for it.
    if (errno == ERANGE && (dval == 0 || !isfinite(dval)))
        end_dbl = start;
    if (end_int >= end_dbl) {
        dst->format = QOV_FORMAT_INT64;
        dst->u.int64 = ival;
        *src = end_int;
        return 0;
    }
    if (end_dbl > start && isfinite(dval)) {
        dst->format = QOV_FORMAT_DOUBLE;
        dst->u.double_ = dval;
        *src = end_dbl;
        return 0;
    }
    return -1;
}

int json_parse(void *ta_parent, qov_node *dst, char **src, int max_depth)
{
    if (max_depth <= 0)
        return -1;
    max_depth -= 1;

    json_skip_whitespace(src);
    char c = **src;
    if (!c)
        return -1;
    if (c == 'n' && strncmp(*src, "null", 4) == 0) {
        *src += 4;
        dst->format = QOV_FORMAT_NONE;
        return 0;
    }
    if (c == 't' && strncmp(*src, "true", 4) == 0) {
        *src += 4;
        dst->format = QOV_FORMAT_FLAG;
        dst->u.flag = 1;
        return 0;
    }
    if (c == 'f' && strncmp(*src, "false", 5) == 0) {
        *src += 5;
        dst->format = QOV_FORMAT_FLAG;
        dst->u.flag = 0;
        return 0;
    }
    if (c == '"')
        return read_str(ta_parent, dst, src);
    if (c == '[' || c == '{')
        return read_sub(ta_parent, dst, src, max_depth);
    if (c == '-' || (c >= '0' && c <= '9'))
        return read_number(dst, src);
    return -1;
}

// Writing: the text is built in a local buffer and appended to the
// caller's text in one piece at the end.

// The short escapes of control bytes (0 for none).
static char special_escape(unsigned char c)
{
    switch (c) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
    }
}

static void write_json_str(std::string &b, unsigned char *str)
{
    qv_assert(str);
    b += '"';
    bstr rest = bstr0((char *)str);
    size_t run = 0; // bytes of rest[0..run) are copied unchanged
    while (run < rest.len) {
        unsigned char c = rest.start[run];
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            run++;
            continue;
        }
        if (c >= 0x80) {
            bstr tail = bstr_cut(rest, (int)run);
            bstr next;
            if (bstr_decode_utf8(tail, &next) >= 0) {
                run += tail.len - next.len;
                continue;
            }
        }
        b.append((const char *)rest.start, run);
        if (c == '"' || c == '\\') {
            char esc[2] = {'\\', (char)c};
            b.append(esc, 2);
        } else if (special_escape(c)) {
            char esc[2] = {'\\', special_escape(c)};
            b.append(esc, 2);
        } else {
            // Control bytes, and bytes that start no valid UTF-8 sequence
            // (written as the Latin-1 character of that value).
            {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\u%04x", c);
            b += esc;
        }
        }
        rest = bstr_cut(rest, (int)run + 1);
        run = 0;
    }
    b.append((const char *)rest.start, rest.len);
    b += '"';
}

// The shortest text that reads back as the same double, with a '.' or an
// exponent so that it is not read back as an integer.
static void write_double(std::string &b, double d)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof(buf) - 3, d);
    size_t len = res.ptr - buf;
    if (!memchr(buf, '.', len) && !memchr(buf, 'e', len)) {
        memcpy(buf + len, ".0", 2);
        len += 2;
    }
    b.append(buf, len);
}

static void add_indent(std::string &b, int indent)
{
    if (indent < 0)
        return;
    b += "\n";
    b.append(indent, ' ');
}

static int json_append(std::string &b, const qov_node *src, int indent)
{
    switch (src->format) {
    case QOV_FORMAT_NONE:
        b += "null";
        return 0;
    case QOV_FORMAT_FLAG:
        b += src->u.flag ? "true" : "false";
        return 0;
    case QOV_FORMAT_INT64:
    {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof(buf), src->u.int64);
        b.append(buf, res.ptr - buf);
        return 0;
    }
    case QOV_FORMAT_DOUBLE: {
        double d = src->u.double_;
        if (isfinite(d)) {
            write_double(b, d);
        } else {
            char buf[32];
            snprintf(buf, sizeof(buf), "\"%f\"", d);
            b += buf;
        }
        return 0;
    }
    case QOV_FORMAT_STRING:
        if (indent == 0)
            b += src->u.string;
        else
            write_json_str(b, (unsigned char *)src->u.string);
        return 0;
    case QOV_FORMAT_NODE_ARRAY:
    case QOV_FORMAT_NODE_MAP: {
        const qov_node_list *list = src->u.list;
        bool is_obj = src->format == QOV_FORMAT_NODE_MAP;
        b += is_obj ? '{' : '[';
        int next_indent = indent >= 0 ? indent + 1 : -1;
        for (int n = 0; n < list->num; n++) {
            if (n)
                b += ",";
            add_indent(b, next_indent);
            if (is_obj) {
                write_json_str(b, (unsigned char *)list->keys[n]);
                b += ":";
            }
            if (json_append(b, &list->values[n], next_indent) < 0)
                return -1;
        }
        add_indent(b, indent);
        b += is_obj ? '}' : ']';
        return 0;
    }
    default:
        return -1;
    }
}

static int json_append_str(char **dst, qov_node *src, int indent)
{
    std::string buffer;
    int r = json_append(buffer, src, indent);
    if (!buffer.empty() && !ta_strndup_append(dst, buffer.data(), buffer.size()))
        abort();
    return r;
}

int json_write(char **dst, qov_node *src)
{
    return json_append_str(dst, src, -1);
}

int json_write_pretty(char **dst, qov_node *src)
{
    return json_append_str(dst, src, 0);
}
