// Key, mouse and wheel translation and the input context's hand-over.
#include "osdep/mac/input_helper.h"

#include <AppKit/NSEvent.hpp>
#include <Carbon/Carbon.h>
#include <math.h>
#include <string.h>

#include "input/input.h"
#include "input/keycodes.h"
#include "misc/bstr.h"
#include "osdep/mac/mac_extensions.h"
#include "osdep/mac/option_helper.h"
#include "options/options.h"
#include "ta/ta.h"

namespace qv_mac {

const qv_keymap InputHelper::keymap[] = {
    // Special keys.
    {36, QV_KEY_ENTER}, {53, QV_KEY_ESC}, {51, QV_KEY_BS}, {48, QV_KEY_TAB},
    {72, QV_KEY_BASE + 0x2a}, {73, QV_KEY_BASE + 0x2b}, {74, QV_KEY_BASE + 0x2c},  // volume up, down, mute
    // Cursor keys.
    {126, QV_KEY_UP}, {125, QV_KEY_DOWN}, {123, QV_KEY_LEFT}, {124, QV_KEY_RIGHT},
    // Navigation keys.
    {114, QV_KEY_INS}, {117, QV_KEY_DEL}, {115, QV_KEY_HOME}, {119, QV_KEY_END}, {116, QV_KEY_PGUP},
    {121, QV_KEY_PGDWN},
    // F1 to F20.
    {122, QV_KEY_F + 1}, {120, QV_KEY_F + 2}, {99, QV_KEY_F + 3}, {118, QV_KEY_F + 4}, {96, QV_KEY_F + 5},
    {97, QV_KEY_F + 6}, {98, QV_KEY_F + 7}, {100, QV_KEY_F + 8}, {101, QV_KEY_F + 9}, {109, QV_KEY_F + 10},
    {103, QV_KEY_F + 11}, {111, QV_KEY_F + 12}, {105, QV_KEY_F + 13}, {107, QV_KEY_F + 14}, {113, QV_KEY_F + 15},
    {106, QV_KEY_F + 16}, {64, QV_KEY_F + 17}, {79, QV_KEY_F + 18}, {80, QV_KEY_F + 19}, {90, QV_KEY_F + 20},
    // The keypad.
    {69, QV_KEY_KPADD}, {78, QV_KEY_KPSUBTRACT}, {67, QV_KEY_KPMULTIPLY}, {75, QV_KEY_KPDIVIDE},
    {76, QV_KEY_KPENTER}, {65, QV_KEY_KPDEC}, {82, QV_KEY_KP0}, {83, QV_KEY_KP1}, {84, QV_KEY_KP2},
    {85, QV_KEY_KP3}, {86, QV_KEY_KP4}, {87, QV_KEY_KP5}, {88, QV_KEY_KP6}, {89, QV_KEY_KP7}, {91, QV_KEY_KP8},
    {92, QV_KEY_KP9},
    {0, 0},
};

namespace {

int stateBit(int type)
{
    switch (type) {
    case eventLeftMouseDown:
    case eventRightMouseDown:
    case eventOtherMouseDown:
    case eventKeyDown: return QV_KEY_STATE_DOWN;
    case eventLeftMouseUp:
    case eventRightMouseUp:
    case eventOtherMouseUp:
    case eventKeyUp: return QV_KEY_STATE_UP;
    default: return 0;
    }
}

bool isUp(int type) { return stateBit(type) == QV_KEY_STATE_UP; }

int mapButton(int button)
{
    switch (button) {
    case 0: return QV_MBTN_LEFT;
    case 1: return QV_MBTN_RIGHT;
    case 2: return QV_MBTN_MID;
    case 3: return QV_MBTN_FORWARD;
    case 4: return QV_MBTN_BACK;
    default: return QV_MBTN_LEFT + 4 + button;
    }
}

// A coordinate as a 32-bit integer, truncated toward zero; none when it is
// not finite or out of range.
std::optional<int> toInt32(double v)
{
    if (!isfinite(v) || v <= -2147483649.0 || v >= 2147483648.0)
        return std::nullopt;
    return (int)v;
}

std::string fromUtf16(const UniChar *units, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++) {
        uint32_t cp = units[i];
        if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < n)
            cp = 0x10000 + ((cp - 0xd800) << 10) + (units[++i] - 0xdc00);
        char buf[4];
        int len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        static const unsigned char lead[] = {0, 0, 0xc0, 0xe0, 0xf0};
        for (int k = len - 1; k > 0; k--, cp >>= 6)
            buf[k] = (char)(0x80 | (cp & 0x3f));
        buf[0] = (char)(len == 1 ? cp : (lead[len] | cp));
        out.append(buf, len);
    }
    return out;
}

}  // namespace

MacEvent macEventFrom(const NS::Event *e)
{
    const bool key = e->type() == NS::EventTypeKeyDown || e->type() == NS::EventTypeKeyUp;
    return MacEvent{
        .type = (int)e->type(),
        .modifierFlags = e->modifierFlags(),
        .keyCode = e->keyCode(),
        .characters = key ? std::optional<std::string>(e->characters()) : std::nullopt,
        .charactersIgnoringModifiers = key ? std::optional<std::string>(e->charactersIgnoringModifiers()) : std::nullopt,
        .isARepeat = e->isARepeat(),
        .buttonNumber = (int)e->buttonNumber(),
        .clickCount = (int)e->clickCount(),
        .hasPreciseScrollingDeltas = e->hasPreciseScrollingDeltas(),
        .scrollingDeltaX = e->scrollingDeltaX(),
        .scrollingDeltaY = e->scrollingDeltaY(),
        .deltaX = e->deltaX(),
        .deltaY = e->deltaY(),
    };
}

InputHelper::InputHelper(struct qv_input_ctx *input, OptionHelper *option)
    : option(option), currentModifierFlags([] { return uint64_t(NS::Event::currentModifierFlags()); }), input(input)
{
}

void InputHelper::postKeyLocked(int code, uint64_t flags, int type)
{
    if (!input)
        return;
    qv_input_put_key(input, code | mapModifier(flags) | stateBit(type));
    if (isUp(type))
        qv_input_put_key(input, QV_INPUT_RELEASE_ALL);
}

void InputHelper::put(int32_t key, uint64_t modifiers, int type)
{
    if (key < 1)
        return;
    std::lock_guard guard(lock);
    postKeyLocked(key, modifiers, type);
}

bool InputHelper::processKey(const MacEvent &event)
{
    if (event.type != eventKeyDown && event.type != eventKeyUp)
        return false;
    if (performKeyEquivalent && performKeyEquivalent(event))
        return true;
    if (event.isARepeat)
        return true;
    std::lock_guard guard(lock);
    int mapped = lookup_keymap_table(keymap, event.keyCode);
    if (mapped >= 1) {
        postKeyLocked(mapped, event.modifierFlags, event.type);
        return true;
    }
    if (!event.characters || !event.charactersIgnoringModifiers)
        return false;
    bool altGr = input && qv_input_use_alt_gr(input) && (event.modifierFlags & optionRight);
    std::string text = altGr ? *event.characters : *event.charactersIgnoringModifiers;
    if (text.empty())
        text = mapDeadKey(event);
    if (text.empty())
        return false;
    bstr rest;
    int cp = bstr_decode_utf8(bstr{(unsigned char *)text.data(), text.size()}, &rest);
    if (cp >= 1)
        postKeyLocked(cp, event.modifierFlags, event.type);
    return true;
}

int InputHelper::mapModifier(uint64_t flags)
{
    int mods = 0;
    if (flags & modifierShift)
        mods |= QV_KEY_MODIFIER_SHIFT;
    if (flags & modifierControl)
        mods |= QV_KEY_MODIFIER_CTRL;
    if (flags & modifierCommand)
        mods |= QV_KEY_MODIFIER_META;
    if (flags & optionLeft)
        mods |= QV_KEY_MODIFIER_ALT;
    else if ((flags & optionRight) && !(input && qv_input_use_alt_gr(input)))
        mods |= QV_KEY_MODIFIER_ALT;
    return mods;
}

void InputHelper::processMouse(const MacEvent &event)
{
    if (!mouseEnabled())
        return;
    std::lock_guard guard(lock);
    int key = mapButton(event.buttonNumber);
    if (key < 1 || !input)
        return;
    qv_input_put_key(input, key | mapModifier(event.modifierFlags) | stateBit(event.type));
    if (event.clickCount > 1)
        postKeyLocked(key, event.modifierFlags, eventKeyUp);
}

void InputHelper::processWheel(const MacEvent &event)
{
    if (!mouseEnabled())
        return;
    std::lock_guard guard(lock);
    if (!input)
        return;
    bool precise = event.hasPreciseScrollingDeltas;
    double dx, dy;
    if (precise) {
        dx = event.deltaX * 0.1;
        dy = event.deltaY * 0.1;
    } else if (event.modifierFlags & modifierShift) {
        dx = event.scrollingDeltaY;
        dy = event.scrollingDeltaX;
    } else {
        dx = event.scrollingDeltaX;
        dy = event.scrollingDeltaY;
    }
    int vertical = dy > 0 ? QV_WHEEL_UP : QV_WHEEL_DOWN;
    int horizontal = dx > 0 ? QV_WHEEL_LEFT : QV_WHEEL_RIGHT;
    bool useHorizontal = fabs(dy) < fabs(dx);
    double delta = useHorizontal ? dx : dy;
    int key = useHorizontal ? horizontal : vertical;
    qv_input_put_wheel(input, key | mapModifier(event.modifierFlags), precise ? fabs(delta) : 1.0);
}

bool InputHelper::draggable(MacPoint at)
{
    std::lock_guard guard(lock);
    std::optional<int> x = toInt32(at.x), y = toInt32(at.y);
    if (!input || !x || !y)
        return false;
    return !qv_input_test_dragging(input, *x, *y);
}

bool InputHelper::mouseEnabled()
{
    std::lock_guard guard(lock);
    return !input || qv_input_mouse_enabled(input);
}

void InputHelper::setMouse(MacPoint position)
{
    if (!mouseEnabled())
        return;
    std::lock_guard guard(lock);
    std::optional<int> x = toInt32(position.x), y = toInt32(position.y);
    if (input && x && y)
        qv_input_set_mouse_pos(input, *x, *y, false);
}

bool InputHelper::command(const std::string &text)
{
    std::lock_guard guard(lock);
    if (!input)
        return false;
    char *copy = ta_xstrdup(nullptr, text.c_str());
    struct qv_cmd *cmd = qv_input_parse_cmd(input, bstr0(copy), "");
    if (cmd)
        qv_input_queue_cmd(input, cmd);
    ta_free(copy);
    return true;
}

bool InputHelper::command(const std::vector<std::string> &args)
{
    std::lock_guard guard(lock);
    if (!input || args.empty())
        return false;
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    qv_input_run_cmd(input, argv.data());
    return true;
}

std::string InputHelper::mapDeadKey(const MacEvent &event)
{
    TISInputSourceRef source = TISCopyCurrentKeyboardInputSource();
    if (!source)
        return "";
    CFDataRef data = (CFDataRef)TISGetInputSourceProperty(source, kTISPropertyUnicodeKeyLayoutData);
    std::string out;
    if (data) {
        const UCKeyboardLayout *layout = (const UCKeyboardLayout *)CFDataGetBytePtr(data);
        UInt32 deadKeyState = 0;
        UniChar units[2];
        UniCharCount n = 0;
        OSStatus st = UCKeyTranslate(layout, (UInt16)event.keyCode, kUCKeyActionDisplay,
                                     (UInt32)((event.modifierFlags >> 16) & 0xff), LMGetKbdType(), 0, &deadKeyState,
                                     2, &n, units);
        if (st == 0 && n >= 1)
            out = fromUtf16(units, n);
    }
    CFRelease(source);
    return out;
}

int InputHelper::mapDragAndDrop(bool append)
{
    int dnd = option ? option->vo()->drag_and_drop : -1;
    if (append)
        return QV_DND_APPEND;
    if (dnd == QV_DND_REPLACE || dnd == QV_DND_APPEND || dnd == QV_DND_INSERT_NEXT)
        return dnd;
    return (currentModifierFlags() & modifierShift) ? QV_DND_APPEND : QV_DND_REPLACE;
}

void InputHelper::open(const std::vector<std::string> &files, bool append)
{
    std::lock_guard guard(lock);
    if (!input)
        return;
    if (option && option->vo()->drag_and_drop == -2)
        return;
    int action = mapDragAndDrop(append);
    std::vector<char *> copies;
    // File reference URLs ("file:///.file/id=") do not exist on this
    // system, so every text passes unchanged.
    for (const std::string &f : files)
        copies.push_back(ta_xstrdup(nullptr, f.c_str()));
    qv_event_drop_files(input, (int)copies.size(), copies.data(), (enum qv_dnd_action)action);
    for (char *c : copies)
        ta_free(c);
}

void InputHelper::wakeup()
{
    std::lock_guard guard(lock);
    if (input)
        qv_input_wakeup(input);
}

void InputHelper::signal(struct qv_input_ctx *ctx)
{
    std::lock_guard guard(lock);
    input = ctx;
    if (ctx)
        condition.notify_all();
}

void InputHelper::wait()
{
    std::unique_lock guard(lock);
    condition.wait(guard, [this] { return input != nullptr; });
}

bool InputHelper::holds(struct qv_input_ctx *ctx)
{
    std::lock_guard guard(lock);
    return input == ctx;
}

struct qv_input_ctx *InputHelper::context()
{
    std::lock_guard guard(lock);
    return input;
}

}  // namespace qv_mac
