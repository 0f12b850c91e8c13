// Whether this process is trusted for accessibility, and the request that
// may show the system's prompt. The user's answers are set by tests
// (sim/input_permissions.h).
#pragma once
#include <CoreFoundation/CoreFoundation.h>

extern "C" {

CF_EXPORT const CFStringRef kAXTrustedCheckOptionPrompt;
Boolean AXIsProcessTrusted(void);
// With kAXTrustedCheckOptionPrompt true in `options`, asks the user when
// the process is not trusted; the answer shows in a later check.
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options);

}  // extern "C"
