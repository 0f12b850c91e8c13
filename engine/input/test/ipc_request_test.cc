// IPC request lines on a live handle: which lines get replies and what they
// say.
#include <gtest/gtest.h>

#include <string>

#include "input/ipc.h"
#include "ta/ta.h"

namespace {

struct IpcRequest : ::testing::Test {
    qov_handle *h = nullptr;
    void SetUp() override
    {
        h = qov_create();
        ASSERT_TRUE(h);
        ASSERT_GE(qov_initialize(h), 0);
    }
    void TearDown() override { qov_terminate_destroy(h); }

    // The reply to one line ("-" for none) and what stays in the buffer.
    std::string consume(std::string &input)
    {
        bstr buf = bstr0(input.c_str());
        char *reply = qv_ipc_consume_next_command(h, nullptr, &buf);
        input = std::string((const char *)buf.start, buf.len);
        std::string res = reply ? reply : "-";
        ta_free(reply);
        return res;
    }
};

TEST_F(IpcRequest, RepliesByLine)
{
    const std::string depth51 = std::string(51, '[') + std::string(51, ']');
    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {"", "-"},
        {"   # comment", "-"},
        {"ignore", "-"},
        {" \t{\"command\": [\"client_name\"]}", "{\"data\":\"main\",\"request_id\":0,\"error\":\"success\"}\n"},
        {"{\"command\": {\"name\": \"ignore\"}, \"request_id\": 4}", "{\"request_id\":4,\"error\":\"success\"}\n"},
        {"{\"command\": [\"ignore\"], \"async\": \"yes\", \"request_id\": 3}",
         "{\"request_id\":3,\"error\":\"invalid parameter\"}\n"},
        {"{\"command\": [\"ignore\"], \"async\": true, \"request_id\": \"x\"}",
         "{\"request_id\":\"x\",\"error\":\"invalid parameter\"}\n"},
        {"{\"request_id\": 1}", "{\"request_id\":1,\"error\":\"invalid parameter\"}\n"},
        {"{\"command\": [1]}", "{\"request_id\":0,\"error\":\"invalid parameter\"}\n"},
        {"{\"command\": []}", "{\"request_id\":0,\"error\":\"invalid parameter\"}\n"},
        {"{\"command\": 5}", "{\"request_id\":0,\"error\":\"invalid parameter\"}\n"},
        {"{\"command\": [\"observe_property\", \"1\", \"pause\"]}",
         "{\"request_id\":0,\"error\":\"invalid parameter\"}\n"},
        {"{\"command\": [\"get_property\", \"no-such-property\"], \"request_id\": 2}",
         "{\"request_id\":2,\"error\":\"property not found\"}\n"},
        {"{\"command\": [\"get_property_string\", \"no-such-property\"]}",
         "{\"data\":null,\"request_id\":0,\"error\":\"success\"}\n"},
        {"{\"command\": [\"enable_event\", \"all\"]}", "{\"request_id\":0,\"error\":\"success\"}\n"},
        {"{\"command\": " + depth51 + "}", "{\"request_id\":0,\"error\":\"invalid parameter\"}\n"},
    };
    for (const auto &c : cases) {
        std::string input = c.line + "\n";
        EXPECT_EQ(consume(input), c.reply) << c.line;
        EXPECT_EQ(input, "");
    }
}

TEST_F(IpcRequest, OneLineAtATime)
{
    std::string input = "{\"command\": [\"get_version\"], \"request_id\": 1}\n{\"command\": [\"client";
    EXPECT_NE(consume(input).find("\"request_id\":1"), std::string::npos);
    EXPECT_EQ(input, "{\"command\": [\"client");
}

}  // namespace
