// CMFormatDescription: the format of a stream of samples; for compressed video
// the codec, the dimensions, the parameter sets and the decoder configuration
// records ("avcC", "hvcC") in the sample description extension atoms.
#pragma once
#include <CoreAudio/CoreAudioTypes.h>
#include <CoreMedia/CMBase.h>

CF_EXTERN_C_BEGIN

typedef const struct opaqueCMFormatDescription* CMFormatDescriptionRef;
typedef CMFormatDescriptionRef CMVideoFormatDescriptionRef;
typedef CMFormatDescriptionRef CMAudioFormatDescriptionRef;

typedef FourCharCode CMMediaType;
enum {
  kCMMediaType_Video = 0x76696465,  // 'vide'
  kCMMediaType_Audio = 0x736f756e,  // 'soun'
};

typedef FourCharCode CMVideoCodecType;
enum {
  kCMVideoCodecType_H264 = 0x61766331,  // 'avc1'
  kCMVideoCodecType_HEVC = 0x68766331,  // 'hvc1'
  kCMVideoCodecType_VP9 = 0x76703039,   // 'vp09'
  kCMVideoCodecType_AV1 = 0x61763031,   // 'av01'
};

enum {
  kCMFormatDescriptionError_InvalidParameter = -12710,
  kCMFormatDescriptionError_AllocationFailed = -12711,
  kCMFormatDescriptionError_ValueNotAvailable = -12718,
};

typedef struct {
  int32_t width;
  int32_t height;
} CMVideoDimensions;

// A dictionary from atom names ("avcC", "hvcC") to CFData.
CF_EXPORT const CFStringRef kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms;

CF_EXPORT CFTypeID CMFormatDescriptionGetTypeID(void);
CF_EXPORT CMMediaType CMFormatDescriptionGetMediaType(CMFormatDescriptionRef desc);
CF_EXPORT FourCharCode CMFormatDescriptionGetMediaSubType(CMFormatDescriptionRef desc);
CF_EXPORT CFDictionaryRef CMFormatDescriptionGetExtensions(CMFormatDescriptionRef desc);
CF_EXPORT CFTypeRef CMFormatDescriptionGetExtension(CMFormatDescriptionRef desc, CFStringRef extension_key);
CF_EXPORT CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef desc);

// From an SPS and a PPS (and more), each without a start code; the dimensions
// come from the first SPS. `nal_unit_header_length` is 1, 2 or 4.
CF_EXPORT OSStatus CMVideoFormatDescriptionCreateFromH264ParameterSets(
    CFAllocatorRef allocator, size_t parameter_set_count, const uint8_t* const* parameter_set_pointers,
    const size_t* parameter_set_sizes, int nal_unit_header_length, CMFormatDescriptionRef* format_description_out);
// From a VPS, an SPS and a PPS (and more). The "hvcC" record is built from them.
CF_EXPORT OSStatus CMVideoFormatDescriptionCreateFromHEVCParameterSets(
    CFAllocatorRef allocator, size_t parameter_set_count, const uint8_t* const* parameter_set_pointers,
    const size_t* parameter_set_sizes, int nal_unit_header_length, CFDictionaryRef extensions,
    CMFormatDescriptionRef* format_description_out);

// From the codec, the dimensions and the extensions, whose atoms dictionary
// holds the decoder configuration record ("avcC", "hvcC", "vpcC", "av1C").
// H.264 and HEVC need their record (the parameter sets come from it); VP9
// and AV1 may do without.
CF_EXPORT OSStatus CMVideoFormatDescriptionCreate(CFAllocatorRef allocator, CMVideoCodecType codec_type,
                                                  int32_t width, int32_t height, CFDictionaryRef extensions,
                                                  CMVideoFormatDescriptionRef* format_description_out);

// Parameter set `index` in the order given at creation; every out argument may
// be NULL. An index past the end gives kCMFormatDescriptionError_InvalidParameter
// (the count and header length are still set).
CF_EXPORT OSStatus CMVideoFormatDescriptionGetH264ParameterSetAtIndex(CMFormatDescriptionRef desc, size_t index,
                                                                      const uint8_t** pointer_out, size_t* size_out,
                                                                      size_t* count_out,
                                                                      int* nal_unit_header_length_out);
CF_EXPORT OSStatus CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(CMFormatDescriptionRef desc, size_t index,
                                                                      const uint8_t** pointer_out, size_t* size_out,
                                                                      size_t* count_out,
                                                                      int* nal_unit_header_length_out);

// PCM or compressed audio: the stream format, optionally a channel layout of
// `layout_size` bytes (a layout record and its channel descriptions) and a
// magic cookie. An incomplete format, a layout shorter than its own record or
// than its descriptions need, or a cookie size without bytes give
// kCMFormatDescriptionError_InvalidParameter. The media subtype is the
// format's ID.
CF_EXPORT OSStatus CMAudioFormatDescriptionCreate(CFAllocatorRef allocator, const AudioStreamBasicDescription* asbd,
                                                  size_t layout_size, const AudioChannelLayout* layout,
                                                  size_t magic_cookie_size, const void* magic_cookie,
                                                  CFDictionaryRef extensions,
                                                  CMAudioFormatDescriptionRef* format_description_out);
// NULL for a description that is not an audio one.
CF_EXPORT const AudioStreamBasicDescription* CMAudioFormatDescriptionGetStreamBasicDescription(
    CMAudioFormatDescriptionRef desc);
// The layout and its size in bytes; NULL (size 0) when none was given.
CF_EXPORT const AudioChannelLayout* CMAudioFormatDescriptionGetChannelLayout(CMAudioFormatDescriptionRef desc,
                                                                             size_t* size_out);

CF_EXTERN_C_END
