// One window or display capture, inside the core: its stream, its frame
// provider and the counters the status shows. The binding sees producers
// only through `CaptureProducers` (capture_producers.h).
#pragma once
#include <CoreVideo/CoreVideo.h>
#include <ScreenCaptureKit/ScreenCaptureKit.hpp>

#include <atomic>
#include <string>

#include "capture_producers.h"

namespace pptx_capture {

class OstrelPptxCaptureDelegate;

struct CaptureProducer {
  ~CaptureProducer();

  std::shared_ptr<OstrelFrameProviderState> state = OstrelFrameProviderState::Make();
  std::string sourceId;
  uint32_t windowId = 0;
  uint32_t displayId = 0;
  SC::Stream* stream = nullptr;                       // owned
  SC::StreamConfiguration* configuration = nullptr;   // owned
  OstrelPptxCaptureDelegate* delegate = nullptr;      // owned
  dispatch_queue_t sampleQueue = nullptr;             // owned
  std::atomic<bool> stopping{false};
  StopCompletion pendingStop;
  std::atomic<bool> starting{false};
  std::atomic<bool> ready{false};
  std::atomic<bool> failed{false};
  std::atomic<uint64_t> frames{0};
  std::atomic<int64_t> lastFrameNs{0};
  std::atomic<int64_t> maximumGapNs{0};
  std::atomic<uint64_t> lateFrames{0};
  std::atomic<int32_t> targetFps{5};
  std::atomic<int32_t> appliedFps{0};
  std::atomic<bool> fpsUpdateInFlight{false};
  double cropTop = 0;
  double slideAspect = 0;
  std::atomic<bool> geometryRefreshInFlight{false};
  std::atomic<bool> geometryRefreshPending{false};
  uint32_t pixelFormat = kPixelFormatBGRA;
  CVPixelBufferRef latestPixelBuffer = nullptr;  // one retain
  CMSampleBufferRef latestSampleBuffer = nullptr;  // one retain
  std::atomic<uint64_t> publishedFrames{0};
  std::string message;  // main queue only
};

void ApplyLatestProducerFps(const ProducerRef& producer);
void RefreshProducerGeometry(const ProducerRef& producer);
// Begins the content lookup and stream start of a producer (capture_stream.cc).
void StartProducer(const ProducerRef& producer);
// Lets go of a producer taken out of the map: its frames and buffers, then
// its stream, whose stop `completion` (may be empty) hears.
void ShutDownProducer(const ProducerRef& producer, StopCompletion completion);

}  // namespace pptx_capture
