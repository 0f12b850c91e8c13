// A player context for stream tests: logging captured, the option storage
// over the real option tables, and helpers to open and read streams.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/m_config_frontend.h"
#include "options/options.h"
#include "stream/stream.h"
#include "test/support/log_capture.h"

namespace qov_test {

struct StreamEnv {
    LogCapture cap;
    m_config *config = nullptr;
    qov_global *global = &cap.global;

    StreamEnv()
    {
        config = m_config_new(nullptr, cap.log, &qv_opt_root);
        cap.global.config = config->shadow;
    }
    ~StreamEnv() { ta_free(config); }

    void set(const char *name, const char *value)
    {
        ASSERT_GE(m_config_set_option_cli(config, bstr0(name), bstr0(value), 0), 0) << name << "=" << value;
    }

    // The error-level lines logged since the last call, joined.
    std::string errors()
    {
        std::string res;
        for (const LogEntry &e : cap.entries()) {
            if (e.level <= QV_MSGL_ERR)
                res += e.text;
        }
        return res;
    }
};

// Reads the rest of the stream in pieces of the given size.
inline std::string read_all(stream *s, int chunk = 4096)
{
    std::string res;
    std::vector<char> buf(chunk);
    for (;;) {
        int n = stream_read(s, buf.data(), chunk);
        if (n <= 0)
            break;
        res.append(buf.data(), n);
    }
    return res;
}

// Deterministic test bytes: every position has its own value pattern.
inline std::string pattern_bytes(size_t size, unsigned seed = 1)
{
    std::string res(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t n = 0; n < size; n++) {
        x = x * 1664525u + 1013904223u;
        res[n] = (char)(x >> 24);
    }
    return res;
}

}  // namespace qov_test
