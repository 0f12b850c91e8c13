// One option-table row for the option-type tests: a named option of a type
// with its range, private data and flags, the rest as a table leaves it.
#pragma once

#include "options/m_option.h"

namespace qov_test {

struct OptionRow {
    const char *name = "opt";

    m_option operator()(const m_option_type *type, double min = 0, double max = 0, const void *priv = nullptr,
                        uint64_t flags = 0) const
    {
        return {.name = name, .type = type, .flags = flags, .min = min, .max = max, .priv = priv};
    }
};

}  // namespace qov_test
