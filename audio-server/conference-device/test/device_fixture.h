// Loads the built conference device through the audio-server host, the way
// the system audio server does, and initialises it.
#pragma once
#include <gtest/gtest.h>
#include <sim/audio_server_host.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace conference_test {

inline constexpr AudioObjectID kPlugIn = 1, kDevice = 2, kInput = 3, kOutput = 4;

inline std::string BundleDescriptionPath() { return std::string(QRB_OUT_DIR) + "/audio-server/conference_audio_device.plist"; }

inline AudioObjectPropertyAddress Address(AudioObjectPropertySelector selector,
                                          AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                                          AudioObjectPropertyElement element = kAudioObjectPropertyElementMain) {
  return {selector, scope, element};
}

// A four-character code as text, for failure messages.
inline std::string FourCC(UInt32 code) {
  std::string text = "'";
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((code >> shift) & 0xFF);
  return text + "'";
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<sim::AudioServerDriverHost>(BundleDescriptionPath());
    ASSERT_EQ(host_->Initialize(), kAudioHardwareNoError);
  }

  sim::AudioServerDriverHost& host() { return *host_; }
  AudioServerPlugInDriverRef driver() { return host_->driver(); }
  const AudioServerPlugInDriverInterface& calls() { return host_->calls(); }

  // Interleaved stereo frames whose samples name their frame: left = base + i,
  // right = -(base + i).
  static std::vector<float> Ramp(UInt32 frames, float base) {
    std::vector<float> samples(2 * size_t{frames});
    for (UInt32 i = 0; i < frames; ++i) {
      samples[2 * i] = base + static_cast<float>(i);
      samples[2 * i + 1] = -(base + static_cast<float>(i));
    }
    return samples;
  }

  // Writes the samples in cycles of 512 frames from the output sample time on.
  void WriteInCycles(UInt32 client, Float64 outputTime, std::vector<float> samples) {
    for (size_t frame = 0; frame < samples.size() / 2; frame += 512) {
      UInt32 count = static_cast<UInt32>(std::min<size_t>(512, samples.size() / 2 - frame));
      ASSERT_EQ(host().WriteMix(client, outputTime + static_cast<Float64>(frame), samples.data() + 2 * frame, count),
                kAudioHardwareNoError);
    }
  }

  // Reads frames of the input in cycles of 512 from the input sample time on.
  std::vector<float> ReadInCycles(UInt32 client, Float64 inputTime, UInt32 frames) {
    std::vector<float> samples(2 * size_t{frames}, 12345.0f);
    for (UInt32 frame = 0; frame < frames; frame += 512) {
      UInt32 count = std::min<UInt32>(512, frames - frame);
      EXPECT_EQ(host().ReadInput(client, inputTime + frame, samples.data() + 2 * size_t{frame}, count),
                kAudioHardwareNoError);
    }
    return samples;
  }

 private:
  std::unique_ptr<sim::AudioServerDriverHost> host_;
};

}  // namespace conference_test
