// The audio engine's input path: an engine whose input node runs on an input
// device, a sink node whose receiver block gets every delivered buffer on the
// device's render thread, and the formats between them. Reference counted
// like the Foundation classes; the engine keeps its nodes.
#pragma once
#include <AudioToolbox/AudioToolbox.h>
#include <Foundation/Foundation.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace AV {

enum AudioCommonFormat : NS::UInteger {
  AudioOtherFormat = 0,
  AudioPCMFormatFloat32 = 1,
  AudioPCMFormatFloat64 = 2,
  AudioPCMFormatInt16 = 3,
  AudioPCMFormatInt32 = 4,
};

class AudioFormat : public NS::Referencing<AudioFormat> {
 public:
  static AudioFormat* alloc();
  AudioFormat* initWithStreamDescription(const AudioStreamBasicDescription& description);
  AudioCommonFormat commonFormat() const;
  bool isInterleaved() const;
  UInt32 channelCount() const { return asbd_.mChannelsPerFrame; }
  double sampleRate() const { return asbd_.mSampleRate; }
  const AudioStreamBasicDescription& streamDescription() const { return asbd_; }

 private:
  AudioFormat() = default;
  AudioStreamBasicDescription asbd_{};
};

class AudioEngine;

class AudioNode : public NS::Referencing<AudioNode> {
 public:
  AudioEngine* engine() const { return engine_; }

 protected:
  friend class AudioEngine;
  AudioNode() = default;
  AudioEngine* engine_ = nullptr;
};

class AudioInputNode : public AudioNode {
 public:
  // The node's audio unit; its current device is the engine's input device.
  AudioUnit audioUnit() const { return unit_; }
  // The device's input format (autoreleased); null when there is no device.
  AudioFormat* inputFormatForBus(NS::UInteger bus) const;

 private:
  friend class AudioEngine;
  AudioInputNode();
  ~AudioInputNode() override;
  AudioUnit unit_;
};

using AudioSinkNodeReceiverBlock =
    std::function<OSStatus(const AudioTimeStamp* timestamp, UInt32 frameCount, const AudioBufferList* inputData)>;

class AudioSinkNode : public AudioNode {
 public:
  static AudioSinkNode* alloc();
  AudioSinkNode* initWithReceiverBlock(AudioSinkNodeReceiverBlock block);
  const AudioSinkNodeReceiverBlock& receiverBlock() const { return block_; }

 private:
  AudioSinkNode() = default;
  AudioSinkNodeReceiverBlock block_;
};

class AudioEngine : public NS::Referencing<AudioEngine> {
 public:
  static AudioEngine* alloc();
  AudioEngine* init();

  AudioInputNode* inputNode();  // kept by the engine, made on first use
  void attachNode(AudioNode* node);
  void detachNode(AudioNode* node);
  void connect(AudioNode* from, AudioNode* to, AudioFormat* format);
  void disconnectNodeInput(AudioNode* node);
  void prepare();
  // Runs the input device and hands its buffers to the connected sink. False
  // with an autoreleased error when the device is gone, nothing is connected
  // or the device refuses to start.
  bool startAndReturnError(NS::Error** error);
  void stop();
  bool isRunning() const { return running_; }

 private:
  AudioEngine() = default;
  ~AudioEngine() override;
  static OSStatus Render(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                         AudioBufferList*, const AudioTimeStamp*, void*);
  AudioInputNode* input_ = nullptr;
  std::vector<AudioNode*> attached_;
  AudioSinkNode* sink_ = nullptr;  // connected to the input node
  AudioObjectID device_ = 0;       // running device
  bool running_ = false;
};

}  // namespace AV

#include <AVFoundation/AVSampleBufferAudioRenderer.hpp>
