// Reading option dictionaries.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <optional>

namespace qrb::imageio {

bool booleanOption(CFDictionaryRef options, CFStringRef key, bool fallback);
// A positive whole number; nothing when absent, not a number or not positive.
std::optional<size_t> sizeOption(CFDictionaryRef options, CFStringRef key);

}  // namespace qrb::imageio
