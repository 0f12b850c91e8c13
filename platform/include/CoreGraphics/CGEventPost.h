// Keyboard and mouse events made by a program and posted to one process.
// The simulated system keeps every posted event per target process, so a
// test sees what an application received (sim/window_control.h).
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGGeometry.h>
#include <sys/types.h>

#include <stdint.h>

// The event types are shared with the event taps.
#include <CoreGraphics/CGEventTaps.h>
enum : uint32_t { kCGEventRightMouseDown = 3, kCGEventRightMouseUp = 4 };

typedef struct __CGEventSource* CGEventSourceRef;
typedef uint16_t CGKeyCode;

typedef uint32_t CGMouseButton;
enum { kCGMouseButtonLeft = 0, kCGMouseButtonRight = 1, kCGMouseButtonCenter = 2 };

typedef uint32_t CGEventField;
enum { kCGMouseEventClickState = 1, kCGKeyboardEventKeycode = 9 };

#ifdef __cplusplus
extern "C" {
#endif

// A key-down or key-up event (one reference, released with CFRelease).
__attribute__((visibility("default"))) CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source,
                                                                            CGKeyCode virtualKey, bool keyDown);
// A mouse event at a point of the global display space (top left, y down).
__attribute__((visibility("default"))) CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source,
                                                                         CGEventType mouseType,
                                                                         CGPoint mouseCursorPosition,
                                                                         CGMouseButton mouseButton);
__attribute__((visibility("default"))) void CGEventSetIntegerValueField(CGEventRef event, CGEventField field,
                                                                       int64_t value);
// Delivers the event to the process; events of other kinds are ignored.
__attribute__((visibility("default"))) void CGEventPostToPid(pid_t pid, CGEventRef event);

#ifdef __cplusplus
}
#endif
