// A property read as text by the play tests.
#pragma once

#include <string>

#include "qov/client.h"

namespace qov_play_test {

// The property in the format (string or OSD string), or "(unavailable)"
// when it cannot be read.
inline std::string property_text(qov_handle *h, const std::string &name, qov_format format = QOV_FORMAT_STRING)
{
    char *s = nullptr;
    if (qov_get_property(h, name.c_str(), format, &s) < 0)
        return "(unavailable)";
    std::string res = s;
    qov_free(s);
    return res;
}

} // namespace qov_play_test
