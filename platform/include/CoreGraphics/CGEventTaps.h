// Quartz events and event taps. Events come from the simulated HID devices
// (sim/hid.h) or from tests (sim/event_taps.h); each one passes the enabled
// taps at the HID location, the most recently inserted at the head first,
// and what no tap drops reaches the front-most application.
#pragma once
#include <CoreFoundation/CFMachPort.h>
#include <CoreFoundation/CoreFoundation.h>

#include <stdint.h>

typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventTapProxy* CGEventTapProxy;
typedef uint64_t CGEventMask;

typedef uint32_t CGEventType;
enum : uint32_t {
  kCGEventNull = 0,
  kCGEventLeftMouseDown = 1,
  kCGEventLeftMouseUp = 2,
  kCGEventMouseMoved = 5,
  kCGEventKeyDown = 10,
  kCGEventKeyUp = 11,
  kCGEventFlagsChanged = 12,
  kCGEventOtherMouseDown = 25,
  kCGEventOtherMouseUp = 26,
  kCGEventTapDisabledByTimeout = 0xFFFFFFFE,
  kCGEventTapDisabledByUserInput = 0xFFFFFFFF,
};
// The system-defined (media key) event of NX_SYSDEFINED.
inline constexpr CGEventType kCGEventSystemDefined = 14;

typedef uint32_t CGEventTapLocation;
enum : uint32_t { kCGHIDEventTap = 0, kCGSessionEventTap = 1, kCGAnnotatedSessionEventTap = 2 };
typedef uint32_t CGEventTapPlacement;
enum : uint32_t { kCGHeadInsertEventTap = 0, kCGTailAppendEventTap = 1 };
typedef uint32_t CGEventTapOptions;
enum : uint32_t { kCGEventTapOptionDefault = 0, kCGEventTapOptionListenOnly = 1 };
inline constexpr CGEventMask kCGEventMaskForAllEvents = ~CGEventMask(0);

// Returns the event to pass it on (possibly another one) or NULL to drop it.
typedef CGEventRef (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type, CGEventRef event, void* userInfo);

extern "C" {

// A new tap (one reference), enabled, or NULL when the process may not tap
// events there.
CFMachPortRef CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback, void* userInfo);
void CGEventTapEnable(CFMachPortRef tap, bool enable);
bool CGEventTapIsEnabled(CFMachPortRef tap);
CGEventType CGEventGetType(CGEventRef event);

}  // extern "C"
