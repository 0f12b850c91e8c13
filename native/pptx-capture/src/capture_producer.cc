// One producer's life outside its start: construction, status, frame-rate
// changes in place, geometry refreshes and shut-down with its asynchronous
// stop.
#include "capture_producer.h"

#include <optional>
#include <utility>

#include "capture_delegate.h"
#include "capture_geometry.h"

namespace pptx_capture {
namespace {

CMTime IntervalFor(int32_t rate) { return CMTimeMake(1, rate); }

}  // namespace

void OnMain(std::function<void()> work) { dispatch_async(dispatch_get_main_queue(), std::move(work)); }

std::string DescriptionOf(NS::Error* error, const char* fallback) {
  if (error && error->localizedDescription()) return error->localizedDescription()->utf8String();
  return fallback;
}

CaptureProducer::CaptureProducer(const EnsureRequest& r)
    : windowId_(r.windowId),
      displayId_(r.displayId),
      pixelFormat_(r.pixelFormat),
      cropTop_(r.cropTop),
      slideAspect_(r.slideAspect),
      targetFps_(r.fps) {}

CaptureProducer::~CaptureProducer() {
  if (stream_) stream_->release();
  if (configuration_) configuration_->release();
  if (delegate_) delegate_->release();
  if (sampleQueue_) dispatch_release(sampleQueue_);
}

void CaptureProducer::Ensure(int32_t fps) {
  targetFps_ = fps;
  if (!stream_ && !starting_ && !failed_) {
    starting_ = true;
    Start();
  }
}

ProducerStatus CaptureProducer::Status() const {
  return ProducerStatus{.starting = starting_,
                        .ready = ready_,
                        .failed = failed_,
                        .frames = frames_,
                        .targetFps = targetFps_,
                        .appliedFps = appliedFps_,
                        .cropTop = cropTop_,
                        .slideAspect = slideAspect_,
                        .maximumGapNs = maximumGapNs_,
                        .lateFrames = lateFrames_,
                        .message = message_};
}

void CaptureProducer::SetFps(int32_t fps) {
  if (targetFps_.exchange(fps) != fps) {
    lastFrameNs_ = 0;
    maximumGapNs_ = 0;
    lateFrames_ = 0;
  }
  if (stream_ && appliedFps_ != fps) ApplyLatestFps();
}

void CaptureProducer::ApplyLatestFps() {
  if (stopping_ || !stream_ || !configuration_ || geometryRefreshInFlight_) return;
  bool idle = false;
  if (!fpsUpdateInFlight_.compare_exchange_strong(idle, true)) return;
  const int32_t rate = ClampFps(targetFps_);
  SC::StreamConfiguration* copy = configuration_->copy();
  copy->setMinimumFrameInterval(IntervalFor(rate));
  copy->setQueueDepth(2);
  stream_->updateConfiguration(copy, [self = shared_from_this(), rate](NS::Error* error) {
    std::string failure = error ? DescriptionOf(error, "") : std::string();
    const bool ok = !error;
    OnMain([self, rate, ok, failure] {
      if (self->stopping_) return;
      if (ok) {
        self->appliedFps_ = rate;
        self->message_.clear();
      } else {
        self->message_ = failure;
      }
      self->fpsUpdateInFlight_ = false;
      if (self->failed_) return;
      if (self->targetFps_ != self->appliedFps_) self->ApplyLatestFps();
    });
  });
  copy->release();
}

void CaptureProducer::FinishGeometryRefresh() {
  geometryRefreshInFlight_ = false;
  if (geometryRefreshPending_.exchange(false)) {
    RefreshGeometry();
  } else if (targetFps_ != appliedFps_) {
    ApplyLatestFps();
  }
}

void CaptureProducer::ApplyGeometry(CGRect frame) {
  const CaptureGeometry g = ComputeCaptureGeometry(frame.size.width, frame.size.height, cropTop_, slideAspect_);
  const int32_t target = targetFps_;
  const int32_t rate = target < 1 ? 1 : target;
  SC::StreamConfiguration* copy = configuration_->copy();
  copy->setSourceRect(CGRectMake(g.x, g.y, g.width, g.height));
  copy->setWidth(size_t(g.outputWidth));
  copy->setHeight(size_t(g.outputHeight));
  copy->setMinimumFrameInterval(IntervalFor(rate));
  stream_->updateConfiguration(copy, [self = shared_from_this(), copy, rate](NS::Error* error) {
    const bool ok = !error;
    OnMain([self, copy, rate, ok] {
      if (ok && !self->stopping_) {
        if (self->configuration_) self->configuration_->release();
        self->configuration_ = copy->retain();
        self->appliedFps_ = rate;
      }
      copy->release();
      self->FinishGeometryRefresh();
    });
  });
}

void CaptureProducer::RefreshGeometry() {
  if (stopping_ || !(slideAspect_ > 0) || windowId_ == 0) return;
  geometryRefreshPending_ = true;
  bool idle = false;
  if (!geometryRefreshInFlight_.compare_exchange_strong(idle, true)) return;
  geometryRefreshPending_ = false;
  SC::ShareableContent::getShareableContent(false, false, [self = shared_from_this()](SC::ShareableContent* content,
                                                                                     NS::Error* error) {
    std::optional<CGRect> frame;
    if (content && !error)
      for (SC::Window* w : content->windows())
        if (w->windowID() == self->windowId_) {
          frame = w->frame();
          break;
        }
    const bool lookedUp = content && !error;
    OnMain([self, frame, lookedUp] {
      if (self->stopping_ || !self->stream_ || !self->configuration_ || !lookedUp || !frame) {
        self->geometryRefreshInFlight_ = false;
        return;
      }
      self->ApplyGeometry(*frame);
    });
  });
}

void StopStream(SC::Stream* stream, StopCompletion completion) {
  stream->stopCapture([stream, completion = std::move(completion)](NS::Error* error) {
    const bool notRunning = error && error->code() == SC::StreamErrorAttemptToStopStreamState &&
                            error->domain() && std::string(error->domain()->utf8String()) == SC::StreamErrorDomain;
    if (completion) completion(notRunning ? nullptr : error);
    stream->release();
  });
}

void CaptureProducer::MarkRetiring() {
  stopping_ = true;
  ready_ = false;
}

void CaptureProducer::ShutDown(StopCompletion completion) {
  state_->Clear();
  if (latestPixelBuffer_) CVPixelBufferRelease(std::exchange(latestPixelBuffer_, nullptr));
  if (latestSampleBuffer_) CFRelease(std::exchange(latestSampleBuffer_, nullptr));
  SC::Stream* stream = std::exchange(stream_, nullptr);
  if (configuration_) std::exchange(configuration_, nullptr)->release();
  if (delegate_) std::exchange(delegate_, nullptr)->release();
  if (!stream) {
    if (completion) completion(nullptr);
    return;
  }
  if (starting_) {
    pendingStop_ = std::move(completion);
    stream->release();  // the start completion holds its own reference
    return;
  }
  StopStream(stream, std::move(completion));  // gives the reference back when done
}

}  // namespace pptx_capture
