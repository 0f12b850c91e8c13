// VideoToolbox status codes and encode information flags.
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
  kVTCouldNotFindVideoEncoderErr = -12908,
  kVTVideoEncoderMalfunctionErr = -12912,
  kVTVideoEncoderNotAvailableNowErr = -12915,
  kVTFormatDescriptionChangeNotSupportedErr = -12916,
};

typedef UInt32 VTEncodeInfoFlags;
enum {
  kVTEncodeInfo_Asynchronous = 1u << 0,
  kVTEncodeInfo_FrameDropped = 1u << 1,
};

CF_EXTERN_C_END
