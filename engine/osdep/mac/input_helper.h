// The front end's road into the player's input: platform key, mouse and
// wheel events become player keys, command texts are queued, dropped files
// are opened. The player's input context arrives and goes through
// signal(input:); every use holds the helper's lock, so a context is never
// used while it is being withdrawn.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "video/out/vo.h"

struct qv_input_ctx;
namespace NS {
class Event;
}

namespace qv_mac {

class OptionHelper;

// Platform event types the helper tells apart.
enum MacEventType : int {
    eventLeftMouseDown = 1,
    eventLeftMouseUp = 2,
    eventRightMouseDown = 3,
    eventRightMouseUp = 4,
    eventKeyDown = 10,
    eventKeyUp = 11,
    eventApplicationDefined = 15,
    eventOtherMouseDown = 25,
    eventOtherMouseUp = 26,
};

// A platform key, mouse-button or scroll event, as the window delivers it.
struct MacEvent {
    int type = eventApplicationDefined;
    uint64_t modifierFlags = 0;
    // Keys.
    int keyCode = 0;
    std::optional<std::string> characters = std::nullopt;
    std::optional<std::string> charactersIgnoringModifiers = std::nullopt;
    bool isARepeat = false;
    // Mouse buttons.
    int buttonNumber = 0;
    int clickCount = 1;
    // Scrolling.
    bool hasPreciseScrollingDeltas = false;
    double scrollingDeltaX = 0, scrollingDeltaY = 0;
    double deltaX = 0, deltaY = 0;
};

// The platform event as the helper reads it.
MacEvent macEventFrom(const NS::Event *event);

struct MacPoint {
    double x = 0, y = 0;
};

class InputHelper {
public:
    explicit InputHelper(struct qv_input_ctx *input = nullptr, OptionHelper *option = nullptr);

    OptionHelper *option;
    // The main menu's key equivalents: true when the menu took the event.
    std::function<bool(const MacEvent &)> performKeyEquivalent;
    // The modifier keys held right now (the platform's class modifier flags).
    std::function<uint64_t()> currentModifierFlags;

    void put(int32_t key, uint64_t modifiers = 0, int type = eventApplicationDefined);
    bool processKey(const MacEvent &event);
    void processMouse(const MacEvent &event);
    void processWheel(const MacEvent &event);
    bool draggable(MacPoint at);
    bool mouseEnabled();
    void setMouse(MacPoint position);
    bool command(const std::string &text);
    // A command of separate arguments, never spliced into command text;
    // false without a context or arguments.
    bool command(const std::vector<std::string> &args);
    // Reads the context without the lock: callers hold it.
    int mapModifier(uint64_t flags);
    std::string mapDeadKey(const MacEvent &event);
    void open(const std::vector<std::string> &files, bool append = false);
    void wakeup();
    void signal(struct qv_input_ctx *input);
    void wait();
    // Whether the helper holds exactly this context.
    bool holds(struct qv_input_ctx *input);
    // The context held right now, or null.
    struct qv_input_ctx *context();

    static const qv_keymap keymap[];

private:
    std::mutex lock;
    std::condition_variable condition;
    struct qv_input_ctx *input;

    void postKeyLocked(int code, uint64_t flags, int type);
    int mapDragAndDrop(bool append);
};

}  // namespace qv_mac
