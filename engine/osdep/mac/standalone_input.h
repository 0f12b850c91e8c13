// The front end's way into the player's input in stand-alone mode: keys,
// commands and the key events of the event loop. Keys are the characters a
// key event makes, with the Shift, Control, Option and Command modifiers.
#pragma once

#include <string>

struct qv_input_ctx;
namespace NS {
class Event;
}

class StandaloneInput {
public:
    explicit StandaloneInput(qv_input_ctx *input) : input_(input) {}
    void putKey(int code);
    // False without an input context.
    bool command(const std::string &text);
    // True when the event was a key the player took.
    bool processKey(NS::Event *event);
    void wakeup();

private:
    qv_input_ctx *input_;
};
