#include "common/common.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include "misc/qv_assert.h"

char *qv_format_time_fmt(const char *fmt, double time)
{
    if (time == QV_NOPTS_VALUE)
        return ta_xstrdup(nullptr, "unknown");
    const char *sign = time < 0 ? "-" : "";
    time = time < 0 ? -time : time;
    long long int itime = (long long int)time;
    int ms = (int)lrint((time - (double)itime) * 1000);
    if (ms >= 1000) {
        ms -= 1000;
        itime += 1;
    }
    long long int h = itime / 3600;
    long long int tm = itime / 60;
    long long int m = (itime % 3600) / 60;
    long long int s = (itime % 3600) % 60;
    char *res = ta_xstrdup(nullptr, "");
    while (*fmt) {
        if (fmt[0] != '%') {
            res = ta_talloc_strndup_append_buffer(res, fmt, 1);
            fmt++;
            continue;
        }
        fmt++;
        switch (fmt[0]) {
        case 'h': res = ta_talloc_asprintf_append_buffer(res, "%s%lld", sign, h); break;
        case 'H': res = ta_talloc_asprintf_append_buffer(res, "%s%02lld", sign, h); break;
        case 'm': res = ta_talloc_asprintf_append_buffer(res, "%s%lld", sign, tm); break;
        case 'M': res = ta_talloc_asprintf_append_buffer(res, "%02lld", m); break;
        case 's': res = ta_talloc_asprintf_append_buffer(res, "%s%lld", sign, itime); break;
        case 'S': res = ta_talloc_asprintf_append_buffer(res, "%02lld", s); break;
        case 'T': res = ta_talloc_asprintf_append_buffer(res, "%03d", ms); break;
        case 'f': res = ta_talloc_asprintf_append_buffer(res, "%f", time); break;
        case '%': res = ta_talloc_asprintf_append_buffer(res, "%s", "%"); break;
        default:
            ta_free(res);
            return nullptr;
        }
        fmt++;
    }
    return res;
}

char *qv_format_time(double time, bool fractions)
{
    return qv_format_time_fmt(fractions ? "%H:%M:%S.%T" : "%H:%M:%S", time);
}

char *qv_format_double(void *talloc_ctx, double val, int precision, bool plus_sign,
                       bool percent_sign, bool trim)
{
    bstr str = {nullptr, 0};
    const char *fmt = plus_sign ? "%+.*f" : "%.*f";
    bstr_xappend_asprintf(talloc_ctx, &str, fmt, precision, val);
    if (trim && bstrchr(str, '.') >= 0) {
        while (str.len && str.start[str.len - 1] == '0')
            str.len--;
        if (str.len && str.start[str.len - 1] == '.')
            str.len--;
    }
    if (percent_sign)
        bstr_xappend0(talloc_ctx, &str, "%");
    str.start[str.len] = '\0';
    return (char *)str.start;
}

int qv_snprintf_cat(char *str, size_t size, const char *format, ...)
{
    size_t len = strnlen(str, size);
    qv_assert(!size || len < size);
    va_list ap;
    va_start(ap, format);
    int r = vsnprintf(str + len, size - len, format, ap);
    va_end(ap);
    return r;
}

char *qv_tprintf_buf(char *buf, size_t buf_size, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, buf_size, format, ap);
    va_end(ap);
    return buf;
}

char *qv_strerror_buf(char *buf, size_t buf_size, int errnum)
{
    av_strerror(AVERROR(errnum), buf, buf_size);
    return buf;
}

char *qv_tag_str_buf(char *buf, size_t buf_size, uint32_t tag)
{
    if (buf_size < 1)
        return buf;
    buf[0] = '\0';
    for (int n = 0; n < 4; n++) {
        uint8_t val = (tag >> (n * 8)) & 0xFF;
        if ((val >= 'a' && val <= 'z') || (val >= 'A' && val <= 'Z') ||
            (val >= '0' && val <= '9') || val == ' ' || val == '_') {
            qv_snprintf_cat(buf, buf_size, "%c", val);
        } else {
            qv_snprintf_cat(buf, buf_size, "[%d]", val);
        }
    }
    return buf;
}

void qv_rect_union(qv_rect *rc, const qv_rect *src)
{
    rc->x0 = QV_MIN(rc->x0, src->x0);
    rc->y0 = QV_MIN(rc->y0, src->y0);
    rc->x1 = QV_MAX(rc->x1, src->x1);
    rc->y1 = QV_MAX(rc->y1, src->y1);
}

bool qv_rect_contains(const qv_rect *rc, int x, int y)
{
    return rc->x0 <= x && x < rc->x1 && rc->y0 <= y && y < rc->y1;
}

bool qv_rect_intersection(qv_rect *rc, const qv_rect *rc2)
{
    rc->x0 = QV_MAX(rc->x0, rc2->x0);
    rc->y0 = QV_MAX(rc->y0, rc2->y0);
    rc->x1 = QV_MIN(rc->x1, rc2->x1);
    rc->y1 = QV_MIN(rc->y1, rc2->y1);
    return rc->x1 > rc->x0 && rc->y1 > rc->y0;
}

bool qv_rect_equals(const qv_rect *rc1, const qv_rect *rc2)
{
    return rc1->x0 == rc2->x0 && rc1->y0 == rc2->y0 && rc1->x1 == rc2->x1 && rc1->y1 == rc2->y1;
}

void qv_rect_rotate(qv_rect *rc, int w, int h, int rotation)
{
    rotation %= 360;
    if (rotation >= 180) {
        rotation -= 180;
        *rc = qv_rect{rc->x1, rc->y1, rc->x0, rc->y0};
    }
    if (rotation == 90)
        *rc = qv_rect{rc->y1, rc->x0, rc->y0, rc->x1};
    if (rc->x1 < rc->x0) {
        rc->x0 = w - rc->x0;
        rc->x1 = w - rc->x1;
    }
    if (rc->y1 < rc->y0) {
        rc->y0 = h - rc->y0;
        rc->y1 = h - rc->y1;
    }
}

int qv_rect_subtract(const qv_rect *rc1, const qv_rect *rc2, qv_rect res[4])
{
    qv_rect rc = *rc1;
    if (!qv_rect_intersection(&rc, rc2))
        return 0;
    int cnt = 0;
    if (rc1->y0 < rc.y0)
        res[cnt++] = qv_rect{rc1->x0, rc1->y0, rc1->x1, rc.y0};
    if (rc1->x0 < rc.x0)
        res[cnt++] = qv_rect{rc1->x0, rc.y0, rc.x0, rc.y1};
    if (rc1->x1 > rc.x1)
        res[cnt++] = qv_rect{rc.x1, rc.y0, rc1->x1, rc.y1};
    if (rc1->y1 > rc.y1)
        res[cnt++] = qv_rect{rc1->x0, rc.y1, rc1->x1, rc1->y1};
    return cnt;
}

void qv_append_utf8_bstr(void *talloc_ctx, bstr *buf, uint32_t codepoint)
{
    unsigned char data[8];
    size_t len = 0;
    if (codepoint < 0x80) {
        data[len++] = (unsigned char)codepoint;
    } else {
        // n bytes for 5 bits each beyond the first 7 (up to 7 bytes for 32 bits).
        int n = (int)((qv_log2(codepoint) + 4) / 5);
        uint64_t cp = codepoint;
        data[len++] = (unsigned char)((cp >> (6 * (n - 1))) | (0xFF00u >> n));
        for (int k = n - 2; k >= 0; k--)
            data[len++] = (unsigned char)(0x80 | ((cp >> (6 * k)) & 0x3F));
    }
    bstr_xappend(talloc_ctx, buf, bstr_from(data, len));
}

// Parses the hexadecimal number of exactly digits characters at code[offset].
static bool parse_hex(bstr code, int offset, int digits, int *out)
{
    if (code.len < (size_t)(offset + digits))
        return false;
    bstr num = bstr_splice(code, offset, offset + digits);
    *out = (int)bstrtoll(num, &num, 16);
    return num.len == 0;
}

// Decodes one escape; code starts behind the backslash and is advanced only
// on success.
static bool parse_escape(void *talloc_ctx, bstr *dst, bstr *code)
{
    if (code->len < 1)
        return false;
    char replace = 0;
    switch (code->start[0]) {
    case '"': replace = '"'; break;
    case '\\': replace = '\\'; break;
    case '/': replace = '/'; break;
    case '\'': replace = '\''; break;
    case 'b': replace = '\b'; break;
    case 'e': replace = '\x1b'; break;
    case 'f': replace = '\f'; break;
    case 'n': replace = '\n'; break;
    case 'r': replace = '\r'; break;
    case 't': replace = '\t'; break;
    }
    if (replace) {
        bstr_xappend(talloc_ctx, dst, bstr_from(&replace, 1));
        *code = bstr_cut(*code, 1);
        return true;
    }
    if (code->start[0] == 'x') {
        int c;
        if (!parse_hex(*code, 1, 2, &c))
            return false;
        char byte = (char)c;
        bstr_xappend(talloc_ctx, dst, bstr_from(&byte, 1));
        *code = bstr_cut(*code, 3);
        return true;
    }
    if (code->start[0] == 'u') {
        int c;
        if (!parse_hex(*code, 1, 4, &c))
            return false;
        int consumed = 5;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate must be followed by an escaped low surrogate.
            int low;
            if (code->len < 11 || code->start[5] != '\\' || code->start[6] != 'u')
                return false;
            if (!parse_hex(*code, 7, 4, &low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            c = ((c - 0xD800) * 0x400) + (low - 0xDC00) + 0x10000;
            consumed = 11;
        }
        if (c < 0 || c >= 0x110000)
            return false;
        qv_append_utf8_bstr(talloc_ctx, dst, (uint32_t)c);
        *code = bstr_cut(*code, consumed);
        return true;
    }
    return false;
}

bool qv_append_escaped_string_noalloc(void *talloc_ctx, bstr *dst, bstr *code)
{
    bstr str = *code;
    for (;;) {
        int pos = bstrcspn(str, "\\\"");
        bstr literal = bstr_splice(str, 0, pos);
        str = bstr_cut(str, pos);
        if (!str.len || str.start[0] == '"') {
            // No escape so far into an empty destination: a view, no copy.
            if (!dst->start)
                *dst = literal;
            else
                bstr_xappend(talloc_ctx, dst, literal);
            break;
        }
        bstr_xappend(talloc_ctx, dst, literal);
        str = bstr_cut(str, 1);
        if (!parse_escape(talloc_ctx, dst, &str))
            return false;
    }
    *code = str;
    return true;
}

bool qv_append_escaped_string(void *talloc_ctx, bstr *dst, bstr *code)
{
    bstr in = *code;
    bstr init = *dst;
    if (!qv_append_escaped_string_noalloc(talloc_ctx, dst, code))
        return false;
    uintptr_t p = (uintptr_t)dst->start, lo = (uintptr_t)in.start;
    bool is_view = !init.start && dst->start && p >= lo && p <= lo + in.len;
    if (!dst->start || is_view) {
        // Always end with a string owned by talloc_ctx, even an empty one.
        bstr copy = {(unsigned char *)ta_xalloc_size(talloc_ctx, dst->len + 1), dst->len};
        if (dst->len)
            memcpy(copy.start, dst->start, dst->len);
        copy.start[copy.len] = '\0';
        *dst = copy;
    }
    return true;
}

char **qv_dup_str_array(void *tctx, char **s)
{
    if (!s || !s[0])
        return nullptr;
    int count = 0;
    while (s[count])
        count++;
    char **r = ta_xnew_array(tctx, char *, count + 1);
    for (int n = 0; n < count; n++)
        r[n] = ta_xstrdup(tctx, s[n]);
    r[count] = nullptr;
    return r;
}

unsigned int qv_log2(uint32_t v)
{
    return (unsigned int)av_log2(v);
}

uint32_t qv_round_next_power_of_2(uint32_t v)
{
    if (!v)
        return 1;
    if (v > (1u << 31))
        return 0;
    v--;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

int qv_lcm(int x, int y)
{
    qv_assert(x && y);
    return x * (y / (int)av_gcd(x, y));
}
