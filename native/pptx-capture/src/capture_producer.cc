// One producer's frame-rate changes in place, geometry refreshes and
// shut-down with its asynchronous stop.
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

std::string DescriptionOf(NS::Error* error, const char* fallback) {
  if (error && error->localizedDescription()) return error->localizedDescription()->utf8String();
  return fallback;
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

void ShutDownProducer(const ProducerRef& producer, StopCompletion completion) {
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

// Used by the start completion of capture_stream.cc.
void StopStartedStream(SC::Stream* stream, StopCompletion completion) { StopStream(stream->retain(), std::move(completion)); }

}  // namespace pptx_capture
