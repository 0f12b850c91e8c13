// An output unit's conversion: what its render callback gives in the unit's
// format (float, 16- or 32-bit signed, interleaved or not) becomes the
// device's 32-bit float interleaved frames, channel n onto channel n, times
// the unit's volume. A unit whose rate differs from the device's is
// resampled with libswresample, pulling from the callback as many frames as
// the device cycle needs. A compressed device format takes the callback's
// bytes unchanged.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

#include <vector>

struct SwrContext;

namespace qrb::coreaudio {

class UnitConverter {
 public:
  UnitConverter() = default;
  UnitConverter(const UnitConverter&) = delete;
  UnitConverter& operator=(const UnitConverter&) = delete;
  ~UnitConverter();

  static bool Supports(const AudioStreamBasicDescription& format);
  OSStatus Render(const AudioStreamBasicDescription& unitFormat, const AURenderCallbackStruct& callback,
                  const AudioStreamBasicDescription& deviceFormat, float volume, const AudioTimeStamp* time,
                  AudioBufferList* out);

 private:
  // Calls the callback for `frames` frames into planes_.
  void Pull(const AudioStreamBasicDescription& unitFormat, const AURenderCallbackStruct& callback,
            const AudioTimeStamp* time, UInt32 frames);
  // unitFloats_ := `frames` frames at the unit's rate, as floats.
  void Unpack(const AudioStreamBasicDescription& unitFormat, UInt32 frames);
  // unitFloats_ := `frames` frames at the device's rate, as floats.
  bool Resample(const AudioStreamBasicDescription& unitFormat, const AURenderCallbackStruct& callback,
                double deviceRate, const AudioTimeStamp* time, UInt32 frames);
  bool Configure(const AudioStreamBasicDescription& unitFormat, const AURenderCallbackStruct& callback,
                 double deviceRate);

  std::vector<std::vector<uint8_t>> planes_;
  std::vector<uint8_t> listBytes_;
  std::vector<float> unitFloats_;
  // Resampling: the context, what it was made for, and converted frames
  // not yet played.
  SwrContext* swr_ = nullptr;
  AudioStreamBasicDescription swrFormat_{};
  AURenderCallbackStruct swrCallback_{};
  double swrDeviceRate_ = 0;
  std::vector<float> pending_;
};

}  // namespace qrb::coreaudio
