// The terminal decoder fed from memory: bytes split across reads decode as one
// sequence, a lone ESC waits for the pause, and a buffer that stays full ends
// the input as the reader thread would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input.h"
#include "input/keycodes.h"
#include "osdep/terminal_decode.h"
#include "ta/ta.h"

namespace {

std::vector<int> keys_of(const std::string &bytes, bool pause_at_end)
{
    void *ctx = ta_new_context(nullptr);
    qv_input_ctx *input = qv_input_init(ctx, nullptr);
    qv_input_record_events(input, true);
    terminal_decode_input(input, (const unsigned char *)bytes.data(), bytes.size(), pause_at_end);
    int num = 0;
    qv_input_event *events = qv_input_take_events(input, ctx, &num);
    std::vector<int> codes;
    for (int n = 0; n < num; n++)
        if (events[n].kind == QV_INPUT_EVENT_KEY)
            codes.push_back(events[n].code);
    ta_free(ctx);
    return codes;
}

TEST(TerminalDecode, KeysFromMemory)
{
    EXPECT_EQ(keys_of("\033[Aa", false), (std::vector<int>{QV_KEY_UP, 'a'}));
    EXPECT_EQ(keys_of("\033", false), std::vector<int>{});
    EXPECT_EQ(keys_of("\033", true), std::vector<int>{QV_KEY_ESC});
    EXPECT_EQ(keys_of("\033x", false), std::vector<int>{'x' | QV_KEY_MODIFIER_ALT});
}

TEST(TerminalDecode, UnfinishedSequenceLongerThanTheBufferEndsInput)
{
    // A control sequence that never reaches its final byte fills the buffer;
    // nothing after it is decoded.
    std::string bytes = "\033[" + std::string(4096, '1') + "A" + "b";
    EXPECT_EQ(keys_of(bytes, true), std::vector<int>{});
}

} // namespace
