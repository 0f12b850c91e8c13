// Screen-capture permission: whether this process may record the screen, and
// asking the user for it. The simulated user's answer is set by tests
// (sim/permissions.h).
//
// The window list: what the window server shows, front to back, as
// dictionaries (CGWindowListCopyWindowInfo). In this system the list holds
// the windows of other applications that tests make (sim/applications.h).
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGBase.h>
#include <CoreGraphics/CGGeometry.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) bool CGPreflightScreenCaptureAccess(void);
// Asks once; later calls answer what the user said.
__attribute__((visibility("default"))) bool CGRequestScreenCaptureAccess(void);

typedef uint32_t CGWindowID;
typedef uint32_t CGWindowListOption;
enum {
  kCGWindowListOptionAll = 0,
  kCGWindowListOptionOnScreenOnly = 1 << 0,
  kCGWindowListOptionOnScreenAboveWindow = 1 << 1,
  kCGWindowListOptionOnScreenBelowWindow = 1 << 2,
  kCGWindowListOptionIncludingWindow = 1 << 3,
  kCGWindowListExcludeDesktopElements = 1 << 4,
};
#define kCGNullWindowID ((CGWindowID)0)

extern const CFStringRef kCGWindowNumber;
extern const CFStringRef kCGWindowOwnerPID;
extern const CFStringRef kCGWindowOwnerName;
extern const CFStringRef kCGWindowName;
extern const CFStringRef kCGWindowLayer;
extern const CFStringRef kCGWindowBounds;
extern const CFStringRef kCGWindowAlpha;
extern const CFStringRef kCGWindowIsOnscreen;

// A new array of window dictionaries, front to back.
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow);
// Reads a dictionary with X, Y, Width and Height numbers; false otherwise.
bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef dict, CGRect* rect);

#ifdef __cplusplus
}
#endif

// Window levels by key (window_levels.cc).
#ifdef __cplusplus
extern "C" {
#endif
typedef int32_t CGWindowLevel;
typedef int32_t CGWindowLevelKey;
enum { kCGBaseWindowLevelKey = 0, kCGMinimumWindowLevelKey = 1, kCGDesktopWindowLevelKey = 2 };
CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key);
#ifdef __cplusplus
}
#endif
