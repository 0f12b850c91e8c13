#include "audio_input.h"

#include <audio_properties.h>

#include <algorithm>

namespace qrb::audio_input {
namespace {

constexpr uint32_t kMaxChannels = 32;

// The sum of the channels of the device's input stream configuration.
uint32_t InputChannels(AudioObjectID device) {
  AudioObjectPropertyAddress address = {kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput,
                                        kAudioObjectPropertyElementMain};
  UInt32 size = 0;
  if (AudioObjectGetPropertyDataSize(device, &address, 0, nullptr, &size) != kAudioHardwareNoError ||
      size < offsetof(AudioBufferList, mBuffers))
    return 0;
  std::vector<uint8_t> bytes(size);
  if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, bytes.data()) != kAudioHardwareNoError) return 0;
  auto* list = reinterpret_cast<const AudioBufferList*>(bytes.data());
  size_t room = (size - offsetof(AudioBufferList, mBuffers)) / sizeof(AudioBuffer);
  uint32_t channels = 0;
  for (UInt32 i = 0; i < list->mNumberBuffers && i < room; ++i) channels += list->mBuffers[i].mNumberChannels;
  return channels;
}

std::string Text(AudioObjectID device, AudioObjectPropertySelector selector) {
  return audio::ReadString(device, selector).value_or("");
}

bool SupportedInputFormat(AV::AudioFormat* f) {
  return f && f->commonFormat() == AV::AudioPCMFormatFloat32 && !f->isInterleaved() && f->channelCount() >= 1 &&
         f->channelCount() <= kMaxChannels && f->sampleRate() >= 8000;
}

}  // namespace

std::vector<DeviceEntry> ListInputDevices() {
  std::vector<DeviceEntry> out;
  for (AudioObjectID device : audio::ReadObjectList(kAudioObjectSystemObject, kAudioHardwarePropertyDevices)) {
    uint32_t channels = InputChannels(device);
    if (channels == 0) continue;
    out.push_back({Text(device, kAudioDevicePropertyDeviceUID), Text(device, kAudioObjectPropertyName), channels});
  }
  return out;
}

Input::Input(AV::AudioEngine* engine, uint32_t channels, double sampleRate)
    : engine_(engine), channels_(channels), sampleRate_(sampleRate), ring_(channels) {}

Input::~Input() {
  Stop();
  engine_->release();
}

bool Input::Run(AV::AudioFormat* format, std::string* error) {
  sink_ = AV::AudioSinkNode::alloc()->initWithReceiverBlock(
      [this](const AudioTimeStamp*, UInt32 frameCount, const AudioBufferList* buffers) {
        return Receive(frameCount, buffers);
      });
  engine_->attachNode(sink_);
  engine_->connect(engine_->inputNode(), sink_, format);
  engine_->prepare();
  NS::Error* failure = nullptr;
  if (engine_->startAndReturnError(&failure)) return true;
  NS::String* text = failure ? failure->localizedDescription() : nullptr;
  *error = text && text->length() ? text->utf8String() : "Не удалось запустить вход пульта.";
  return false;
}

void Input::Stop() {
  engine_->stop();
  if (sink_) {
    engine_->disconnectNodeInput(sink_);
    engine_->detachNode(sink_);
    sink_->release();
    sink_ = nullptr;
  }
}

// On the engine's render thread: no allocation, no lock. Each buffer's size
// is checked: frames a buffer does not hold are counted as dropped.
OSStatus Input::Receive(UInt32 frameCount, const AudioBufferList* buffers) {
  callbacks_.fetch_add(1, std::memory_order_relaxed);
  if (frameCount == 0 || !buffers || buffers->mNumberBuffers != channels_) return 0;
  UInt32 covered = frameCount;
  for (UInt32 j = 0; j < channels_; ++j) {
    const AudioBuffer& b = buffers->mBuffers[j];
    covered = std::min<UInt32>(covered, b.mData ? b.mDataByteSize / sizeof(float) : 0);
  }
  ring_.WriteFrames(covered, [&](float* slot, uint32_t i) {
    for (UInt32 j = 0; j < channels_; ++j) slot[j] = static_cast<const float*>(buffers->mBuffers[j].mData)[i];
  });
  if (covered < frameCount) ring_.Drop(frameCount - covered);
  return 0;
}

ReadReply Input::Read(float* out) {
  return {.ring = ring_.Read(out, kMaxReadFrames), .sampleRate = sampleRate_, .channels = channels_,
          .droppedFrames = ring_.droppedFrames(), .callbacks = callbacks_.load(std::memory_order_relaxed)};
}

StartReply AudioInputs::Start(const std::string& id) {
  if (auto it = inputs_.find(id); it != inputs_.end()) return {id, it->second->channels(), it->second->sampleRate()};
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  struct Drain {
    NS::AutoreleasePool* pool;
    ~Drain() { pool->drain(); }
  } drain{pool};

  AudioObjectID device = kAudioObjectUnknown;
  for (AudioObjectID d : audio::ReadObjectList(kAudioObjectSystemObject, kAudioHardwarePropertyDevices))
    if (Text(d, kAudioDevicePropertyDeviceUID) == id) device = d;  // the last one with that UID
  if (device == kAudioObjectUnknown) throw InputError("Аудиоустройство отключено.");
  uint32_t channels = InputChannels(device);
  if (channels < 1 || channels > kMaxChannels) throw InputError("Поддерживаются устройства с 1–32 входными каналами.");

  AV::AudioEngine* engine = AV::AudioEngine::alloc()->init();
  AudioUnit unit = engine->inputNode()->audioUnit();
  if (AudioUnitSetProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &device,
                           sizeof device) != kAudioHardwareNoError) {
    engine->release();
    throw InputError("Не удалось выбрать вход пульта.");
  }
  AV::AudioFormat* format = engine->inputNode()->inputFormatForBus(0);
  if (!SupportedInputFormat(format)) {
    engine->release();
    throw InputError("Не поддерживается формат входа пульта.");
  }
  auto input = std::make_shared<Input>(engine, format->channelCount(), format->sampleRate());
  std::string error;
  if (!input->Run(format, &error)) throw InputError(error);  // the input stops as it goes
  inputs_[id] = input;
  return {id, input->channels(), input->sampleRate()};
}

ReadReply AudioInputs::Read(const std::string& id, float* out) {
  auto it = inputs_.find(id);
  if (it == inputs_.end()) throw InputError("Аудиовход остановлен.");
  return it->second->Read(out);
}

void AudioInputs::Stop(const std::string& id) { inputs_.erase(id); }

void AudioInputs::Clear() { inputs_.clear(); }

}  // namespace qrb::audio_input
