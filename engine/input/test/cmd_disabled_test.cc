// Disabled command rows: the parser refuses them as unknown commands, in
// text and node form, until they are enabled again.
#include <gtest/gtest.h>

#include "input/cmd.h"
#include "misc/node.h"
#include "test/support/log_capture.h"

namespace {

TEST(CmdDisabled, RowsAreRefusedUntilEnabledAgain)
{
    qov_test::LogCapture logs;
    static const char *const rows[] = {"quit", "run", nullptr};
    qv_cmd_set_disabled(rows);
    EXPECT_EQ(qv_input_parse_cmd_str(logs.log, bstr0("quit 3"), "test"), nullptr);
    const char *run[] = {"run", "x", nullptr};
    EXPECT_EQ(qv_input_parse_cmd_strv(logs.log, run), nullptr);
    qv_cmd *other = qv_input_parse_cmd_str(logs.log, bstr0("print-text x"), "test");
    EXPECT_NE(other, nullptr);
    qv_cmd_free(other);
    qv_cmd_set_disabled(nullptr);
    qv_cmd *quit = qv_input_parse_cmd_str(logs.log, bstr0("quit 3"), "test");
    ASSERT_NE(quit, nullptr);
    EXPECT_STREQ(quit->name, "quit");
    qv_cmd_free(quit);
}

}  // namespace
