// CoreVideo counters for tests.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <stddef.h>

CF_EXTERN_C_BEGIN

// Pixel buffers and pools alive in this process.
CF_EXPORT size_t qrb_cv_live_pixel_buffer_count(void);
CF_EXPORT size_t qrb_cv_live_pool_count(void);

CF_EXTERN_C_END
