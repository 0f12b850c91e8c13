// One window or display capture and the process-wide map of captures by
// source id. The producer publishes every captured frame into its own frame
// provider; all bookkeeping other than frame arrival runs on the main queue.
#pragma once
#include <CoreVideo/CoreVideo.h>
#include <ScreenCaptureKit/ScreenCaptureKit.hpp>
#include <frame_provider/frame_provider_state.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pptx_capture {

class OstrelPptxCaptureDelegate;

inline constexpr uint32_t kPixelFormat420v = 0x34323076;
inline constexpr uint32_t kPixelFormatBGRA = 0x42475241;

using StopCompletion = std::function<void(NS::Error* error)>;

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

using ProducerRef = std::shared_ptr<CaptureProducer>;

// The map of live producers and the mutex that guards it (and the frame
// handler's updates of a producer's counters and buffers).
std::unordered_map<std::string, ProducerRef>& Producers();
std::mutex& ProducersMutex();

ProducerRef FindProducer(const std::string& sourceId);

// What the host's status call shows of one producer.
struct ProducerStatus {
  bool starting, ready, failed;
  uint64_t frames;
  int32_t targetFps, appliedFps;
  double cropTop, slideAspect;
  int64_t maximumGapNs;
  uint64_t lateFrames;
  std::string message;
};
// Empty when there is no such producer. On the main queue.
std::optional<ProducerStatus> ProducerStatusOf(const std::string& sourceId);
// The producer's frame provider; null when there is no such producer.
std::shared_ptr<OstrelFrameProviderState> ProducerProvider(const std::string& sourceId);

struct EnsureRequest {
  std::string sourceId;
  uint32_t windowId, displayId;
  int32_t fps;
  uint32_t pixelFormat;
  double cropTop, slideAspect;
};
// Finds or makes the producer, sets its target rate and starts it when it
// has no stream and is neither starting nor failed.
void EnsureProducer(const EnsureRequest& request);
// False when there is no such producer.
bool SetProducerFps(const std::string& sourceId, int32_t fps);
void ApplyLatestProducerFps(const ProducerRef& producer);
void RefreshProducerGeometry(const ProducerRef& producer);
void RefreshAllGeometry();
// Takes the producer out of the map and stops its stream; `completion` (may
// be empty) hears the stop's result, possibly on another thread.
void RetireProducer(const std::string& sourceId, StopCompletion completion);
void RetireAllProducers();

// Begins the content lookup and stream start of a producer (capture_stream.cc).
void StartProducer(const ProducerRef& producer);

std::string DescriptionOf(NS::Error* error, const char* fallback);

}  // namespace pptx_capture
