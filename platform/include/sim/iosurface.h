// IOSurface checks and test controls.
#pragma once
#include <IOSurface/IOSurfaceRef.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Whether `pointer` is an IOSurfaceRef alive in this process. For a raw
// pointer handed in from outside (such as the host's texture handle) before
// anything touches it as a surface.
CF_EXPORT bool qrb_iosurface_is_live(const void* pointer);
// The same check, taking a reference when it passes (NULL otherwise), so the
// surface cannot go between the check and its use.
CF_EXPORT IOSurfaceRef qrb_iosurface_retain_if_live(const void* pointer);

// Surfaces alive in this process.
CF_EXPORT size_t qrb_iosurface_live_count(void);

// The next `count` calls of IOSurfaceCreate fail, as when memory runs out.
CF_EXPORT void qrb_sim_iosurface_fail_next_creates(uint32_t count);

#ifdef __cplusplus
}
#endif
