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
