// An input context on a captured log with a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_internal.h"
#include "test/support/log_capture.h"

namespace qov_test {

struct InputFixture : ::testing::Test {
    static int64_t clock_ns;
    static int64_t now() { return clock_ns; }

    LogCapture logs;
    qv_input_ctx *ictx = nullptr;

    void SetUp() override
    {
        clock_ns = 1000000000000LL;
        ictx = qv_input_init(nullptr, logs.log);
        ictx->now_ns = now;
    }
    void TearDown() override { ta_free(ictx); }

    void advance_ms(int64_t ms) { clock_ns += ms * 1000000; }
    void conf(const char *text) { qv_input_parse_config_text(ictx, bstr0(text), "test.conf", false); }
    void key(const char *name, int state = 0) { qv_input_put_key(ictx, qv_input_get_key_from_name(name) | state); }

    // The queued commands as their source texts; "^" marks a release.
    std::vector<std::string> take()
    {
        std::vector<std::string> res;
        while (qv_cmd *cmd = qv_input_read_cmd(ictx)) {
            std::string s = cmd->source_text ? cmd->source_text : cmd->name;
            if (cmd->key_state & QV_CMD_KEY_IS_UP)
                s = "^" + s;
            res.push_back(s);
            qv_cmd_free(cmd);
        }
        return res;
    }
};

}  // namespace qov_test
