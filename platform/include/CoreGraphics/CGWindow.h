// Screen-capture permission: whether this process may record the screen, and
// asking the user for it. The simulated user's answer is set by tests
// (sim/permissions.h).
#pragma once
#include <CoreGraphics/CGBase.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) bool CGPreflightScreenCaptureAccess(void);
// Asks once; later calls answer what the user said.
__attribute__((visibility("default"))) bool CGRequestScreenCaptureAccess(void);

#ifdef __cplusplus
}
#endif
