// The input helper's translation tables over a bare input context: mapped
// keys with modifiers, key up, repeats, dead keys, AltGr, mouse buttons and
// double clicks, precise and plain scrolls, and the context's hand-over.
#include <AppKit/NSEvent.hpp>
#include <sim/events.h>
#include <sim/keyboard_layout.h>

#include <math.h>

#include <atomic>
#include <thread>

#include "input/cmd.h"
#include "input/input_internal.h"
#include "osdep/mac/mac_extensions.h"
#include "osdep/mac/test/mac_support.h"

namespace {

using namespace qv_mac;
using qv_mac_test::fed_keys;

struct InputTables : ::testing::Test {
    qv_input_ctx *ictx = qv_input_init(nullptr, nullptr);
    InputHelper helper{ictx};
    InputTables() { qv_input_record_events(ictx, true); }
    ~InputTables() override
    {
        qrb::sim::keyboard_layout::Reset();
        ta_free(ictx);
    }
    MacEvent key(int type, int code, uint64_t flags = 0, std::optional<std::string> chars = "",
                 std::optional<std::string> plain = "")
    {
        return MacEvent{.type = type, .modifierFlags = flags, .keyCode = code, .characters = chars,
                        .charactersIgnoringModifiers = plain};
    }
};

TEST_F(InputTables, MappedKeys)
{
    struct Case {
        MacEvent event;
        std::vector<int> fed;
    } cases[] = {
        {key(eventKeyDown, 36, modifierCommand), {QV_KEY_ENTER | QV_KEY_MODIFIER_META | QV_KEY_STATE_DOWN}},
        {key(eventKeyUp, 36), {QV_KEY_ENTER | QV_KEY_STATE_UP, QV_INPUT_RELEASE_ALL}},
        {key(eventKeyDown, 122, modifierShift | modifierControl),
         {(QV_KEY_F + 1) | QV_KEY_MODIFIER_SHIFT | QV_KEY_MODIFIER_CTRL | QV_KEY_STATE_DOWN}},
        {key(eventKeyDown, 92, optionLeft), {QV_KEY_KP9 | QV_KEY_MODIFIER_ALT | QV_KEY_STATE_DOWN}},
        {key(eventKeyDown, 90), {(QV_KEY_F + 20) | QV_KEY_STATE_DOWN}},
    };
    for (Case &c : cases) {
        EXPECT_TRUE(helper.processKey(c.event)) << c.event.keyCode;
        EXPECT_EQ(fed_keys(ictx), c.fed) << c.event.keyCode;
    }
    // Repeats are consumed without posting; other event kinds are not keys.
    MacEvent repeat = key(eventKeyDown, 36);
    repeat.isARepeat = true;
    EXPECT_TRUE(helper.processKey(repeat));
    EXPECT_FALSE(helper.processKey(key(eventLeftMouseDown, 36)));
    EXPECT_TRUE(fed_keys(ictx).empty());
    // The main menu's key equivalents win.
    helper.performKeyEquivalent = [](const MacEvent &e) { return e.keyCode == 36; };
    EXPECT_TRUE(helper.processKey(key(eventKeyDown, 36, modifierCommand)));
    EXPECT_TRUE(fed_keys(ictx).empty());
}

TEST_F(InputTables, TableOrderAndEnd)
{
    int rows = 0;
    while (InputHelper::keymap[rows].from || InputHelper::keymap[rows].to)
        rows++;
    EXPECT_EQ(rows, 53);
    EXPECT_EQ(InputHelper::keymap[0].from, 36);
    EXPECT_EQ(lookup_keymap_table(InputHelper::keymap, 120), QV_KEY_F + 2);
    EXPECT_EQ(lookup_keymap_table(InputHelper::keymap, 1), 0);
}

TEST_F(InputTables, CharactersDeadKeysAndAltGr)
{
    // Shift with a letter: the input layer makes it the capital.
    EXPECT_TRUE(helper.processKey(key(eventKeyDown, 12, modifierShift, "Q", "q")));
    EXPECT_EQ(fed_keys(ictx), std::vector<int>{'Q' | QV_KEY_STATE_DOWN});
    EXPECT_TRUE(helper.processKey(key(eventKeyDown, 18, modifierControl, "\x01", "1")));
    EXPECT_EQ(fed_keys(ictx), std::vector<int>{'1' | QV_KEY_MODIFIER_CTRL | QV_KEY_STATE_DOWN});
    // A dead key shows its text through the keyboard layout.
    qrb::sim::keyboard_layout::SetDisplayText(33, 0, "´");
    EXPECT_TRUE(helper.processKey(key(eventKeyDown, 33)));
    EXPECT_EQ(fed_keys(ictx), std::vector<int>{0xb4 | QV_KEY_STATE_DOWN});
    EXPECT_FALSE(helper.processKey(key(eventKeyDown, 34)));
    EXPECT_FALSE(helper.processKey(key(eventKeyDown, 12, 0, std::nullopt, "q")));
    EXPECT_TRUE(fed_keys(ictx).empty());
    // Right Option composes with AltGr on and is Alt with it off.
    MacEvent altgr = key(eventKeyDown, 12, modifierOption | optionRight, "@", "q");
    EXPECT_TRUE(helper.processKey(altgr));
    EXPECT_EQ(fed_keys(ictx), std::vector<int>{'@' | QV_KEY_STATE_DOWN});
    ictx->opts.use_alt_gr = false;
    EXPECT_TRUE(helper.processKey(altgr));
    EXPECT_EQ(fed_keys(ictx), std::vector<int>{'q' | QV_KEY_MODIFIER_ALT | QV_KEY_STATE_DOWN});
    // The general Option flag alone is no modifier.
    EXPECT_EQ(helper.mapModifier(modifierOption), 0);
}

// Keys as the platform's keyboard makes them through a layout with a dead
// key: the texts, the repeats of a held key and the composition with the
// next key, and what of it the player receives.
TEST_F(InputTables, InjectedKeysThroughADeadKeyLayout)
{
    namespace kl = qrb::sim::keyboard_layout;
    namespace ev = qrb::sim::events;
    const uint32_t shiftState = (modifierShift >> 16) & 0xff;
    kl::SetCharacters(0, 0, "a");
    kl::SetCharacters(0, shiftState, "A");
    kl::SetDeadKey(33, 0, "^");
    kl::SetDisplayText(33, 0, "^");
    kl::SetComposition("^", "a", "â");
    ev::Reset();
    struct Case {
        NS::EventType type;
        uint16_t code;
        NS::UInteger flags;
        bool repeat;
        const char *characters, *plain;
        std::vector<int> fed;
    } cases[] = {
        {NS::EventTypeKeyDown, 0, 0, false, "a", "a", {'a' | QV_KEY_STATE_DOWN}},
        {NS::EventTypeKeyDown, 0, 0, true, "a", "a", {}}, // the player repeats keys itself
        {NS::EventTypeKeyDown, 0, 0, true, "a", "a", {}},
        {NS::EventTypeKeyUp, 0, 0, false, "a", "a", {'a' | QV_KEY_STATE_UP, QV_INPUT_RELEASE_ALL}},
        {NS::EventTypeKeyDown, 0, modifierShift, false, "A", "A", {'A' | QV_KEY_STATE_DOWN}},
        // The dead key types nothing: the player gets the key the layout shows.
        {NS::EventTypeKeyDown, 33, 0, false, "", "", {'^' | QV_KEY_STATE_DOWN}},
        {NS::EventTypeKeyUp, 33, 0, false, "", "", {'^' | QV_KEY_STATE_UP, QV_INPUT_RELEASE_ALL}},
        // The next key composes; the player takes it ignoring modifiers.
        {NS::EventTypeKeyDown, 0, 0, false, "â", "a", {'a' | QV_KEY_STATE_DOWN}},
        {NS::EventTypeKeyDown, 0, 0, false, "a", "a", {'a' | QV_KEY_STATE_DOWN}},
        // A dead key, then a key it does not compose with: both texts.
        {NS::EventTypeKeyDown, 33, 0, false, "", "", {'^' | QV_KEY_STATE_DOWN}},
        {NS::EventTypeKeyDown, 0, modifierShift, false, "^A", "A", {'A' | QV_KEY_STATE_DOWN}},
    };
    for (const Case &c : cases) {
        NS::Event *e = ev::KeyEvent(c.type, c.code, c.flags, c.repeat);
        EXPECT_EQ(e->characters(), c.characters) << c.code;
        EXPECT_EQ(e->charactersIgnoringModifiers(), c.plain) << c.code;
        EXPECT_EQ(e->isARepeat(), c.repeat);
        EXPECT_TRUE(helper.processKey(macEventFrom(e))) << c.code;
        EXPECT_EQ(fed_keys(ictx), c.fed) << c.code << " " << c.type;
        e->release();
    }
    ev::Reset();
}

// Wheel and button events as the platform makes them.
TEST_F(InputTables, InjectedWheelAndButtonEvents)
{
    ictx->opts.preprocess_wheel = false;
    qv_input_bind_key(ictx, "WHEEL_UP", bstr0("add volume 1"), nullptr);
    NS::Event *precise = NS::Event::scrollEvent(0, 30, 0, 3.0, true, 0, CGPoint{}, nullptr);
    helper.processWheel(macEventFrom(precise));
    precise->release();
    EXPECT_EQ(fed_keys(ictx), std::vector<int>{QV_WHEEL_UP});
    qv_cmd *cmd = qv_input_read_cmd(ictx);
    ASSERT_TRUE(cmd);
    EXPECT_NEAR(cmd->scale, 0.3, 1e-9);
    qv_cmd_free(cmd);
    NS::Event *press = NS::Event::mouseEvent(NS::EventTypeOtherMouseDown, {1, 1}, nullptr, 1, 4, modifierCommand);
    helper.processMouse(macEventFrom(press));
    press->release();
    EXPECT_EQ(fed_keys(ictx), std::vector<int>{QV_MBTN_BACK | QV_KEY_MODIFIER_META | QV_KEY_STATE_DOWN});
}

// Opened files: a new playlist, or appended while Shift is held (the
// platform's modifier keys at that moment) or when asked.
TEST_F(InputTables, OpenedFilesReplaceOrAppend)
{
    struct Case {
        bool append;
        NS::UInteger held;
        std::vector<std::string> flags;
    } cases[] = {
        {false, 0, {"replace", "append-play"}},
        {false, modifierShift, {"append-play", "append-play"}},
        {true, 0, {"append-play", "append-play"}},
    };
    for (const Case &c : cases) {
        qrb::sim::events::SetModifierFlags(c.held);
        helper.open({"/m/a.mkv", "https://example.org/b"}, c.append);
        std::vector<std::string> flags, files;
        while (qv_cmd *cmd = qv_input_read_cmd(ictx)) {
            EXPECT_STREQ(cmd->name, "loadfile");
            files.push_back(cmd->args[0].v.o.str);
            char *flag = cmd->args[1].type->type->print(cmd->args[1].type, &cmd->args[1].v.o);
            flags.push_back(flag);
            ta_free(flag);
            qv_cmd_free(cmd);
        }
        EXPECT_EQ(files, (std::vector<std::string>{"/m/a.mkv", "https://example.org/b"}));
        EXPECT_EQ(flags, c.flags) << c.append << " " << c.held;
    }
    qrb::sim::events::Reset();
    InputHelper empty;
    empty.open({"/m/a.mkv"}, false); // no context: nothing, no crash
}

TEST_F(InputTables, MouseButtonsAndDoubleClicks)
{
    struct Case {
        MacEvent event;
        std::vector<int> fed;
    } cases[] = {
        {{.type = eventLeftMouseDown, .buttonNumber = 0, .clickCount = 1}, {QV_MBTN_LEFT | QV_KEY_STATE_DOWN}},
        {{.type = eventLeftMouseDown, .buttonNumber = 0, .clickCount = 2},
         {QV_MBTN_LEFT | QV_KEY_STATE_DOWN, QV_MBTN_LEFT | QV_KEY_STATE_UP, QV_INPUT_RELEASE_ALL}},
        {{.type = eventLeftMouseUp, .buttonNumber = 0, .clickCount = 2},
         {QV_MBTN_LEFT | QV_KEY_STATE_UP, QV_MBTN_LEFT | QV_KEY_STATE_UP, QV_INPUT_RELEASE_ALL}},
        {{.type = eventRightMouseDown, .buttonNumber = 1}, {QV_MBTN_RIGHT | QV_KEY_STATE_DOWN}},
        {{.type = eventOtherMouseUp, .buttonNumber = 3}, {QV_MBTN_FORWARD | QV_KEY_STATE_UP}},
        {{.type = eventOtherMouseDown, .buttonNumber = 5}, {QV_MBTN9 | QV_KEY_STATE_DOWN}},
    };
    for (Case &c : cases) {
        helper.processMouse(c.event);
        EXPECT_EQ(fed_keys(ictx), c.fed) << c.event.buttonNumber << " " << c.event.clickCount;
    }
}

TEST_F(InputTables, Scrolls)
{
    // Each wheel event becomes one command carrying its amount.
    ictx->opts.preprocess_wheel = false;
    qv_input_bind_key(ictx, "WHEEL_DOWN", bstr0("add volume -1"), nullptr);
    struct Case {
        MacEvent event;
        int key;
        double amount;
    } cases[] = {
        {{.hasPreciseScrollingDeltas = true, .deltaX = 0, .deltaY = -2.0}, QV_WHEEL_DOWN, 0.2},
        {{.hasPreciseScrollingDeltas = false}, QV_WHEEL_DOWN, 1},
        {{.hasPreciseScrollingDeltas = true, .deltaX = 3, .deltaY = 1}, QV_WHEEL_LEFT, 0.3},
        {{.modifierFlags = modifierShift, .scrollingDeltaY = 1.5}, QV_WHEEL_LEFT | QV_KEY_MODIFIER_SHIFT, 1},
        {{.scrollingDeltaX = -1, .scrollingDeltaY = 0.5}, QV_WHEEL_RIGHT, 1},
        {{.scrollingDeltaX = 1, .scrollingDeltaY = -1}, QV_WHEEL_DOWN, 1},
    };
    for (Case &c : cases) {
        helper.processWheel(c.event);
        EXPECT_EQ(fed_keys(ictx), std::vector<int>{c.key}) << c.key;
        if ((c.key & ~QV_KEY_MODIFIER_MASK) != QV_WHEEL_DOWN)
            continue;
        qv_cmd *cmd = qv_input_read_cmd(ictx);
        ASSERT_TRUE(cmd) << c.amount;
        EXPECT_NEAR(cmd->scale, c.amount, 1e-9);
        qv_cmd_free(cmd);
    }
}

TEST_F(InputTables, NoContextPostsNothing)
{
    InputHelper empty;
    EXPECT_FALSE(empty.command("set pause yes"));
    EXPECT_TRUE(empty.mouseEnabled());
    EXPECT_FALSE(empty.draggable({1, 1}));
    EXPECT_FALSE(helper.draggable({NAN, 1}));
    EXPECT_FALSE(helper.draggable({1e12, 1}));
    EXPECT_TRUE(helper.draggable({1, 1}));
    // With a context the text is sent; one that does not parse queues nothing.
    EXPECT_TRUE(helper.command("no-such-command"));
    EXPECT_TRUE(helper.command("set pause yes"));
    qv_cmd *cmd = qv_input_read_cmd(ictx);
    ASSERT_TRUE(cmd);
    EXPECT_STREQ(cmd->name, "set");
    qv_cmd_free(cmd);
    EXPECT_EQ(qv_input_read_cmd(ictx), nullptr);
}

TEST(InputHandOver, WaitReturnsOnceAContextArrives)
{
    InputHelper helper;
    qv_input_ctx *ictx = qv_input_init(nullptr, nullptr);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        helper.wait();
        returned = true;
    });
    helper.signal(nullptr);  // wakes nobody
    usleep(50000);
    EXPECT_FALSE(returned);
    helper.signal(ictx);
    waiter.join();
    EXPECT_TRUE(returned);
    helper.wait();  // a context is present: at once
    EXPECT_TRUE(helper.holds(ictx));
    helper.signal(nullptr);
    ta_free(ictx);
}

}  // namespace
