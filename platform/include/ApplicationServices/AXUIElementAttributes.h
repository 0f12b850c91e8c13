// Accessibility elements of other applications: the application element of
// a process, its windows, and their attributes (number, title, minimised).
// What each application shows is set by tests (sim/window_control.h).
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <sys/types.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __AXUIElement* AXUIElementRef;

typedef int32_t AXError;
enum {
  kAXErrorSuccess = 0,
  kAXErrorFailure = -25200,
  kAXErrorIllegalArgument = -25201,
  kAXErrorInvalidUIElement = -25202,
  kAXErrorCannotComplete = -25204,
  kAXErrorAttributeUnsupported = -25205,
  kAXErrorAPIDisabled = -25211,
  kAXErrorNoValue = -25212,
};

#define kAXWindowsAttribute CFSTR("AXWindows")
#define kAXTitleAttribute CFSTR("AXTitle")
#define kAXMinimizedAttribute CFSTR("AXMinimized")
// Not public on the real system, but what the window element answers.
#define kAXWindowNumberAttribute CFSTR("AXWindowNumber")

// The application element of a process (one reference, CFRelease).
__attribute__((visibility("default"))) AXUIElementRef AXUIElementCreateApplication(pid_t pid);
// A new reference to the attribute's value in *value on success.
__attribute__((visibility("default"))) AXError AXUIElementCopyAttributeValue(AXUIElementRef element,
                                                                            CFStringRef attribute,
                                                                            CFTypeRef* value);
__attribute__((visibility("default"))) AXError AXUIElementSetAttributeValue(AXUIElementRef element,
                                                                           CFStringRef attribute, CFTypeRef value);

#ifdef __cplusplus
}
#endif
