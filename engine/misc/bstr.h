// Byte strings: a pointer and a length, passed by value, usually a view into
// memory that somebody else owns. Only the appenders own memory (an allocator
// block whose size is the capacity; the byte behind the data is always 0).
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ta/ta.h"

struct bstr {
    unsigned char *start;
    size_t len;
};

// For printf: "%.*s" with BSTR_P(s).
#define BSTR_P(bs) (int)((bs).len), ((bs).start ? (char *)(bs).start : "")

static inline bstr bstr_from(const void *data, size_t len)
{
    return bstr{(unsigned char *)data, len};
}

static inline bstr bstr0(const char *s)
{
    return bstr{(unsigned char *)s, s ? strlen(s) : 0};
}

int bstrcmp(bstr str1, bstr str2);
int bstrcasecmp(bstr str1, bstr str2);
int bstrchr(bstr str, int c);
int bstrrchr(bstr str, int c);
int bstrspn(bstr str, const char *accept);
int bstrcspn(bstr str, const char *reject);
int bstr_find(bstr haystack, bstr needle);

bstr bstr_lstrip(bstr str);
bstr bstr_strip(bstr str);
bstr bstr_split(bstr str, const char *sep, bstr *rest);
bool bstr_split_tok(bstr str, const char *tok, bstr *out_left, bstr *out_right);
bstr bstr_splice(bstr str, int start, int end);
long long bstrtoll(bstr str, bstr *rest, int base);
double bstrtod(bstr str, bstr *rest);
void bstr_lower(bstr str);
int bstr_sscanf(bstr str, const char *format, ...);
bool bstr_decode_hex(void *talloc_ctx, bstr hex, bstr *out);
// The value of one hexadecimal digit (either case); -1 for other bytes.
int bstr_hex_digit_value(unsigned char c);

int bstr_decode_utf8(bstr str, bstr *out_next);
bstr bstr_split_utf8(bstr str, bstr *out_next);
int bstr_validate_utf8(bstr s);
bstr bstr_sanitize_utf8_latin1(void *talloc_ctx, bstr s);
int bstr_parse_utf8_code_length(unsigned char b);

bstr bstr_strip_ext(bstr str);
bstr bstr_get_ext(bstr s);
bstr bstr_strip_linebreaks(bstr str);
bstr bstr_splitchar(bstr str, bstr *rest, const char c);
bool bstr_eatstart(bstr *s, bstr prefix);
bool bstr_eatend(bstr *s, bstr suffix);
bool bstr_case_startswith(bstr s, bstr prefix);
bool bstr_case_endswith(bstr s, bstr suffix);

void bstr_xappend(void *talloc_ctx, bstr *s, bstr append);
int bstr_xappend_asprintf(void *talloc_ctx, bstr *s, const char *fmt, ...) TA_PRF(3, 4);
int bstr_xappend_vasprintf(void *talloc_ctx, bstr *s, const char *fmt, va_list va) TA_PRF(3, 0);

// A new NUL-terminated copy under talloc_ctx (an empty text for the absent string).
char *bstrto0(void *talloc_ctx, bstr str);
// A new owned copy (the absent string stays absent).
bstr bstrdup(void *talloc_ctx, bstr str);

static inline bstr bstr_cut(bstr str, int n)
{
    if (n < 0) {
        n += (int)str.len;
        if (n < 0)
            n = 0;
    }
    if ((size_t)n > str.len)
        n = (int)str.len;
    return bstr{str.start ? str.start + n : nullptr, str.len - n};
}

static inline bool bstr_startswith(bstr str, bstr prefix)
{
    if (str.len < prefix.len)
        return false;
    return !prefix.len || !memcmp(str.start, prefix.start, prefix.len);
}

static inline bool bstr_startswith0(bstr str, const char *prefix)
{
    return bstr_startswith(str, bstr0(prefix));
}

static inline bool bstr_endswith(bstr str, bstr suffix)
{
    if (str.len < suffix.len)
        return false;
    return !suffix.len || !memcmp(str.start + str.len - suffix.len, suffix.start, suffix.len);
}

static inline bool bstr_endswith0(bstr str, const char *suffix)
{
    return bstr_endswith(str, bstr0(suffix));
}

static inline bool bstr_equals(bstr str1, bstr str2)
{
    return str1.len == str2.len && (!str1.len || !memcmp(str1.start, str2.start, str1.len));
}

static inline bool bstr_equals0(bstr str1, const char *str2)
{
    return bstr_equals(str1, bstr0(str2));
}

static inline bool bstr_eatstart0(bstr *s, const char *prefix)
{
    return bstr_eatstart(s, bstr0(prefix));
}

static inline bool bstr_eatend0(bstr *s, const char *suffix)
{
    return bstr_eatend(s, bstr0(suffix));
}

static inline void bstr_xappend0(void *talloc_ctx, bstr *s, const char *append)
{
    bstr_xappend(talloc_ctx, s, bstr0(append));
}
