// An output unit's conversion: what its render callback gives in the unit's
// format (float, 16- or 32-bit signed, interleaved or not) becomes the
// device's 32-bit float interleaved frames, channel n onto channel n, times
// the unit's volume. A compressed device format takes the callback's bytes
// unchanged. A unit whose rate differs from the device's plays silence.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

#include <vector>

namespace qrb::coreaudio {

class UnitConverter {
 public:
  static bool Supports(const AudioStreamBasicDescription& format);
  OSStatus Render(const AudioStreamBasicDescription& unitFormat, const AURenderCallbackStruct& callback,
                  const AudioStreamBasicDescription& deviceFormat, float volume, const AudioTimeStamp* time,
                  AudioBufferList* out);

 private:
  std::vector<std::vector<uint8_t>> planes_;
  std::vector<uint8_t> listBytes_;
};

}  // namespace qrb::coreaudio
