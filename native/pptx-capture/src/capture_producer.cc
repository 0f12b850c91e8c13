// The producer map, frame-rate changes in place, geometry refreshes and
// retirement with its asynchronous stop.
#include "capture_producer.h"

#include <optional>
#include <utility>

#include "capture_delegate.h"
#include "capture_geometry.h"

namespace pptx_capture {
namespace {

void OnMain(std::function<void()> work) { dispatch_async(dispatch_get_main_queue(), std::move(work)); }

CMTime IntervalFor(int32_t rate) { return CMTimeMake(1, rate); }

}  // namespace

CaptureProducer::~CaptureProducer() {
  if (stream) stream->release();
  if (configuration) configuration->release();
  if (delegate) delegate->release();
  if (sampleQueue) dispatch_release(sampleQueue);
}

std::unordered_map<std::string, ProducerRef>& Producers() {
  // Left to the process's end on purpose: sample queues may still look.
  static auto* producers = [] {
    auto* map = new std::unordered_map<std::string, ProducerRef>();
    map->max_load_factor(1.0f);
    return map;
  }();
  return *producers;
}

std::mutex& ProducersMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

std::string DescriptionOf(NS::Error* error, const char* fallback) {
  if (error && error->localizedDescription()) return error->localizedDescription()->utf8String();
  return fallback;
}

ProducerRef FindProducer(const std::string& sourceId) {
  std::lock_guard lock(ProducersMutex());
  auto it = Producers().find(sourceId);
  return it == Producers().end() ? nullptr : it->second;
}

std::optional<ProducerStatus> ProducerStatusOf(const std::string& sourceId) {
  ProducerRef p = FindProducer(sourceId);
  if (!p) return std::nullopt;
  return ProducerStatus{.starting = p->starting,
                        .ready = p->ready,
                        .failed = p->failed,
                        .frames = p->frames,
                        .targetFps = p->targetFps,
                        .appliedFps = p->appliedFps,
                        .cropTop = p->cropTop,
                        .slideAspect = p->slideAspect,
                        .maximumGapNs = p->maximumGapNs,
                        .lateFrames = p->lateFrames,
                        .message = p->message};
}

std::shared_ptr<OstrelFrameProviderState> ProducerProvider(const std::string& sourceId) {
  std::lock_guard lock(ProducersMutex());
  auto it = Producers().find(sourceId);
  return it == Producers().end() ? nullptr : it->second->state;
}

void EnsureProducer(const EnsureRequest& r) {
  ProducerRef producer;
  {
    std::lock_guard lock(ProducersMutex());
    ProducerRef& slot = Producers()[r.sourceId];
    if (!slot) {
      slot = std::make_shared<CaptureProducer>();
      slot->sourceId = r.sourceId;
      slot->windowId = r.windowId;
      slot->displayId = r.displayId;
      slot->targetFps = r.fps;
      slot->pixelFormat = r.pixelFormat;
      slot->cropTop = r.cropTop;
      slot->slideAspect = r.slideAspect;
    }
    producer = slot;
  }
  producer->targetFps = r.fps;
  if (!producer->stream && !producer->starting && !producer->failed) {
    producer->starting = true;
    StartProducer(producer);
  }
}

bool SetProducerFps(const std::string& sourceId, int32_t fps) {
  ProducerRef producer = FindProducer(sourceId);
  if (!producer) return false;
  if (producer->targetFps.exchange(fps) != fps) {
    producer->lastFrameNs = 0;
    producer->maximumGapNs = 0;
    producer->lateFrames = 0;
  }
  if (producer->stream && producer->appliedFps != fps) ApplyLatestProducerFps(producer);
  return true;
}

void ApplyLatestProducerFps(const ProducerRef& producer) {
  if (!producer || producer->stopping || !producer->stream || !producer->configuration ||
      producer->geometryRefreshInFlight)
    return;
  bool idle = false;
  if (!producer->fpsUpdateInFlight.compare_exchange_strong(idle, true)) return;
  const int32_t rate = ClampFps(producer->targetFps);
  SC::StreamConfiguration* copy = producer->configuration->copy();
  copy->setMinimumFrameInterval(IntervalFor(rate));
  copy->setQueueDepth(2);
  producer->stream->updateConfiguration(copy, [producer, rate](NS::Error* error) {
    std::string failure = error ? DescriptionOf(error, "") : std::string();
    const bool ok = !error;
    OnMain([producer, rate, ok, failure] {
      if (producer->stopping) return;
      if (ok) {
        producer->appliedFps = rate;
        producer->message.clear();
      } else {
        producer->message = failure;
      }
      producer->fpsUpdateInFlight = false;
      if (producer->failed) return;
      if (producer->targetFps != producer->appliedFps) ApplyLatestProducerFps(producer);
    });
  });
  copy->release();
}

namespace {

void FinishGeometryRefresh(const ProducerRef& producer) {
  producer->geometryRefreshInFlight = false;
  if (producer->geometryRefreshPending.exchange(false)) {
    RefreshProducerGeometry(producer);
  } else if (producer->targetFps != producer->appliedFps) {
    ApplyLatestProducerFps(producer);
  }
}

void ApplyGeometry(const ProducerRef& producer, CGRect frame) {
  const CaptureGeometry g =
      ComputeCaptureGeometry(frame.size.width, frame.size.height, producer->cropTop, producer->slideAspect);
  const int32_t target = producer->targetFps;
  const int32_t rate = target < 1 ? 1 : target;
  SC::StreamConfiguration* copy = producer->configuration->copy();
  copy->setSourceRect(CGRectMake(g.x, g.y, g.width, g.height));
  copy->setWidth(size_t(g.outputWidth));
  copy->setHeight(size_t(g.outputHeight));
  copy->setMinimumFrameInterval(IntervalFor(rate));
  producer->stream->updateConfiguration(copy, [producer, copy, rate](NS::Error* error) {
    const bool ok = !error;
    OnMain([producer, copy, rate, ok] {
      if (ok && !producer->stopping) {
        if (producer->configuration) producer->configuration->release();
        producer->configuration = copy->retain();
        producer->appliedFps = rate;
      }
      copy->release();
      FinishGeometryRefresh(producer);
    });
  });
}

}  // namespace

void RefreshProducerGeometry(const ProducerRef& producer) {
  if (!producer || producer->stopping || !(producer->slideAspect > 0) || producer->windowId == 0) return;
  producer->geometryRefreshPending = true;
  bool idle = false;
  if (!producer->geometryRefreshInFlight.compare_exchange_strong(idle, true)) return;
  producer->geometryRefreshPending = false;
  SC::ShareableContent::getShareableContent(false, false, [producer](SC::ShareableContent* content, NS::Error* error) {
    std::optional<CGRect> frame;
    if (content && !error)
      for (SC::Window* w : content->windows())
        if (w->windowID() == producer->windowId) {
          frame = w->frame();
          break;
        }
    const bool lookedUp = content && !error;
    OnMain([producer, frame, lookedUp] {
      if (producer->stopping || !producer->stream || !producer->configuration || !lookedUp || !frame) {
        producer->geometryRefreshInFlight = false;
        return;
      }
      ApplyGeometry(producer, *frame);
    });
  });
}

void RefreshAllGeometry() {
  std::vector<ProducerRef> all;
  {
    std::lock_guard lock(ProducersMutex());
    for (auto& [id, p] : Producers()) all.push_back(p);
  }
  for (auto& p : all) RefreshProducerGeometry(p);
}

namespace {

// Stops the stream; "not running" counts as stopped.
void StopStream(SC::Stream* stream, StopCompletion completion) {
  stream->stopCapture([stream, completion = std::move(completion)](NS::Error* error) {
    const bool notRunning = error && error->code() == SC::StreamErrorAttemptToStopStreamState &&
                            error->domain() && std::string(error->domain()->utf8String()) == SC::StreamErrorDomain;
    if (completion) completion(notRunning ? nullptr : error);
    stream->release();
  });
}

}  // namespace

void RetireProducer(const std::string& sourceId, StopCompletion completion) {
  ProducerRef producer;
  {
    std::lock_guard lock(ProducersMutex());
    auto it = Producers().find(sourceId);
    if (it == Producers().end()) {
      if (completion) completion(nullptr);
      return;
    }
    producer = it->second;
    producer->stopping = true;
    producer->ready = false;
    Producers().erase(it);
  }
  producer->state->Clear();
  if (producer->latestPixelBuffer) CVPixelBufferRelease(std::exchange(producer->latestPixelBuffer, nullptr));
  if (producer->latestSampleBuffer) CFRelease(std::exchange(producer->latestSampleBuffer, nullptr));
  SC::Stream* stream = std::exchange(producer->stream, nullptr);
  if (producer->configuration) std::exchange(producer->configuration, nullptr)->release();
  if (producer->delegate) std::exchange(producer->delegate, nullptr)->release();
  if (!stream) {
    if (completion) completion(nullptr);
    return;
  }
  if (producer->starting) {
    producer->pendingStop = std::move(completion);
    stream->release();  // the start completion holds its own reference
    return;
  }
  StopStream(stream, std::move(completion));  // gives the reference back when done
}

void RetireAllProducers() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(ProducersMutex());
    for (auto& [id, p] : Producers()) ids.push_back(id);
  }
  for (auto& id : ids) RetireProducer(id, nullptr);
}

// Used by the start completion of capture_stream.cc.
void StopStartedStream(SC::Stream* stream, StopCompletion completion) { StopStream(stream->retain(), std::move(completion)); }

}  // namespace pptx_capture
