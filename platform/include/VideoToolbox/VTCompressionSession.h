// VTCompressionSession: encodes pixel buffers to H.264 ('avc1') or HEVC
// ('hvc1') samples with 4-byte length-prefixed NAL units. Frames are encoded
// on the session's own thread; the output callback runs there, once per frame
// submitted, in presentation order (frame reordering is never used here).
#pragma once
#include <CoreMedia/CoreMedia.h>
#include <CoreVideo/CVPixelBufferPool.h>
#include <VideoToolbox/VTErrors.h>
#include <VideoToolbox/VTSession.h>

CF_EXTERN_C_BEGIN

typedef struct OpaqueVTCompressionSession* VTCompressionSessionRef;

// `sample_buffer` is NULL when `status` is not noErr or the frame was dropped.
typedef void (*VTCompressionOutputCallback)(void* output_callback_refcon, void* source_frame_refcon, OSStatus status,
                                            VTEncodeInfoFlags info_flags, CMSampleBufferRef sample_buffer);

CF_EXPORT CFTypeID VTCompressionSessionGetTypeID(void);
// `codec_type` kCMVideoCodecType_H264 or kCMVideoCodecType_HEVC. The source
// image buffer attributes shape the session's pixel buffer pool ('420v'
// IOSurface-backed buffers of the session's size unless they say otherwise).
CF_EXPORT OSStatus VTCompressionSessionCreate(CFAllocatorRef allocator, int32_t width, int32_t height,
                                              CMVideoCodecType codec_type, CFDictionaryRef encoder_specification,
                                              CFDictionaryRef source_image_buffer_attributes,
                                              CFAllocatorRef compressed_data_allocator,
                                              VTCompressionOutputCallback output_callback, void* output_callback_refcon,
                                              VTCompressionSessionRef* compression_session_out);
// Completes pending frames, ends the session's thread; later calls fail with
// kVTInvalidSessionErr.
CF_EXPORT void VTCompressionSessionInvalidate(VTCompressionSessionRef session);
CF_EXPORT CVPixelBufferPoolRef VTCompressionSessionGetPixelBufferPool(VTCompressionSessionRef session);
// Opens the encoder with the properties set so far (also done by the first
// EncodeFrame).
CF_EXPORT OSStatus VTCompressionSessionPrepareToEncodeFrames(VTCompressionSessionRef session);
// Queues one frame ('420v' pixel buffer of the session's size); the buffer is
// retained until it has been encoded.
CF_EXPORT OSStatus VTCompressionSessionEncodeFrame(VTCompressionSessionRef session, CVImageBufferRef image_buffer,
                                                   CMTime presentation_time_stamp, CMTime duration,
                                                   CFDictionaryRef frame_properties, void* source_frame_refcon,
                                                   VTEncodeInfoFlags* info_flags_out);
// Blocks until every frame submitted before the call (with a presentation
// time up to `complete_until_presentation_time_stamp` when that is numeric)
// has been delivered to the output callback.
CF_EXPORT OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session,
                                                      CMTime complete_until_presentation_time_stamp);

CF_EXTERN_C_END
