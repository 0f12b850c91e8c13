// VTDecompressionSession: decodes H.264 and HEVC samples (length-prefixed NAL
// units), VP9 and AV1 samples into IOSurface-backed pixel buffers of the
// session's pool: '420v' for 8-bit 4:2:0 pictures, 'x420' (samples in the
// high bits) for 10-bit ones. Samples are decoded in order on the session's
// own thread, where the output callback runs, exactly once per frame given to
// VTDecompressionSessionDecodeFrame.
#pragma once
#include <CoreMedia/CoreMedia.h>
#include <CoreVideo/CVPixelBufferPool.h>
#include <VideoToolbox/VTErrors.h>
#include <VideoToolbox/VTSession.h>

CF_EXTERN_C_BEGIN

typedef struct OpaqueVTDecompressionSession* VTDecompressionSessionRef;

// `image_buffer` is NULL when `status` is not noErr or the frame was dropped
// (kVTDecodeInfo_FrameDropped); the times are the sample's.
typedef void (*VTDecompressionOutputCallback)(void* decompression_output_refcon, void* source_frame_refcon,
                                              OSStatus status, VTDecodeInfoFlags info_flags,
                                              CVImageBufferRef image_buffer, CMTime presentation_time_stamp,
                                              CMTime presentation_duration);

typedef struct {
  VTDecompressionOutputCallback decompressionOutputCallback;
  void* decompressionOutputRefCon;
} VTDecompressionOutputCallbackRecord;

CF_EXPORT CFTypeID VTDecompressionSessionGetTypeID(void);
// A session for the format (kCMVideoCodecType_H264 and _HEVC with their
// configuration record, _VP9, _AV1). kVTVideoDecoderUnsupportedDataFormatErr
// for a stream the decoder cannot output as 4:2:0 of 8 or 10 bits (known from
// the H.264 and HEVC parameter sets at creation, for the others at the first
// picture, whose callback then gets that status); kVTCouldNotFindVideoDecoderErr
// for another codec. The destination attributes may name the pixel format
// (kCVPixelBufferPixelFormatTypeKey, a number or an array of them; the one
// matching the picture's bit depth is used) and the IOSurface properties;
// without a format the picture's own depth picks '420v' or 'x420'.
CF_EXPORT OSStatus VTDecompressionSessionCreate(CFAllocatorRef allocator, CMVideoFormatDescriptionRef format,
                                                CFDictionaryRef decoder_specification,
                                                CFDictionaryRef destination_image_buffer_attributes,
                                                const VTDecompressionOutputCallbackRecord* output_callback,
                                                VTDecompressionSessionRef* decompression_session_out);
// Decodes one sample. With kVTDecodeFrame_EnableAsynchronousDecompression the
// sample is queued and kVTDecodeInfo_Asynchronous is set; otherwise the call
// returns once the sample has been decoded. With
// kVTDecodeFrame_EnableTemporalProcessing frames come out in presentation
// order, later than their decode; without it in decode order. A frame the
// decoder does not give back within its reordering depth is reported dropped.
CF_EXPORT OSStatus VTDecompressionSessionDecodeFrame(VTDecompressionSessionRef session, CMSampleBufferRef sample_buffer,
                                                     VTDecodeFrameFlags decode_flags, void* source_frame_refcon,
                                                     VTDecodeInfoFlags* info_flags_out);
// Emits every delayed frame; the session then takes samples as after a seek.
// When the latest frame was given for asynchronous decompression this may
// return before they are out; otherwise they are out when it returns.
CF_EXPORT OSStatus VTDecompressionSessionFinishDelayedFrames(VTDecompressionSessionRef session);
// Waits until every queued sample has been decoded and every frame emitted
// (finishing the delayed ones).
CF_EXPORT OSStatus VTDecompressionSessionWaitForAsynchronousFrames(VTDecompressionSessionRef session);
// Whether samples of `format` can go to this session unchanged.
CF_EXPORT Boolean VTDecompressionSessionCanAcceptFormatDescription(VTDecompressionSessionRef session,
                                                                   CMFormatDescriptionRef format);
// Ends the session: frames not yet emitted are reported with
// kVTInvalidSessionErr and kVTDecodeInfo_FrameDropped before it returns, no
// callback comes after, and later calls fail with kVTInvalidSessionErr.
CF_EXPORT void VTDecompressionSessionInvalidate(VTDecompressionSessionRef session);

CF_EXTERN_C_END
