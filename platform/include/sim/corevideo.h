// CoreVideo counters and controls for tests.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <stddef.h>

CF_EXTERN_C_BEGIN

// Pixel buffers and pools alive in this process.
CF_EXPORT size_t qrb_cv_live_pixel_buffer_count(void);
CF_EXPORT size_t qrb_cv_live_pool_count(void);
// The next `count` read-only base-address locks of any pixel buffer (how
// frames are copied to memory) fail with kCVReturnError; 0 clears.
CF_EXPORT void qrb_cv_fail_next_read_only_locks(size_t count);

CF_EXTERN_C_END
