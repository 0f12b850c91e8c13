// Key states, auto-repeat, clicks, the wheel, dragging and the command queue.
#include <gtest/gtest.h>

#include "input/test/input_fixture.h"

namespace qov_test {
namespace {

using InputEvents = InputFixture;
using Strings = std::vector<std::string>;

TEST_F(InputEvents, AutoRepeatAfterDelayThenAtRate)
{
    conf("RIGHT seek 5\n");
    key("RIGHT", QV_KEY_STATE_DOWN);
    EXPECT_EQ(take(), (Strings{"seek 5"}));
    advance_ms(190);
    EXPECT_EQ(take(), Strings{});
    advance_ms(15);  // past the 200 ms delay
    EXPECT_EQ(take(), (Strings{"seek 5"}));
    advance_ms(14);  // the next one is due 25 ms after the delay ended
    EXPECT_EQ(take(), Strings{});
    advance_ms(7);
    EXPECT_EQ(take(), (Strings{"seek 5"}));
    advance_ms(100);  // four more periods are due, one per read
    int repeats = (int)take().size();
    EXPECT_GE(repeats, 1);
    EXPECT_LE(repeats, 4);
    key("RIGHT", QV_KEY_STATE_UP);
    advance_ms(100);
    EXPECT_EQ(take(), Strings{});
}

TEST_F(InputEvents, MouseButtonCommandAtRelease)
{
    conf("MBTN_RIGHT cycle pause\nMBTN_MID script-binding x/y\n");
    key("MBTN_RIGHT", QV_KEY_STATE_DOWN);
    EXPECT_EQ(take(), Strings{});
    key("MBTN_RIGHT", QV_KEY_STATE_UP);
    EXPECT_EQ(take(), (Strings{"^cycle pause"}));
    // An up/down row gets both the press and the release.
    key("MBTN_MID", QV_KEY_STATE_DOWN);
    key("MBTN_MID", QV_KEY_STATE_UP);
    EXPECT_EQ(take(), (Strings{"script-binding x/y", "^script-binding x/y"}));
}

TEST_F(InputEvents, ThreeClicksMakeOneDoubleClick)
{
    conf("MBTN_LEFT cycle pause\nMBTN_LEFT_DBL cycle fullscreen\n");
    for (int n = 0; n < 3; n++) {
        key("MBTN_LEFT", QV_KEY_STATE_DOWN);
        advance_ms(20);
        key("MBTN_LEFT", QV_KEY_STATE_UP);
        advance_ms(50);
    }
    Strings cmds = take();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "cycle fullscreen"), 1);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "^cycle pause"), 3);
    // The system's own double clicks are dropped.
    key("MBTN_LEFT_DBL");
    EXPECT_EQ(take(), Strings{});
}

TEST_F(InputEvents, WheelFlickKeepsTheRemainder)
{
    conf("WHEEL_UP cycle pause\nWHEEL_LEFT cycle mute\n");
    qv_input_put_wheel(ictx, QV_WHEEL_UP, 2.6);
    // A scalable command is queued once with the whole units.
    qv_cmd *cmd = qv_input_read_cmd(ictx);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->scale_units, 2);
    EXPECT_DOUBLE_EQ(cmd->scale, 2.6);
    qv_cmd_free(cmd);
    EXPECT_EQ(take(), Strings{});
    advance_ms(100);
    qv_input_put_wheel(ictx, QV_WHEEL_LEFT, 5);  // the vertical axis is locked
    EXPECT_EQ(take(), Strings{});
    qv_input_put_wheel(ictx, QV_WHEEL_UP, 0.4);  // 0.6 kept + 0.4
    EXPECT_EQ(take().size(), 1u);
    advance_ms(600);
    qv_input_put_wheel(ictx, QV_WHEEL_UP, 0.9);  // the remainder is gone after 0.5 s
    EXPECT_EQ(take(), Strings{});
}

TEST_F(InputEvents, FullQueueDropsKeysNotClientCommands)
{
    conf("a cycle pause\n");
    for (int n = 0; n < 7; n++)
        qv_input_queue_cmd(ictx, qv_input_parse_cmd(ictx, bstr0("cycle mute"), "test"));
    key("a");
    qv_input_queue_cmd(ictx, qv_input_parse_cmd(ictx, bstr0("quit"), "test"));
    Strings cmds = take();
    ASSERT_EQ(cmds.size(), 8u);
    EXPECT_EQ(cmds.back(), "quit");
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "cycle pause"), 0);
}

TEST_F(InputEvents, DragStartsAfterDeadzone)
{
    conf("MBTN_LEFT cycle pause\n");
    qv_input_set_mouse_pos(ictx, 100, 100, false);
    take();
    key("MBTN_LEFT", QV_KEY_STATE_DOWN);
    qv_input_set_mouse_pos(ictx, 102, 100, false);
    Strings cmds = take();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "begin-vo-dragging"), 0);
    qv_input_set_mouse_pos(ictx, 103, 100, false);
    cmds = take();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "begin-vo-dragging"), 1);
    key("MBTN_LEFT", QV_KEY_STATE_UP);  // the button's command was cancelled
    EXPECT_EQ(take(), Strings{});
}

TEST_F(InputEvents, MouseMovesCollapse)
{
    qv_input_set_mouse_pos(ictx, 1, 1, false);
    qv_input_set_mouse_pos(ictx, 2, 2, false);
    qv_input_set_mouse_pos(ictx, 3, 4, false);
    EXPECT_EQ(take().size(), 1u);
    int x = 0, y = 0;
    qv_input_get_mouse_pos(ictx, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

}  // namespace
}  // namespace qov_test
