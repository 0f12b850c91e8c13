#include "image_options.h"

#include <cmath>

namespace qrb::imageio {

bool booleanOption(CFDictionaryRef options, CFStringRef key, bool fallback) {
  const void* value = options ? CFDictionaryGetValue(options, key) : nullptr;
  if (!value) return fallback;
  if (CFGetTypeID(value) == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
  if (CFGetTypeID(value) == CFNumberGetTypeID()) {
    long long number = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongLongType, &number);
    return number != 0;
  }
  return fallback;
}

std::optional<size_t> sizeOption(CFDictionaryRef options, CFStringRef key) {
  const void* value = options ? CFDictionaryGetValue(options, key) : nullptr;
  if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
  double number = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
  if (!std::isfinite(number) || number < 1) return std::nullopt;
  return number >= 1e15 ? size_t(1e15) : size_t(number);
}

}  // namespace qrb::imageio
