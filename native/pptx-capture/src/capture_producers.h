// The process's window and display captures by source id: what the binding
// sees of the core. Each producer publishes every captured frame into its
// own frame provider; all bookkeeping other than frame arrival runs on the
// main queue.
#pragma once
#include <CoreMedia/CMSampleBuffer.h>
#include <Foundation/Foundation.hpp>
#include <frame_provider/frame_provider_state.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace pptx_capture {

inline constexpr uint32_t kPixelFormat420v = 0x34323076;
inline constexpr uint32_t kPixelFormatBGRA = 0x42475241;

using StopCompletion = std::function<void(NS::Error* error)>;

struct EnsureRequest {
  std::string sourceId;
  uint32_t windowId, displayId;
  int32_t fps;
  uint32_t pixelFormat;
  double cropTop, slideAspect;
};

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

struct CaptureProducer;
using ProducerRef = std::shared_ptr<CaptureProducer>;

class CaptureProducers {
 public:
  // The one map of the process, left to the process's end on purpose:
  // sample queues may still look.
  static CaptureProducers& Process();

  // Finds or makes the producer, sets its target rate and starts it when it
  // has no stream and is neither starting nor failed.
  void Ensure(const EnsureRequest& request);
  // False when there is no such producer.
  bool SetFps(const std::string& sourceId, int32_t fps);
  // Empty when there is no such producer. On the main queue.
  std::optional<ProducerStatus> StatusOf(const std::string& sourceId) const;
  // The producer's frame provider; null when there is no such producer.
  std::shared_ptr<OstrelFrameProviderState> ProviderOf(const std::string& sourceId) const;
  void RefreshAllGeometry();
  // Takes the producer out of the map and stops its stream; `completion` (may
  // be empty) hears the stop's result, possibly on another thread.
  void Retire(const std::string& sourceId, StopCompletion completion);
  void RetireAll();

  ProducerRef Find(const std::string& sourceId) const;
  // Publishes one captured frame of a producer, unless it is being retired;
  // on the producer's sample queue (capture_stream.cc).
  void PublishFrame(const ProducerRef& producer, CMSampleBufferRef sample);

 private:
  CaptureProducers();

  // Guards the map, and the frame publication's updates of a producer's
  // counters and buffers against its retirement.
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ProducerRef> producers_;
};

std::string DescriptionOf(NS::Error* error, const char* fallback);

}  // namespace pptx_capture
