// Display configuration: a change of mirroring and origins that is prepared
// step by step and then applied (or cancelled) as a whole.
#pragma once

#include <CoreGraphics/CGDirectDisplay.h>

typedef struct _CGDisplayConfigRef* CGDisplayConfigRef;

typedef uint32_t CGConfigureOption;
enum : CGConfigureOption {
  kCGConfigureForAppOnly = 0,
  kCGConfigureForSession = 1,
  kCGConfigurePermanently = 2,
};

extern "C" {
CGError CGBeginDisplayConfiguration(CGDisplayConfigRef* config);
// `master` kCGNullDirectDisplay ends the mirroring of `display`.
CGError CGConfigureDisplayMirrorOfDisplay(CGDisplayConfigRef config, CGDirectDisplayID display,
                                          CGDirectDisplayID master);
CGError CGConfigureDisplayOrigin(CGDisplayConfigRef config, CGDirectDisplayID display, int32_t x, int32_t y);
// Applies the prepared changes and frees the configuration.
CGError CGCompleteDisplayConfiguration(CGDisplayConfigRef config, CGConfigureOption option);
// Drops the prepared changes and frees the configuration.
CGError CGCancelDisplayConfiguration(CGDisplayConfigRef config);
}

// Display reconfiguration callbacks (display_reconfiguration.cc): called on
// the main queue with the display and what changed.
typedef uint32_t CGDisplayChangeSummaryFlags;
enum { kCGDisplayBeginConfigurationFlag = 1 << 0, kCGDisplayMovedFlag = 1 << 1, kCGDisplaySetMainFlag = 1 << 2,
       kCGDisplaySetModeFlag = 1 << 3 };
typedef void (*CGDisplayReconfigurationCallBack)(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags,
                                                 void* userInfo);
CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo);
CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo);
