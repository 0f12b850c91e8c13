// One window or display capture, inside the core: its stream, its frame
// provider and the counters the status shows. The binding sees producers
// only through `CaptureProducers` (capture_producers.h). Everything but
// frame arrival runs on the main queue.
#pragma once
#include <CoreVideo/CoreVideo.h>
#include <ScreenCaptureKit/ScreenCaptureKit.hpp>

#include <atomic>
#include <optional>
#include <string>

#include "capture_producers.h"

namespace pptx_capture {

class OstrelPptxCaptureDelegate;

class CaptureProducer : public std::enable_shared_from_this<CaptureProducer> {
 public:
  explicit CaptureProducer(const EnsureRequest& request);
  ~CaptureProducer();
  CaptureProducer(const CaptureProducer&) = delete;
  CaptureProducer& operator=(const CaptureProducer&) = delete;

  // Sets the target rate and starts the producer when it has no stream and
  // is neither starting nor failed.
  void Ensure(int32_t fps);
  // Changes the rate in place; a new rate forgets the frame gaps seen so far.
  void SetFps(int32_t fps);
  ProducerStatus Status() const;
  const std::shared_ptr<OstrelFrameProviderState>& provider() const { return state_; }
  void RefreshGeometry();

  // Under the map's lock: from here on no frame is published.
  void MarkRetiring();
  // After MarkRetiring: lets go of the frames and buffers, then of the
  // stream, whose stop `completion` (may be empty) hears.
  void ShutDown(StopCompletion completion);

  // On the sample queue: whether the sample is a complete frame the
  // producer may still take.
  bool Takes(CMSampleBufferRef sample) const;
  // Under the map's lock, after Takes: counts the frame, keeps it as the
  // latest and publishes it, unless the producer is being retired.
  void Publish(CMSampleBufferRef sample);

  // Read-outs for the core's tests.
  bool fpsUpdateInFlight() const { return fpsUpdateInFlight_; }
  uint64_t publishedFrames() const { return publishedFrames_; }

 private:
  struct Content;

  // capture_producer.cc: rate changes and geometry refreshes in place.
  void ApplyLatestFps();
  void ApplyGeometry(CGRect frame);
  void FinishGeometryRefresh();

  // capture_stream.cc: content lookup, configuration and start.
  void Start();
  void StartStream(Content content);
  void FinishStart(SC::Stream* stream, int32_t fps, bool ok, std::string failure);
  void Fail(std::string message);
  std::optional<Content> FilterFor(SC::ShareableContent* content, std::string* failure) const;
  SC::StreamConfiguration* ConfigurationFor(const Content& content, int32_t fps) const;
  void MakeDelegate();
  void CountFrame();
  void HandleStop(NS::Error* error);

  const std::shared_ptr<OstrelFrameProviderState> state_ = OstrelFrameProviderState::Make();
  const uint32_t windowId_;
  const uint32_t displayId_;
  const uint32_t pixelFormat_;
  const double cropTop_;
  const double slideAspect_;
  SC::Stream* stream_ = nullptr;                       // owned
  SC::StreamConfiguration* configuration_ = nullptr;   // owned
  OstrelPptxCaptureDelegate* delegate_ = nullptr;      // owned
  dispatch_queue_t sampleQueue_ = nullptr;             // owned
  std::atomic<bool> stopping_{false};
  StopCompletion pendingStop_;
  std::atomic<bool> starting_{false};
  std::atomic<bool> ready_{false};
  std::atomic<bool> failed_{false};
  std::atomic<uint64_t> frames_{0};
  std::atomic<int64_t> lastFrameNs_{0};
  std::atomic<int64_t> maximumGapNs_{0};
  std::atomic<uint64_t> lateFrames_{0};
  std::atomic<int32_t> targetFps_;
  std::atomic<int32_t> appliedFps_{0};
  std::atomic<bool> fpsUpdateInFlight_{false};
  std::atomic<bool> geometryRefreshInFlight_{false};
  std::atomic<bool> geometryRefreshPending_{false};
  CVPixelBufferRef latestPixelBuffer_ = nullptr;   // one retain
  CMSampleBufferRef latestSampleBuffer_ = nullptr;  // one retain
  std::atomic<uint64_t> publishedFrames_{0};
  std::string message_;  // main queue only
};

// Stops a stream; "not running" counts as stopped. Takes over one reference.
void StopStream(SC::Stream* stream, StopCompletion completion);
void OnMain(std::function<void()> work);

}  // namespace pptx_capture
