// Helpers shared by the option type tables.
#pragma once

#include <stdlib.h>
#include <string.h>

#include "options/m_option.h"
#include "common/msg.h"
#include "ta/ta.h"

// Copy of a plain value: the type's size in bytes.
static inline void copy_plain_value(const m_option *opt, void *dst, const void *src)
{
    if (dst && src)
        memcpy(dst, src, opt->type->size);
}

// Appends formatted text to a text (stops the program when memory is exhausted).
#define append_text(s, ...)                     \
    do {                                        \
        if (!ta_asprintf_append(s, __VA_ARGS__)) \
            abort();                            \
    } while (0)

static inline bool opt_has_range(const m_option *opt)
{
    return opt->min < opt->max;
}
