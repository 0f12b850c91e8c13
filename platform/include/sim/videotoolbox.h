// VideoToolbox and CoreMedia controls and counters for tests.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <stddef.h>

CF_EXTERN_C_BEGIN

// Whether the hardware encoder is there (default true: the libx264/libx265
// session stands in for it). Without it a session that requires hardware
// cannot be made and every session answers "software".
CF_EXPORT void qrb_vt_set_hardware_available(Boolean available);
// VTSessionSetProperty refuses `key` (a constant key, kept unretained) with
// `status` from now on; a NULL key clears every refusal.
CF_EXPORT void qrb_vt_refuse_property(CFStringRef key, OSStatus status);
// The next `count` frames encoded by any session come out dropped
// (kVTEncodeInfo_FrameDropped, no sample buffer).
CF_EXPORT void qrb_vt_drop_next_frames(size_t count);
// The next VTCompressionSessionCompleteFrames fails with `status` (0 clears).
CF_EXPORT void qrb_vt_fail_next_complete_frames(OSStatus status);
// The next `count` pictures decoded by any decompression session fail: their
// output callbacks get `status` and no image buffer. A status of 0 clears.
CF_EXPORT void qrb_vt_fail_next_decoded_pictures(size_t count, OSStatus status);
// The next `count` pixel buffers a decompression session takes from its pool
// cannot be allocated (kCVReturnAllocationFailed): those pictures' callbacks
// get kVTAllocationFailedErr and no image buffer.
CF_EXPORT void qrb_vt_fail_next_pixel_buffer_allocations(size_t count);
// Clears every control above.
CF_EXPORT void qrb_vt_reset(void);
// The next `count` calls of CMBlockBufferCreateWithMemoryBlock fail with
// kCMBlockBufferBlockAllocationFailedErr (the block handed over is freed);
// 0 clears.
CF_EXPORT void qrb_cm_fail_next_block_buffers(size_t count);

// Objects alive in this process.
CF_EXPORT size_t qrb_vt_live_session_count(void);
CF_EXPORT size_t qrb_vt_live_decompression_session_count(void);
CF_EXPORT size_t qrb_cm_live_sample_buffer_count(void);

CF_EXTERN_C_END
