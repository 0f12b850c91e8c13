// Terminal input: a helper program reads keys from a pseudo-terminal that is
// its controlling terminal; the test types bytes on the master side.
#include "osdep/terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "input/keycodes.h"
#include "osdep/test/terminal_pty.h"

namespace {

std::string key(int code)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "key %x", (unsigned)code);
    return buf;
}

struct KeyReader {
    qov_test::PtyChild child;

    explicit KeyReader(std::vector<std::string> args = {}, int xpixel = 800, int ypixel = 480)
    {
        std::vector<std::string> argv = {std::string(QRB_OUT_DIR) + "/tests/engine_term_keys"};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(qov_test::spawn_on_pty(child, argv, 80, 24, xpixel, ypixel, true));
    }

    // Reads n events (fewer when the helper stops sending).
    std::vector<std::string> events(size_t n)
    {
        std::vector<std::string> res;
        while (res.size() < n) {
            std::string ev = child.read_event();
            if (ev.empty())
                break;
            res.push_back(ev);
        }
        return res;
    }
};

const int CTRL = QV_KEY_MODIFIER_CTRL, SHIFT = QV_KEY_MODIFIER_SHIFT, ALT = QV_KEY_MODIFIER_ALT;

TEST(TerminalInput, KeySequences)
{
    KeyReader r;
    ASSERT_EQ(r.events(1), std::vector<std::string>{"ready"});
    struct Case {
        const char *bytes;
        std::vector<std::string> expected;
    } cases[] = {
        {"\033[A", {key(QV_KEY_UP)}},
        {"\033[1;5A", {key(CTRL | QV_KEY_UP)}},
        {"\033[1;8D", {key(CTRL | ALT | SHIFT | QV_KEY_LEFT)}},
        {"\033[1;2H", {key(SHIFT | QV_KEY_HOME)}},
        {"\033[15~", {key(QV_KEY_F + 5)}},
        {"\033[17~", {key(QV_KEY_F + 6)}},
        {"\033[24~", {key(QV_KEY_F + 12)}},
        {"\033[1~\033[4~\033[7~\033[8~", {key(QV_KEY_HOME), key(QV_KEY_END), key(QV_KEY_HOME), key(QV_KEY_END)}},
        {"\033[2~\033[3~\033[5~\033[6~", {key(QV_KEY_INS), key(QV_KEY_DEL), key(QV_KEY_PGUP), key(QV_KEY_PGDWN)}},
        {"\033OB\033[C\033[E\033[F", {key(QV_KEY_DOWN), key(QV_KEY_RIGHT), key(QV_KEY_KPBEGIN), key(QV_KEY_END)}},
        {"\033[[E\033OP\033OS", {key(QV_KEY_F + 5), key(QV_KEY_F + 1), key(QV_KEY_F + 4)}},
        {"\033OE\033OM\033Oj\033Ok\033Om\033On\033Oo",
         {key(QV_KEY_KP5), key(QV_KEY_KPENTER), key(QV_KEY_KPMULTIPLY), key(QV_KEY_KPADD),
          key(QV_KEY_KPSUBTRACT), key(QV_KEY_KPDEC), key(QV_KEY_KPDIVIDE)}},
        {"\033Op\033Oy", {key(QV_KEY_KP0), key(QV_KEY_KP9)}},
        {"\033Oa\033Od", {key(CTRL | QV_KEY_UP), key(CTRL | QV_KEY_LEFT)}},
        {"\033[b\033[c", {key(SHIFT | QV_KEY_DOWN), key(SHIFT | QV_KEY_RIGHT)}},
        {"\033[2^\033[8^", {key(CTRL | QV_KEY_INS), key(CTRL | QV_KEY_END)}},
        {"\033[29~\033[Z", {key(QV_KEY_MENU), key(SHIFT | QV_KEY_TAB)}},
        {"\001\r\n\177\b\t", {key(CTRL | 'a'), key(CTRL | 'm'), key(QV_KEY_ENTER), key(QV_KEY_BS),
                              key(QV_KEY_BS), key(QV_KEY_TAB)}},
        {"\034\037", {key(CTRL | '4'), key(CTRL | '7')}},
        {"ab ~", {key('a'), key('b'), key(' '), key('~')}},
        {"\033x", {key(ALT | 'x')}},
        {"\033[200~a", {key('a')}},
        {"\033[?1;2cq", {key('q')}},
        {"\xc3\xa9\xf0\x9f\x98\x80", {key(0xe9), key(0x1f600)}},
    };
    for (const Case &c : cases) {
        r.child.write_input(c.bytes);
        EXPECT_EQ(r.events(c.expected.size()), c.expected) << c.bytes + 1;
    }
}

TEST(TerminalInput, LoneEscapeAfterTimeoutAndSplitUtf8)
{
    KeyReader r;
    ASSERT_EQ(r.events(1), std::vector<std::string>{"ready"});
    // ESC alone could begin a sequence; it is taken as the key once no
    // more bytes follow.
    r.child.write_input("\033");
    EXPECT_EQ(r.events(1), std::vector<std::string>{key(QV_KEY_ESC)});
    // A character split over two reads comes once, complete.
    r.child.write_input("\xe4\xb8");
    usleep(200 * 1000);
    r.child.write_input("\x80z");
    EXPECT_EQ(r.events(2), (std::vector<std::string>{key(0x4e00), key('z')}));
}

TEST(TerminalInput, MouseReports)
{
    KeyReader r;
    ASSERT_EQ(r.events(1), std::vector<std::string>{"ready"});
    // 80x24 cells of 10x20 pixels: x = 33 is the middle of the first column.
    struct Case {
        const char *bytes;
        std::vector<std::string> expected;
    } cases[] = {
        {"\033[M !!", {"mouse 5 10", key(QV_MBTN_LEFT | QV_KEY_STATE_DOWN)}},
        {"\033[M#!!", {"mouse 5 10", key(QV_INPUT_RELEASE_ALL)}},
        {"\033[M\"%&", {"mouse 45 110", key(QV_MBTN_RIGHT | QV_KEY_STATE_DOWN)}},
        {"\033[M`!!\033[Ma!!", {"mouse 5 10", key(QV_WHEEL_UP), "mouse 5 10", key(QV_WHEEL_DOWN)}},
        // Movement with a button held only moves the pointer.
        {"\033[M@%&\033[MC!!z", {"mouse 45 110", "mouse 5 10", key('z')}},
    };
    for (const Case &c : cases) {
        r.child.write_input(c.bytes);
        EXPECT_EQ(r.events(c.expected.size()), c.expected) << c.bytes + 1;
    }
}

TEST(TerminalInput, SizesAndCleanShutdown)
{
    KeyReader r({"size"});
    EXPECT_EQ(r.events(3), (std::vector<std::string>{"size 80 24", "size2 24 80 800 480", "ready"}));
    r.child.write_input("\004");
    EXPECT_EQ(r.events(2), (std::vector<std::string>{key(CTRL | 'd'), "uninit canonical=1"}));
    EXPECT_EQ(r.child.wait(), 0);
    // Keypad application mode was switched on for reading and off again.
    std::string out = r.child.read_all_output();
    EXPECT_EQ(out, "\033=\033>");

    KeyReader no_pixels({"size"}, 0, 0);
    EXPECT_EQ(no_pixels.events(2), (std::vector<std::string>{"size 80 24", "size2 -1 -1 -1 -1"}));
}

TEST(TerminalInput, BackgroundRestoresTheTerminalModeAndForegroundReturnsToKeys)
{
    KeyReader r;
    ASSERT_EQ(r.events(1), std::vector<std::string>{"ready"});
    r.child.write_input("\002");
    EXPECT_EQ(r.events(3), (std::vector<std::string>{key(CTRL | 'b'), "background canonical=1",
                                                     "foreground canonical=0"}));
    r.child.write_input("k");
    EXPECT_EQ(r.events(1), std::vector<std::string>{key('k')});
}

TEST(TerminalInput, InterruptQueuesQuitOnceThenTakesTheDefaultAction)
{
    KeyReader r;
    ASSERT_EQ(r.events(1), std::vector<std::string>{"ready"});
    kill(r.child.pid, SIGINT);
    EXPECT_EQ(r.events(1), std::vector<std::string>{"cmd quit 4"});
    kill(r.child.pid, SIGINT);
    EXPECT_EQ(r.child.wait(), 128 + SIGINT);
    EXPECT_EQ(r.events(1), std::vector<std::string>{});
}

}  // namespace
