// The state of this platform's hardware decoder for the engine's VideoToolbox
// decoding path: the engine decodes each picture with libavcodec's software
// decoder into an IOSurface-backed pixel buffer and asks here whether the
// hardware would have delivered it. The test controls of sim/videotoolbox.h
// make pictures fail.
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

enum {
  kVTVideoDecoderBadDataErr = -12909,
  kVTVideoDecoderMalfunctionErr = -12911,
};

// noErr, or the status the decoder fails this picture with (counts one
// injected failure down).
CF_EXPORT OSStatus VTDecoderTakePictureStatus(void);

CF_EXTERN_C_END
