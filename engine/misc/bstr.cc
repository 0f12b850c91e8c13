#include "misc/bstr.h"

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "common/common.h"
#include "misc/qv_assert.h"

static bool in_set(const char *set, unsigned char c)
{
    return memchr(set, c, strlen(set)) != nullptr;
}

static bool is_space(unsigned char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// Compares the common part with cmp; then the shorter string is smaller.
template <typename Compare> static int compare_with(bstr str1, bstr str2, Compare cmp)
{
    int ret = 0;
    if (str1.len && str2.len)
        ret = cmp(str1.start, str2.start, str1.len < str2.len ? str1.len : str2.len);
    if (ret)
        return ret;
    if (str1.len == str2.len)
        return 0;
    return str1.len > str2.len ? 1 : -1;
}

int bstrcmp(bstr str1, bstr str2)
{
    return compare_with(str1, str2, [](const void *a, const void *b, size_t n) {
        return memcmp(a, b, n);
    });
}

int bstrcasecmp(bstr str1, bstr str2)
{
    return compare_with(str1, str2, [](const void *a, const void *b, size_t n) {
        return strncasecmp((const char *)a, (const char *)b, n);
    });
}

int bstrchr(bstr str, int c)
{
    for (size_t i = 0; i < str.len; i++) {
        if (str.start[i] == c)
            return (int)i;
    }
    return -1;
}

int bstrrchr(bstr str, int c)
{
    for (int i = (int)str.len - 1; i >= 0; i--) {
        if (str.start[i] == c)
            return i;
    }
    return -1;
}

int bstrcspn(bstr str, const char *reject)
{
    size_t i;
    for (i = 0; i < str.len; i++) {
        if (in_set(reject, str.start[i]))
            break;
    }
    return (int)i;
}

int bstrspn(bstr str, const char *accept)
{
    size_t i;
    for (i = 0; i < str.len; i++) {
        if (!in_set(accept, str.start[i]))
            break;
    }
    return (int)i;
}

int bstr_find(bstr haystack, bstr needle)
{
    for (size_t i = 0; i < haystack.len; i++) {
        if (haystack.len - i < needle.len)
            break;
        if (!needle.len || !memcmp(haystack.start + i, needle.start, needle.len))
            return (int)i;
    }
    return -1;
}

bstr bstr_lstrip(bstr str)
{
    while (str.len && is_space(str.start[0])) {
        str.start++;
        str.len--;
    }
    return str;
}

bstr bstr_strip(bstr str)
{
    str = bstr_lstrip(str);
    while (str.len && is_space(str.start[str.len - 1]))
        str.len--;
    return str;
}

bstr bstr_split(bstr str, const char *sep, bstr *rest)
{
    size_t start;
    for (start = 0; start < str.len; start++) {
        if (!in_set(sep, str.start[start]))
            break;
    }
    size_t end;
    for (end = start; end < str.len; end++) {
        if (in_set(sep, str.start[end]))
            break;
    }
    if (rest)
        *rest = bstr_cut(str, (int)end);
    return bstr_splice(str, (int)start, (int)end);
}

bool bstr_split_tok(bstr str, const char *tok, bstr *out_left, bstr *out_right)
{
    bstr bsep = bstr0(tok);
    int pos = bstr_find(str, bsep);
    bool found = pos >= 0;
    if (!found)
        pos = (int)str.len;
    *out_left = bstr_splice(str, 0, pos);
    *out_right = bstr_cut(str, found ? pos + (int)bsep.len : pos);
    return found;
}

bstr bstr_splice(bstr str, int start, int end)
{
    int len = (int)str.len;
    if (start < 0)
        start += len;
    if (end < 0)
        end += len;
    end = end < len ? end : len;
    start = start > 0 ? start : 0;
    // A start beyond the end gives an empty result at the end of str.
    start = start < len ? start : len;
    end = end > start ? end : start;
    return bstr{str.start ? str.start + start : nullptr, (size_t)(end - start)};
}

// Parses at most max_len bytes after the leading whitespace with parse,
// from a NUL-terminated copy on the stack.
template <size_t max_len, typename Parse>
static auto parse_prefix(bstr str, bstr *rest, Parse parse)
{
    str = bstr_lstrip(str);
    char buf[max_len + 1];
    size_t len = str.len < max_len ? str.len : max_len;
    if (len)
        memcpy(buf, str.start, len);
    buf[len] = '\0';
    char *endptr;
    auto r = parse(buf, &endptr);
    if (rest)
        *rest = bstr_cut(str, (int)(endptr - buf));
    return r;
}

long long bstrtoll(bstr str, bstr *rest, int base)
{
    return parse_prefix<50>(str, rest, [base](const char *s, char **end) {
        return strtoll(s, end, base);
    });
}

double bstrtod(bstr str, bstr *rest)
{
    return parse_prefix<100>(str, rest, [](const char *s, char **end) { return strtod(s, end); });
}

void bstr_lower(bstr str)
{
    for (size_t i = 0; i < str.len; i++) {
        if (str.start[i] >= 'A' && str.start[i] <= 'Z')
            str.start[i] += 'a' - 'A';
    }
}

int bstr_sscanf(bstr str, const char *format, ...)
{
    char *ptr = bstrto0(nullptr, str);
    va_list va;
    va_start(va, format);
    int ret = vsscanf(ptr, format, va);
    va_end(va);
    ta_free(ptr);
    return ret;
}

int bstr_hex_digit_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool bstr_decode_hex(void *talloc_ctx, bstr hex, bstr *out)
{
    if (!out)
        return false;
    unsigned char *arr = ta_xnew_array(talloc_ctx, unsigned char, hex.len / 2);
    size_t len = 0;
    while (hex.len >= 2) {
        int a = bstr_hex_digit_value(hex.start[0]);
        int b = bstr_hex_digit_value(hex.start[1]);
        hex = bstr_splice(hex, 2, (int)hex.len);
        if (a < 0 || b < 0) {
            ta_free(arr);
            return false;
        }
        arr[len++] = (unsigned char)((a << 4) | b);
    }
    *out = bstr{arr, len};
    return true;
}

int bstr_parse_utf8_code_length(unsigned char b)
{
    if (b < 128)
        return 1;
    int bytes = 7 - qv_log2(b ^ 255);
    return (bytes >= 2 && bytes <= 4) ? bytes : -1;
}

int bstr_decode_utf8(bstr s, bstr *out_next)
{
    if (s.len == 0)
        return -1;
    unsigned int codepoint = s.start[0];
    s.start++;
    s.len--;
    if (codepoint >= 128) {
        int bytes = bstr_parse_utf8_code_length((unsigned char)codepoint);
        if (bytes < 1 || s.len < (size_t)(bytes - 1))
            return -1;
        codepoint &= 127 >> bytes;
        for (int n = 1; n < bytes; n++) {
            int tmp = (unsigned char)s.start[0];
            if ((tmp & 0xC0) != 0x80)
                return -1;
            codepoint = (codepoint << 6) | (tmp & ~0xC0);
            s.start++;
            s.len--;
        }
        if (codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF))
            return -1;
        // Overlong forms.
        if ((bytes == 2 && codepoint <= 0x7F) || (bytes == 3 && codepoint <= 0x7FF) ||
            (bytes == 4 && codepoint <= 0xFFFF))
            return -1;
    }
    if (out_next)
        *out_next = s;
    return (int)codepoint;
}

bstr bstr_split_utf8(bstr str, bstr *out_next)
{
    bstr rest;
    int code = bstr_decode_utf8(str, &rest);
    if (code < 0)
        return bstr{nullptr, 0};
    if (out_next)
        *out_next = rest;
    return bstr_splice(str, 0, (int)(str.len - rest.len));
}

int bstr_validate_utf8(bstr s)
{
    while (s.len) {
        if (bstr_decode_utf8(s, &s) < 0) {
            // Valid but cut short at the end?
            int len = bstr_parse_utf8_code_length(s.start[0]);
            if (len >= 2 && s.len < 6 && s.len < (size_t)len) {
                for (size_t n = 1; n < s.len; n++) {
                    if ((s.start[n] & 0xC0) != 0x80)
                        return -8;
                }
                return (int)s.len - len;
            }
            return -8;
        }
    }
    return 0;
}

bstr bstr_sanitize_utf8_latin1(void *talloc_ctx, bstr s)
{
    bstr new_s = {nullptr, 0};
    bstr left = s;
    unsigned char *first_ok = s.start;
    while (left.len) {
        if (bstr_decode_utf8(left, &left) < 0) {
            bstr_xappend(talloc_ctx, &new_s, bstr_from(first_ok, left.start - first_ok));
            qv_append_utf8_bstr(talloc_ctx, &new_s, left.start[0]);
            left.start += 1;
            left.len -= 1;
            first_ok = left.start;
        }
    }
    if (!new_s.start)
        return s;
    if (first_ok != left.start)
        bstr_xappend(talloc_ctx, &new_s, bstr_from(first_ok, left.start - first_ok));
    return new_s;
}

bstr bstr_strip_ext(bstr str)
{
    int dotpos = bstrrchr(str, '.');
    if (dotpos < 0)
        return str;
    return bstr_splice(str, 0, dotpos);
}

bstr bstr_get_ext(bstr s)
{
    int dotpos = bstrrchr(s, '.');
    if (dotpos < 0)
        return bstr{nullptr, 0};
    return bstr_splice(s, dotpos + 1, (int)s.len);
}

bstr bstr_strip_linebreaks(bstr str)
{
    if (bstr_endswith0(str, "\r\n")) {
        str = bstr_splice(str, 0, (int)str.len - 2);
    } else if (bstr_endswith0(str, "\n")) {
        str = bstr_splice(str, 0, (int)str.len - 1);
    }
    return str;
}

bstr bstr_splitchar(bstr str, bstr *rest, const char c)
{
    int pos = bstrchr(str, (unsigned char)c);
    int end = pos < 0 ? (int)str.len : pos + 1;
    if (rest)
        *rest = bstr_cut(str, end);
    return bstr_splice(str, 0, end);
}

bool bstr_eatstart(bstr *s, bstr prefix)
{
    if (!bstr_startswith(*s, prefix))
        return false;
    *s = bstr_cut(*s, (int)prefix.len);
    return true;
}

bool bstr_eatend(bstr *s, bstr suffix)
{
    if (!bstr_endswith(*s, suffix))
        return false;
    s->len -= suffix.len;
    return true;
}

bool bstr_case_startswith(bstr s, bstr prefix)
{
    bstr start = bstr_splice(s, 0, (int)prefix.len);
    return start.len == prefix.len && bstrcasecmp(start, prefix) == 0;
}

bool bstr_case_endswith(bstr s, bstr suffix)
{
    bstr end = bstr_cut(s, -(int)suffix.len);
    return end.len == suffix.len && bstrcasecmp(end, suffix) == 0;
}

// Makes room for append_min more bytes; the capacity at least doubles.
static void resize_append(void *talloc_ctx, bstr *s, size_t append_min)
{
    size_t size = ta_get_size(s->start);
    qv_assert(s->len <= size);
    if (append_min > size - s->len) {
        if (append_min < size)
            append_min = size;
        if (size >= SIZE_MAX / 2 || append_min >= SIZE_MAX / 2)
            abort();
        s->start = (unsigned char *)ta_xrealloc_size(talloc_ctx, s->start, size + append_min);
    }
}

void bstr_xappend(void *talloc_ctx, bstr *s, bstr append)
{
    if (!append.len)
        return;
    resize_append(talloc_ctx, s, append.len + 1);
    memmove(s->start + s->len, append.start, append.len);
    s->len += append.len;
    s->start[s->len] = '\0';
}

int bstr_xappend_asprintf(void *talloc_ctx, bstr *s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int ret = bstr_xappend_vasprintf(talloc_ctx, s, fmt, ap);
    va_end(ap);
    return ret;
}

int bstr_xappend_vasprintf(void *talloc_ctx, bstr *s, const char *fmt, va_list ap)
{
    size_t avail = ta_get_size(s->start) - s->len;
    char scratch;
    char *dest = avail ? (char *)s->start + s->len : &scratch;
    va_list copy;
    va_copy(copy, ap);
    int size = vsnprintf(dest, avail ? avail : 1, fmt, copy);
    va_end(copy);
    if (size < 0)
        return size;
    if (!avail || (size_t)size + 1 > avail) {
        resize_append(talloc_ctx, s, size + 1);
        vsnprintf((char *)s->start + s->len, size + 1, fmt, ap);
    }
    s->len += size;
    return size;
}

char *bstrto0(void *talloc_ctx, bstr str)
{
    if (!str.start)
        return ta_xstrdup(talloc_ctx, "");
    return ta_xstrndup(talloc_ctx, (const char *)str.start, str.len);
}

bstr bstrdup(void *talloc_ctx, bstr str)
{
    bstr r = {nullptr, str.len};
    if (str.start)
        r.start = (unsigned char *)ta_xmemdup(talloc_ctx, str.start, str.len);
    return r;
}
