// Keys and commands into the player's input.
#include "osdep/mac/standalone_input.h"

#include <AppKit/NSEvent.hpp>

#include "input/cmd.h"
#include "input/input.h"
#include "input/keycodes.h"
#include "misc/bstr.h"

void StandaloneInput::putKey(int code)
{
    if (input_)
        qv_input_put_key(input_, code);
}

bool StandaloneInput::command(const std::string &text)
{
    if (!input_)
        return false;
    qv_cmd *cmd = qv_input_parse_cmd(input_, bstr0(text.c_str()), "");
    return cmd && qv_input_queue_cmd(input_, cmd);
}

bool StandaloneInput::command(const std::vector<std::string> &args)
{
    if (!input_ || args.empty())
        return false;
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    qv_input_run_cmd(input_, argv.data());
    return true;
}

void StandaloneInput::open(const std::vector<std::string> &files, bool append)
{
    for (size_t i = 0; i < files.size(); i++)
        command({"loadfile", files[i], append || i > 0 ? "append-play" : "replace"});
}

bool StandaloneInput::processKey(NS::Event *event)
{
    if (!input_ || (event->type() != NS::EventTypeKeyDown && event->type() != NS::EventTypeKeyUp))
        return false;
    const NS::UInteger flags = event->modifierFlags();
    int mods = 0;
    if (flags & NS::EventModifierFlagShift)
        mods |= QV_KEY_MODIFIER_SHIFT;
    if (flags & NS::EventModifierFlagControl)
        mods |= QV_KEY_MODIFIER_CTRL;
    if (flags & NS::EventModifierFlagOption)
        mods |= QV_KEY_MODIFIER_ALT;
    if (flags & NS::EventModifierFlagCommand)
        mods |= QV_KEY_MODIFIER_META;
    const std::string &chars = event->characters();
    if (chars.empty())
        return false;
    if (event->type() == NS::EventTypeKeyUp)
        return true;
    qv_input_put_key_utf8(input_, mods, bstr0(chars.c_str()));
    return true;
}

void StandaloneInput::wakeup()
{
    if (input_)
        qv_input_wakeup(input_);
}
