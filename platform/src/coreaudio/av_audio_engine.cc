// The audio engine's input path over the simulated devices: the input node's
// unit names a device, start runs an IO procedure on it that hands each input
// buffer list to the connected sink's receiver block.
#include <AVFoundation/AVFoundation.hpp>

#include <algorithm>
#include <cstring>

#include "audio_unit.h"
#include "server.h"

using qrb::coreaudio::Server;

OSStatus qrb::coreaudio::SetInputNodeProperty(AudioUnit unit, AudioUnitPropertyID property, const void* data, UInt32 dataSize) {
  if (property != kAudioOutputUnitProperty_CurrentDevice) return kAudioUnitErr_InvalidProperty;
  if (dataSize != sizeof(AudioObjectID) || !data) return kAudioUnitErr_InvalidPropertyValue;
  AudioObjectID device;
  std::memcpy(&device, data, sizeof device);
  auto d = Server::Get().FindDevice(device);
  if (!d || d->aggregate || d->spec.inputChannels == 0) return kAudioUnitErr_InvalidPropertyValue;
  unit->device = device;
  return kAudioHardwareNoError;
}

namespace AV {

AudioFormat* AudioFormat::alloc() { return new AudioFormat(); }

AudioFormat* AudioFormat::initWithStreamDescription(const AudioStreamBasicDescription& description) {
  asbd_ = description;
  return this;
}

AudioCommonFormat AudioFormat::commonFormat() const {
  if (asbd_.mFormatID != kAudioFormatLinearPCM || (asbd_.mFormatFlags & kAudioFormatFlagIsBigEndian))
    return AudioOtherFormat;
  bool isFloat = asbd_.mFormatFlags & kAudioFormatFlagIsFloat;
  if (isFloat && asbd_.mBitsPerChannel == 32) return AudioPCMFormatFloat32;
  if (isFloat && asbd_.mBitsPerChannel == 64) return AudioPCMFormatFloat64;
  if (!isFloat && (asbd_.mFormatFlags & kAudioFormatFlagIsSignedInteger)) {
    if (asbd_.mBitsPerChannel == 16) return AudioPCMFormatInt16;
    if (asbd_.mBitsPerChannel == 32) return AudioPCMFormatInt32;
  }
  return AudioOtherFormat;
}

bool AudioFormat::isInterleaved() const { return !(asbd_.mFormatFlags & kAudioFormatFlagIsNonInterleaved); }

AudioInputNode::AudioInputNode() : unit_(new OpaqueAudioComponentInstance) {}
AudioInputNode::~AudioInputNode() { delete unit_; }

AudioFormat* AudioInputNode::inputFormatForBus(NS::UInteger) const {
  auto d = Server::Get().FindDevice(unit_->device);
  if (!d) return nullptr;
  AudioStreamBasicDescription asbd;
  {
    std::lock_guard guard(Server::Get().mutex);
    asbd = d->spec.inputFormat;
  }
  return AudioFormat::alloc()->initWithStreamDescription(asbd)->autorelease();
}

AudioSinkNode* AudioSinkNode::alloc() { return new AudioSinkNode(); }

AudioSinkNode* AudioSinkNode::initWithReceiverBlock(AudioSinkNodeReceiverBlock block) {
  block_ = std::move(block);
  return this;
}

AudioEngine* AudioEngine::alloc() { return new AudioEngine(); }
AudioEngine* AudioEngine::init() { return this; }

AudioEngine::~AudioEngine() {
  stop();
  for (AudioNode* node : attached_) node->release();
  if (input_) input_->release();
}

AudioInputNode* AudioEngine::inputNode() {
  if (!input_) {
    input_ = new AudioInputNode();
    input_->engine_ = this;
    std::lock_guard guard(Server::Get().mutex);
    input_->unit_->device = Server::Get().defaultInput;
  }
  return input_;
}

void AudioEngine::attachNode(AudioNode* node) {
  if (!node || std::find(attached_.begin(), attached_.end(), node) != attached_.end()) return;
  attached_.push_back(node->retain());
  node->engine_ = this;
}

void AudioEngine::detachNode(AudioNode* node) {
  auto it = std::find(attached_.begin(), attached_.end(), node);
  if (it == attached_.end()) return;
  if (sink_ == node) disconnectNodeInput(node);
  node->engine_ = nullptr;
  attached_.erase(it);
  node->release();
}

void AudioEngine::connect(AudioNode* from, AudioNode* to, AudioFormat*) {
  auto* sink = dynamic_cast<AudioSinkNode*>(to);
  if (from == input_ && sink && sink->engine_ == this) sink_ = sink;
}

void AudioEngine::disconnectNodeInput(AudioNode* node) {
  if (node && node == sink_) {
    stop();
    sink_ = nullptr;
  }
}

void AudioEngine::prepare() {}

OSStatus AudioEngine::Render(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                             const AudioTimeStamp* inputTime, AudioBufferList*, const AudioTimeStamp*, void* client) {
  auto* engine = static_cast<AudioEngine*>(client);
  UInt32 frames = 0;
  auto d = Server::Get().FindDevice(engine->device_);
  if (d) frames = d->spec.bufferFrames;
  return engine->sink_->receiverBlock()(inputTime, frames, input);
}

bool AudioEngine::startAndReturnError(NS::Error** error) {
  auto fail = [&](OSStatus status, const char* text) {
    if (error)
      *error = NS::Error::error(NS::String::string("com.apple.coreaudio.avfaudio", NS::UTF8StringEncoding), status,
                                text ? NS::String::string(text, NS::UTF8StringEncoding) : nullptr);
    return false;
  };
  if (running_) return true;
  if (OSStatus s = Server::Get().Enter("AVAudioEngine.startAndReturnError"))
    return fail(s, "The operation couldn’t be completed.");
  if (!input_ || !sink_ || !sink_->receiverBlock()) return fail(kAudioHardwareIllegalOperationError, "The engine has no input connected to a sink.");
  AudioObjectID device = input_->unit_->device;
  AudioDeviceIOProcID proc = nullptr;
  if (OSStatus s = AudioDeviceCreateIOProcID(device, Render, this, &proc)) return fail(s, nullptr);
  device_ = device;
  if (OSStatus s = AudioDeviceStart(device, proc)) {
    AudioDeviceDestroyIOProcID(device, proc);
    device_ = 0;
    return fail(s, nullptr);
  }
  running_ = true;
  return true;
}

void AudioEngine::stop() {
  if (!running_) return;
  AudioDeviceStop(device_, Render);
  AudioDeviceDestroyIOProcID(device_, Render);  // waits for a render in progress
  running_ = false;
  device_ = 0;
}

}  // namespace AV
