// VideoToolbox status codes and encode and decode information flags.
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

enum {
  kVTPropertyNotSupportedErr = -12900,
  kVTPropertyReadOnlyErr = -12901,
  kVTParameterErr = -12902,
  kVTInvalidSessionErr = -12903,
  kVTAllocationFailedErr = -12904,
  kVTPixelTransferNotSupportedErr = -12905,
  kVTCouldNotFindVideoDecoderErr = -12906,
  kVTCouldNotFindVideoEncoderErr = -12908,
  kVTVideoDecoderBadDataErr = -12909,
  kVTVideoDecoderUnsupportedDataFormatErr = -12910,
  kVTVideoDecoderMalfunctionErr = -12911,
  kVTVideoEncoderMalfunctionErr = -12912,
  kVTVideoEncoderNotAvailableNowErr = -12915,
  kVTFormatDescriptionChangeNotSupportedErr = -12916,
};

typedef UInt32 VTEncodeInfoFlags;
enum {
  kVTEncodeInfo_Asynchronous = 1u << 0,
  kVTEncodeInfo_FrameDropped = 1u << 1,
};

typedef UInt32 VTDecodeFrameFlags;
enum {
  kVTDecodeFrame_EnableAsynchronousDecompression = 1u << 0,
  kVTDecodeFrame_DoNotOutputFrame = 1u << 1,
  kVTDecodeFrame_1xRealTimePlayback = 1u << 2,
  kVTDecodeFrame_EnableTemporalProcessing = 1u << 3,
};

typedef UInt32 VTDecodeInfoFlags;
enum {
  kVTDecodeInfo_Asynchronous = 1u << 0,
  kVTDecodeInfo_FrameDropped = 1u << 1,
  kVTDecodeInfo_ImageBufferModifiable = 1u << 2,
};

CF_EXTERN_C_END
