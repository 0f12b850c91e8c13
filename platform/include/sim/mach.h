// Mach test controls.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Port names alive in this task (receive, send and IOSurface rights), to see
// that messages and their destruction leave nothing behind.
CF_EXPORT size_t qrb_mach_port_name_count(void);

#ifdef __cplusplus
}
#endif
