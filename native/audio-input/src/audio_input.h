// Multichannel input from audio devices: one audio engine per device whose
// input node runs on the device, with a sink whose receiver block writes
// every delivered frame into the input's ring, drained by the host.
#pragma once
#include <AVFoundation/AVFoundation.hpp>
#include <pcm_capture_ring.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrb::audio_input {

// A failure with the Russian message that the plug-in throws.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DeviceEntry {
  std::string id, name;
  uint32_t channels = 0;
};

struct StartReply {
  std::string id;
  uint32_t channels = 0;
  double sampleRate = 0;
};

struct ReadReply {
  audio::RingRead ring;
  double sampleRate = 0;
  uint32_t channels = 0;
  uint64_t droppedFrames = 0, callbacks = 0;
};

// One running device.
class Input {
 public:
  static constexpr uint32_t kMaxReadFrames = 1024;
  Input(AV::AudioEngine* engine, uint32_t channels, double sampleRate);
  ~Input();  // stops the engine before the ring goes
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Connects the sink and starts the engine; the error's text, or "" on success.
  bool Run(AV::AudioFormat* format, std::string* error);
  void Stop();
  ReadReply Read(float* out);
  uint32_t channels() const { return channels_; }
  double sampleRate() const { return sampleRate_; }

 private:
  OSStatus Receive(UInt32 frameCount, const AudioBufferList* buffers);

  AV::AudioEngine* engine_;
  AV::AudioSinkNode* sink_ = nullptr;
  uint32_t channels_;
  double sampleRate_;
  audio::MultichannelCaptureRing ring_;
  std::atomic<uint64_t> callbacks_{0};
};

// Devices with input channels, in the system's order.
std::vector<DeviceEntry> ListInputDevices();

class AudioInputs {
 public:
  StartReply Start(const std::string& id);  // throws InputError
  ReadReply Read(const std::string& id, float* out);
  void Stop(const std::string& id);
  void Clear();

 private:
  std::map<std::string, std::shared_ptr<Input>> inputs_;
};

}  // namespace qrb::audio_input
