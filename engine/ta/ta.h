// Hierarchical allocator: every block may have a parent and is freed with it.
// Freeing a block runs its destructor, then frees its children (most recently
// attached first), then the block itself. Block trees take no lock: one tree is
// changed by one thread at a time.
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define TA_PRF(a1, a2) __attribute__((format(printf, a1, a2)))

// Allocation and tree operations. A null parent makes a root block.
void *ta_alloc_size(void *ta_parent, size_t size);
void *ta_zalloc_size(void *ta_parent, size_t size);
void *ta_realloc_size(void *ta_parent, void *ptr, size_t size);
size_t ta_get_size(void *ptr);
void ta_free(void *ptr);
void ta_free_children(void *ptr);
void ta_set_destructor(void *ptr, void (*destructor)(void *));
void ta_set_parent(void *ptr, void *ta_parent);
void *ta_steal_(void *ta_parent, void *ptr);
void *ta_new_context(void *ta_parent);

// Growable-array sizes: a product that saturates at SIZE_MAX, and 2n + 2.
size_t ta_calc_array_size(size_t element_size, size_t count);
size_t ta_calc_prealloc_elems(size_t nextidx);

// Copies and strings; results are new blocks under the parent.
void *ta_memdup(void *ta_parent, const void *ptr, size_t size);
char *ta_strdup(void *ta_parent, const char *str);
char *ta_strndup(void *ta_parent, const char *str, size_t n);
char *ta_asprintf(void *ta_parent, const char *fmt, ...) TA_PRF(2, 3);
char *ta_vasprintf(void *ta_parent, const char *fmt, va_list ap) TA_PRF(2, 0);
bool ta_strdup_append(char **str, const char *a);
bool ta_strdup_append_buffer(char **str, const char *a);
bool ta_strndup_append(char **str, const char *a, size_t n);
bool ta_strndup_append_buffer(char **str, const char *a, size_t n);
bool ta_asprintf_append(char **str, const char *fmt, ...) TA_PRF(2, 3);
bool ta_vasprintf_append(char **str, const char *fmt, va_list ap) TA_PRF(2, 0);
bool ta_asprintf_append_buffer(char **str, const char *fmt, ...) TA_PRF(2, 3);
bool ta_vasprintf_append_buffer(char **str, const char *fmt, va_list ap) TA_PRF(2, 0);

// Variants that abort() instead of reporting exhaustion.
void *ta_xmemdup(void *ta_parent, const void *ptr, size_t size);
void *ta_xrealloc_size(void *ta_parent, void *ptr, size_t size);
char *ta_xstrdup(void *ta_parent, const char *str);
char *ta_xstrndup(void *ta_parent, const char *str, size_t n);
char *ta_talloc_strdup_append(char *s, const char *a);
char *ta_talloc_strdup_append_buffer(char *s, const char *a);
char *ta_talloc_strndup_append(char *s, const char *a, size_t n);
char *ta_talloc_strndup_append_buffer(char *s, const char *a, size_t n);
char *ta_talloc_asprintf_append(char *s, const char *fmt, ...) TA_PRF(2, 3);
char *ta_talloc_asprintf_append_buffer(char *s, const char *fmt, ...) TA_PRF(2, 3);
char *ta_talloc_vasprintf_append(char *s, const char *fmt, va_list ap) TA_PRF(2, 0);
char *ta_talloc_vasprintf_append_buffer(char *s, const char *fmt, va_list ap) TA_PRF(2, 0);

// Debugging layer: allocation locations, string marks, the exit-time leak report.
void *ta_dbg_set_loc(void *ptr, const char *name);
void *ta_dbg_mark_as_string(void *ptr);
void ta_enable_leak_report(void);

// Engine allocation wrappers: record "file:line" and stop the program when
// memory is exhausted.
#define TA_STRINGIFY_(x) #x
#define TA_STRINGIFY(x) TA_STRINGIFY_(x)
#define TA_LOC __FILE__ ":" TA_STRINGIFY(__LINE__)

void *ta_oom_p(void *p);
char *ta_oom_s(char *s);

#define ta_xalloc_size(ta_parent, size) \
    ta_oom_p(ta_dbg_set_loc(ta_alloc_size(ta_parent, size), TA_LOC))
#define ta_xzalloc_size(ta_parent, size) \
    ta_oom_p(ta_dbg_set_loc(ta_zalloc_size(ta_parent, size), TA_LOC))
#define ta_xnew(ta_parent, type) ((type *)ta_xzalloc_size(ta_parent, sizeof(type)))
#define ta_xnew_array(ta_parent, type, count) \
    ((type *)ta_xalloc_size(ta_parent, ta_calc_array_size(sizeof(type), count)))
#define ta_xznew_array(ta_parent, type, count) \
    ((type *)ta_xzalloc_size(ta_parent, ta_calc_array_size(sizeof(type), count)))
#define ta_xnew_context(ta_parent) ta_oom_p(ta_dbg_set_loc(ta_new_context(ta_parent), TA_LOC))
#define ta_xresize_array(ta_parent, p, count) \
    ((p) = (decltype(p))ta_xrealloc_size(ta_parent, p, ta_calc_array_size(sizeof((p)[0]), count)))
#define ta_xsteal(ta_parent, p) ((decltype(p))ta_steal_(ta_parent, p))
#define ta_xasprintf(ta_parent, ...) ta_oom_s(ta_asprintf(ta_parent, __VA_ARGS__))
#define ta_xvasprintf(ta_parent, fmt, ap) ta_oom_s(ta_vasprintf(ta_parent, fmt, ap))

// Growable arrays: before storing element nextidx, grow to 2n + 2 elements.
#define QV_TARRAY_GROW(ta_parent, p, nextidx)                                        \
    do {                                                                             \
        size_t nextidx_ = (nextidx);                                                 \
        if (nextidx_ >= ta_get_size(p) / sizeof((p)[0]))                             \
            ta_xresize_array(ta_parent, p, ta_calc_prealloc_elems(nextidx_));        \
    } while (0)

#define QV_TARRAY_APPEND(ta_parent, p, idxvar, ...)                                  \
    do {                                                                             \
        QV_TARRAY_GROW(ta_parent, p, idxvar);                                        \
        (p)[(idxvar)] = (__VA_ARGS__);                                               \
        (idxvar)++;                                                                  \
    } while (0)
