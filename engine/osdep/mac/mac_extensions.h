// Small additions to platform and engine types: screen names, the
// device-dependent Option-key flags, the web address test, key-table rows,
// bool and int conversions, and names for log messages.
#pragma once

#include <stdint.h>

#include <string>

#include "video/out/vo.h"

namespace NS {
class Screen;
}

namespace qv_mac {

// Platform event modifier flags.
enum : uint64_t {
    optionLeft = 0x20,
    optionRight = 0x40,
    modifierShift = 0x20000,
    modifierControl = 0x40000,
    modifierOption = 0x80000,
    modifierCommand = 0x100000,
};

// Screens.
uint32_t displayID(const NS::Screen *screen);
std::string serialNumber(const NS::Screen *screen);
// The localized name without a trailing " (n)".
std::string name(const NS::Screen *screen);
// name followed by the serial number in parentheses.
std::string uniqueName(const NS::Screen *screen);
// The same for a bare localized name and serial number.
std::string screenName(const std::string &localizedName);
std::string uniqueScreenName(const std::string &localizedName, uint32_t serial);

// An http, https or ftp address with something after "://".
bool isUrl(const std::string &text);

inline qv_keymap keymap(int64_t from, int32_t to) { return qv_keymap{(int)from, to}; }
inline bool toBool(int32_t v) { return v != 0; }
inline int32_t toInt(bool v) { return v ? 1 : 0; }

// A Metal pixel format's name ("raw pixel format n" for others).
std::string pixelFormatName(uint64_t format);
// A colour space's long name from its description and name (see .cc).
std::string colorSpaceLongName(const std::string &description, const std::string &name);

}  // namespace qv_mac
