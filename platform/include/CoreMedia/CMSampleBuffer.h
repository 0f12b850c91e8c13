// CMSampleBuffer: one media sample (here: one encoded video frame) with its
// timing, format description, data and attachments.
#pragma once
#include <CoreMedia/CMBlockBuffer.h>
#include <CoreMedia/CMFormatDescription.h>
#include <CoreMedia/CMTime.h>
#include <CoreVideo/CVImageBuffer.h>

CF_EXTERN_C_BEGIN

typedef struct opaqueCMSampleBuffer* CMSampleBufferRef;

enum {
  kCMSampleBufferError_AllocationFailed = -12730,
  kCMSampleBufferError_RequiredParameterMissing = -12731,
  kCMSampleBufferError_BufferHasNoSampleSizes = -12735,
  kCMSampleBufferError_Invalidated = -12744,
};

typedef struct {
  CMTime duration;
  CMTime presentationTimeStamp;
  CMTime decodeTimeStamp;
} CMSampleTimingInfo;

typedef OSStatus (*CMSampleBufferMakeDataReadyCallback)(CMSampleBufferRef sbuf, void* refcon);

// Per-sample attachment keys (values are CFBooleans).
CF_EXPORT const CFStringRef kCMSampleAttachmentKey_NotSync;
CF_EXPORT const CFStringRef kCMSampleAttachmentKey_DependsOnOthers;

CF_EXPORT CFTypeID CMSampleBufferGetTypeID(void);
// One sample: the first timing entry and the first size entry are used.
CF_EXPORT OSStatus CMSampleBufferCreate(CFAllocatorRef allocator, CMBlockBufferRef data_buffer, Boolean data_ready,
                                        CMSampleBufferMakeDataReadyCallback make_data_ready_callback,
                                        void* make_data_ready_refcon, CMFormatDescriptionRef format_description,
                                        CMItemCount num_samples, CMItemCount num_sample_timing_entries,
                                        const CMSampleTimingInfo* sample_timing_array,
                                        CMItemCount num_sample_size_entries, const size_t* sample_size_array,
                                        CMSampleBufferRef* sample_buffer_out);
// CMSampleBufferCreate with the data ready and no callback. Audio buffers
// hold `num_samples` frames of `sample_size_array[0]` bytes each, timed from
// the first entry's presentation time.
CF_EXPORT OSStatus CMSampleBufferCreateReady(CFAllocatorRef allocator, CMBlockBufferRef data_buffer,
                                             CMFormatDescriptionRef format_description, CMItemCount num_samples,
                                             CMItemCount num_sample_timing_entries,
                                             const CMSampleTimingInfo* sample_timing_array,
                                             CMItemCount num_sample_size_entries, const size_t* sample_size_array,
                                             CMSampleBufferRef* sample_buffer_out);
// A ready sample holding one image buffer (retained); `format` may be NULL.
CF_EXPORT OSStatus CMSampleBufferCreateReadyWithImageBuffer(CFAllocatorRef allocator, CVImageBufferRef image_buffer,
                                                            CMFormatDescriptionRef format,
                                                            const CMSampleTimingInfo* sample_timing,
                                                            CMSampleBufferRef* sample_buffer_out);
CF_EXPORT Boolean CMSampleBufferIsValid(CMSampleBufferRef sbuf);
CF_EXPORT OSStatus CMSampleBufferInvalidate(CMSampleBufferRef sbuf);
CF_EXPORT Boolean CMSampleBufferDataIsReady(CMSampleBufferRef sbuf);
CF_EXPORT CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef sbuf);
CF_EXPORT CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sbuf);
CF_EXPORT CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sbuf);
CF_EXPORT CMItemCount CMSampleBufferGetNumSamples(CMSampleBufferRef sbuf);
CF_EXPORT size_t CMSampleBufferGetTotalSampleSize(CMSampleBufferRef sbuf);
CF_EXPORT CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef sbuf);
CF_EXPORT CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef sbuf);
CF_EXPORT CMTime CMSampleBufferGetDuration(CMSampleBufferRef sbuf);
// An array with one mutable dictionary per sample; made on first request
// when `create_if_necessary`, else NULL until then.
CF_EXPORT CFArrayRef CMSampleBufferGetSampleAttachmentsArray(CMSampleBufferRef sbuf, Boolean create_if_necessary);

CF_EXTERN_C_END
