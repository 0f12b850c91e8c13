// Small conversions for test expectations.
#pragma once

#include <string>

#include "misc/bstr.h"

namespace qov_test {

// The bytes of a byte string ("" for the absent string).
inline std::string S(bstr b)
{
    return b.len ? std::string((const char *)b.start, b.len) : std::string();
}

inline bstr B(const std::string &s)
{
    return bstr_from(s.data(), s.size());
}

// The text of a new root string, which is freed; "<null>" for null.
inline std::string take(char *s)
{
    std::string r = s ? s : "<null>";
    ta_free(s);
    return r;
}

}  // namespace qov_test
