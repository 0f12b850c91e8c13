// The front end's way into the player's input in stand-alone mode: keys,
// commands and the key events of the event loop. Keys are the characters a
// key event makes, with the Shift, Control, Option and Command modifiers.
#pragma once

#include <string>
#include <vector>

struct qv_input_ctx;
namespace NS {
class Event;
}

class StandaloneInput {
public:
    explicit StandaloneInput(qv_input_ctx *input) : input_(input) {}
    virtual ~StandaloneInput() = default;
    virtual void putKey(int code);
    // False without an input context.
    virtual bool command(const std::string &text);
    // A command of separate arguments (never spliced into command text).
    virtual bool command(const std::vector<std::string> &args);
    // Opens files: a new playlist, or appended to it.
    virtual void open(const std::vector<std::string> &files, bool append);
    // True when the event was a key the player took.
    bool processKey(NS::Event *event);
    void wakeup();

private:
    qv_input_ctx *input_;
};
