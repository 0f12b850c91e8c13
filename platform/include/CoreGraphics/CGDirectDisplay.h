// The window server's display list: ids, roles, geometry and modes of the
// displays attached to the machine (simulated: tests attach them through
// <sim/window_server.h>).
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreGraphics/CGGeometry.h>

typedef uint32_t CGDirectDisplayID;
typedef struct CGDisplayMode* CGDisplayModeRef;

inline constexpr CGDirectDisplayID kCGNullDirectDisplay = 0;

typedef int32_t CGError;
enum : CGError {
  kCGErrorSuccess = 0,
  kCGErrorFailure = 1000,
  kCGErrorIllegalArgument = 1001,
  kCGErrorInvalidConnection = 1002,
  kCGErrorInvalidContext = 1003,
  kCGErrorCannotComplete = 1004,
  kCGErrorNotImplemented = 1006,
  kCGErrorRangeCheck = 1007,
  kCGErrorTypeCheck = 1008,
  kCGErrorInvalidOperation = 1010,
  kCGErrorNoneAvailable = 1011,
};

extern "C" {
// With `activeDisplays` NULL only the count is given. At most `maxDisplays`
// ids are written.
CGError CGGetOnlineDisplayList(uint32_t maxDisplays, CGDirectDisplayID* onlineDisplays, uint32_t* displayCount);
// Online displays that draw: every display but those mirroring another one.
CGError CGGetActiveDisplayList(uint32_t maxDisplays, CGDirectDisplayID* activeDisplays, uint32_t* displayCount);
// The display whose bounds start at the origin of the global space; 0 without displays.
CGDirectDisplayID CGMainDisplayID(void);
bool CGDisplayIsBuiltin(CGDirectDisplayID display);
bool CGDisplayIsOnline(CGDirectDisplayID display);
bool CGDisplayIsActive(CGDirectDisplayID display);
bool CGDisplayIsMain(CGDirectDisplayID display);
bool CGDisplayIsInMirrorSet(CGDirectDisplayID display);
// The display that `display` mirrors, or kCGNullDirectDisplay.
CGDirectDisplayID CGDisplayMirrorsDisplay(CGDirectDisplayID display);
// The primary display of the mirror set `display` belongs to (itself otherwise).
CGDirectDisplayID CGDisplayPrimaryDisplay(CGDirectDisplayID display);
// Bounds in the global display space (origin top left, y down), in points.
CGRect CGDisplayBounds(CGDirectDisplayID display);
size_t CGDisplayPixelsWide(CGDirectDisplayID display);
size_t CGDisplayPixelsHigh(CGDirectDisplayID display);
uint32_t CGDisplayVendorNumber(CGDirectDisplayID display);
uint32_t CGDisplayModelNumber(CGDirectDisplayID display);
uint32_t CGDisplaySerialNumber(CGDirectDisplayID display);

// The current mode (one reference for the caller), or NULL for an unknown display.
CGDisplayModeRef CGDisplayCopyDisplayMode(CGDirectDisplayID display);
double CGDisplayModeGetRefreshRate(CGDisplayModeRef mode);
size_t CGDisplayModeGetWidth(CGDisplayModeRef mode);
size_t CGDisplayModeGetHeight(CGDisplayModeRef mode);
size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef mode);
size_t CGDisplayModeGetPixelHeight(CGDisplayModeRef mode);
void CGDisplayModeRelease(CGDisplayModeRef mode);
}
