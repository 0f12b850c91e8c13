// Copies and string building on top of the allocator.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ta/qv_assert.h"
#include "ta/ta.h"

void *ta_memdup(void *ta_parent, const void *ptr, size_t size)
{
    if (!ptr) {
        qv_assert(!size);
        return nullptr;
    }
    void *res = ta_alloc_size(ta_parent, size);
    if (!res)
        return nullptr;
    memcpy(res, ptr, size);
    return res;
}

// Appends at most append_len bytes of append at position at of *str, growing
// the block to exactly the size needed (a new string starts as a root).
static bool strndup_append_at(char **str, size_t at, const char *append, size_t append_len)
{
    qv_assert(ta_get_size(*str) >= at);
    if (!*str && !append)
        return true;
    size_t real_len = append ? strnlen(append, append_len) : 0;
    if (ta_get_size(*str) < at + real_len + 1) {
        char *t = (char *)ta_realloc_size(nullptr, *str, at + real_len + 1);
        if (!t)
            return false;
        *str = t;
    }
    if (append)
        memcpy(*str + at, append, real_len);
    (*str)[at + real_len] = '\0';
    ta_dbg_mark_as_string(*str);
    return true;
}

static bool vasprintf_append_at(char **str, size_t at, const char *fmt, va_list ap)
    TA_PRF(3, 0);

static bool vasprintf_append_at(char **str, size_t at, const char *fmt, va_list ap)
{
    qv_assert(ta_get_size(*str) >= at);
    char c;
    va_list copy;
    va_copy(copy, ap);
    int size = vsnprintf(&c, 1, fmt, copy);
    va_end(copy);
    if (size < 0)
        return false;
    if (ta_get_size(*str) < at + size + 1) {
        char *t = (char *)ta_realloc_size(nullptr, *str, at + size + 1);
        if (!t)
            return false;
        *str = t;
    }
    vsnprintf(*str + at, size + 1, fmt, ap);
    ta_dbg_mark_as_string(*str);
    return true;
}

static size_t string_end(char *str)
{
    return str ? strlen(str) : 0;
}

static size_t buffer_end(char *str)
{
    size_t size = ta_get_size(str);
    return size ? size - 1 : 0;
}

char *ta_strdup(void *ta_parent, const char *str)
{
    return ta_strndup(ta_parent, str, str ? strlen(str) : 0);
}

char *ta_strndup(void *ta_parent, const char *str, size_t n)
{
    if (!str)
        return nullptr;
    // One allocation under the parent: node keys and values are copied this
    // way by the thousand.
    size_t len = strnlen(str, n);
    char *res = (char *)ta_alloc_size(ta_parent, len + 1);
    if (!res)
        return nullptr;
    memcpy(res, str, len);
    res[len] = '\0';
    ta_dbg_mark_as_string(res);
    return res;
}

bool ta_strdup_append(char **str, const char *a)
{
    return strndup_append_at(str, string_end(*str), a, (size_t)-1);
}

bool ta_strdup_append_buffer(char **str, const char *a)
{
    return strndup_append_at(str, buffer_end(*str), a, (size_t)-1);
}

bool ta_strndup_append(char **str, const char *a, size_t n)
{
    return strndup_append_at(str, string_end(*str), a, n);
}

bool ta_strndup_append_buffer(char **str, const char *a, size_t n)
{
    return strndup_append_at(str, buffer_end(*str), a, n);
}

char *ta_vasprintf(void *ta_parent, const char *fmt, va_list ap)
{
    char *res = nullptr;
    if (!vasprintf_append_at(&res, 0, fmt, ap))
        return nullptr;
    ta_set_parent(res, ta_parent);
    return res;
}

char *ta_asprintf(void *ta_parent, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *res = ta_vasprintf(ta_parent, fmt, ap);
    va_end(ap);
    return res;
}

bool ta_vasprintf_append(char **str, const char *fmt, va_list ap)
{
    return vasprintf_append_at(str, string_end(*str), fmt, ap);
}

bool ta_vasprintf_append_buffer(char **str, const char *fmt, va_list ap)
{
    return vasprintf_append_at(str, buffer_end(*str), fmt, ap);
}

bool ta_asprintf_append(char **str, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    bool res = ta_vasprintf_append(str, fmt, ap);
    va_end(ap);
    return res;
}

bool ta_asprintf_append_buffer(char **str, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    bool res = ta_vasprintf_append_buffer(str, fmt, ap);
    va_end(ap);
    return res;
}

void *ta_xmemdup(void *ta_parent, const void *ptr, size_t size)
{
    void *res = ta_memdup(ta_parent, ptr, size);
    if (!res && ptr)
        abort();
    return res;
}

char *ta_xstrdup(void *ta_parent, const char *str)
{
    char *res = ta_strdup(ta_parent, str);
    if (!res && str)
        abort();
    return res;
}

char *ta_xstrndup(void *ta_parent, const char *str, size_t n)
{
    char *res = ta_strndup(ta_parent, str, n);
    if (!res && str)
        abort();
    return res;
}

static void must(bool ok)
{
    if (!ok)
        abort();
}

char *ta_talloc_strdup_append(char *s, const char *a)
{
    must(ta_strdup_append(&s, a));
    return s;
}

char *ta_talloc_strdup_append_buffer(char *s, const char *a)
{
    must(ta_strdup_append_buffer(&s, a));
    return s;
}

char *ta_talloc_strndup_append(char *s, const char *a, size_t n)
{
    must(ta_strndup_append(&s, a, n));
    return s;
}

char *ta_talloc_strndup_append_buffer(char *s, const char *a, size_t n)
{
    must(ta_strndup_append_buffer(&s, a, n));
    return s;
}

char *ta_talloc_vasprintf_append(char *s, const char *fmt, va_list ap)
{
    must(ta_vasprintf_append(&s, fmt, ap));
    return s;
}

char *ta_talloc_vasprintf_append_buffer(char *s, const char *fmt, va_list ap)
{
    must(ta_vasprintf_append_buffer(&s, fmt, ap));
    return s;
}

char *ta_talloc_asprintf_append(char *s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    s = ta_talloc_vasprintf_append(s, fmt, ap);
    va_end(ap);
    return s;
}

char *ta_talloc_asprintf_append_buffer(char *s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    s = ta_talloc_vasprintf_append_buffer(s, fmt, ap);
    va_end(ap);
    return s;
}
