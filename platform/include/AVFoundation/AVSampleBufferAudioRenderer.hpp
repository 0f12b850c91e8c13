// Sample-buffer audio playback: a renderer takes CoreMedia audio sample
// buffers stamped on the timeline of the synchronizer it was added to and
// plays each once the timeline has passed its time. While it has a request
// block and less than one second is queued, it calls the block on the given
// queue. Reference counted like the Foundation classes; a synchronizer keeps
// its renderers.
#pragma once
#include <CoreMedia/CoreMedia.h>
#include <AppKit/NSNotificationCenter.hpp>
#include <dispatch/dispatch.h>

#include <memory>
#include <vector>

namespace AV {

// Posted through the default notification center with the renderer as object.
inline constexpr const char* SampleBufferAudioRendererOutputConfigurationDidChangeNotification =
    "AVSampleBufferAudioRendererOutputConfigurationDidChangeNotification";
inline constexpr const char* SampleBufferAudioRendererWasFlushedAutomaticallyNotification =
    "AVSampleBufferAudioRendererWasFlushedAutomaticallyNotification";

struct RenderTimeline;
struct RendererState;

class SampleBufferAudioRenderer : public NS::Referencing<SampleBufferAudioRenderer> {
 public:
  static SampleBufferAudioRenderer* alloc();
  SampleBufferAudioRenderer* init();

  // A device UID; any string is taken, an unknown one plays nowhere audible.
  void setAudioOutputDeviceUniqueID(NS::String* uid);
  NS::String* audioOutputDeviceUniqueID() const;
  float volume() const;
  void setVolume(float volume);  // clamped to 0..1
  bool isMuted() const;
  void setMuted(bool muted);

  bool isReadyForMoreMediaData() const;
  // Replaces any earlier request; the block runs on `queue` (retained).
  void requestMediaDataWhenReadyOnQueue(dispatch_queue_t queue, dispatch_block_t block);
  // No call of the block starts afterwards.
  void stopRequestingMediaData();
  // A retained audio sample buffer with PCM data; others are ignored.
  void enqueueSampleBuffer(CMSampleBufferRef buffer);
  // Drops every queued buffer that has not played.
  void flush();

 private:
  friend class SampleBufferRenderSynchronizer;
  SampleBufferAudioRenderer() = default;
  ~SampleBufferAudioRenderer() override;
  void Run();
  void AskForData(dispatch_queue_t queue, uint64_t generation);
  std::shared_ptr<RendererState> state_;
};

class SampleBufferRenderSynchronizer : public NS::Referencing<SampleBufferRenderSynchronizer> {
 public:
  static SampleBufferRenderSynchronizer* alloc();
  SampleBufferRenderSynchronizer* init();

  void addRenderer(SampleBufferAudioRenderer* renderer);
  void setDelaysRateChangeUntilHasSufficientMediaData(bool delays) { delays_ = delays; }
  bool delaysRateChangeUntilHasSufficientMediaData() const { return delays_; }
  float rate() const;
  // The timeline goes on from where it stands at the new rate.
  void setRate(float rate);
  CMTime currentTime() const;

 private:
  SampleBufferRenderSynchronizer() = default;
  ~SampleBufferRenderSynchronizer() override;
  std::shared_ptr<RenderTimeline> timeline_;
  std::vector<SampleBufferAudioRenderer*> renderers_;
  bool delays_ = true;
};

}  // namespace AV
