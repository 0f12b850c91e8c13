// The result of a "screenshot-raw" command as plain values.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>

#include "qov/client.h"

namespace qov_client_test {

struct Raw {
    int64_t w = 0, h = 0, stride = 0;
    std::string format, data;
};

// The picture of "screenshot-raw" with the flags in the format; all empty
// when the command failed.
inline Raw screenshot_raw(qov_handle *h, const char *format, const char *flags = "video")
{
    const char *args[] = {"screenshot-raw", flags, format, nullptr};
    qov_node res = {};
    Raw raw;
    if (qov_command_ret(h, args, &res) != 0 || res.format != QOV_FORMAT_NODE_MAP)
        return raw;
    for (int n = 0; n < res.u.list->num; n++) {
        const char *k = res.u.list->keys[n];
        qov_node *v = &res.u.list->values[n];
        if (!strcmp(k, "w"))
            raw.w = v->u.int64;
        else if (!strcmp(k, "h"))
            raw.h = v->u.int64;
        else if (!strcmp(k, "stride"))
            raw.stride = v->u.int64;
        else if (!strcmp(k, "format"))
            raw.format = v->u.string;
        else if (!strcmp(k, "data"))
            raw.data.assign((const char *)v->u.ba->data, v->u.ba->size);
    }
    qov_free_node_contents(&res);
    return raw;
}

} // namespace qov_client_test
