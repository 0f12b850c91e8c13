// The one rule by which linear-PCM samples become floats, and the stereo
// capture writer that feeds a stereo ring from a tap's buffer list.
#pragma once
#include <CoreAudio/CoreAudioTypes.h>

#include <cmath>
#include <cstring>

#include "pcm_capture_ring.h"

namespace qrb::audio {

// How a float-flagged sample that is neither 4 nor 8 bytes wide is read:
// as 0 (the capture writers), or by the integer rows (the stream mix).
enum class OtherFloatWidths { kZero, kAsInteger };

// Native little-endian samples: 64- and 32-bit floats (narrowed), 32- and
// 16-bit signed integers scaled by 2^-31 and 2^-15; anything else is 0.
inline float ConvertSample(const uint8_t* p, AudioFormatFlags flags, UInt32 bytes,
                           OtherFloatWidths otherFloats = OtherFloatWidths::kZero) {
  if (flags & kAudioFormatFlagIsFloat) {
    if (bytes == 8) {
      double v;
      std::memcpy(&v, p, 8);
      return static_cast<float>(v);
    }
    if (bytes == 4) {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    if (otherFloats == OtherFloatWidths::kZero) return 0;
  }
  if (flags & kAudioFormatFlagIsSignedInteger) {
    if (bytes == 4) {
      int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v) * 4.656612873077393e-10f;
    }
    if (bytes == 2) {
      int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v) * 3.0517578125e-05f;
    }
  }
  return 0;
}

// The fields of a tap's stream format the writer needs.
struct CaptureFormat {
  AudioFormatFlags flags = 0;
  UInt32 bytesPerFrame = 0;
  UInt32 channelsPerFrame = 0;
  UInt32 bitsPerChannel = 0;
};

// Whether a tap format can be captured: linear PCM of 8000 to 192000 Hz,
// little-endian, float of 32 or 64 bits or signed integer of 16 or 32 bits.
bool IsSupportedCaptureFormat(const AudioStreamBasicDescription& format);
// Whether a re-read format differs from the recorded one in what matters.
bool CaptureFormatChanged(const AudioStreamBasicDescription& recorded, const AudioStreamBasicDescription& now);

// The IO procedure body of the stereo captures: converts every frame of the
// buffer list to (left, right), non-finite values to 0, and writes it.
void WriteStereoCapture(StereoCaptureRing& ring, const AudioBufferList* input, const CaptureFormat& format);

}  // namespace qrb::audio
