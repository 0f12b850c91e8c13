// A producer's stream: content lookup, filter, configuration and start, and
// the publication of every complete captured frame into its provider.
#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "capture_delegate.h"
#include "capture_geometry.h"
#include "capture_producer.h"

#ifndef QRB_VENDOR_PREFIX
#define QRB_VENDOR_PREFIX "com.example"
#endif

namespace pptx_capture {
namespace {

// True for samples without a status and for complete ones.
bool FrameIsComplete(CMSampleBufferRef sample) {
  CFArrayRef attachments = CMSampleBufferGetSampleAttachmentsArray(sample, false);
  if (!attachments || CFArrayGetCount(attachments) == 0) return true;
  auto dict = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(attachments, 0));
  if (!dict) return true;
  const void* value = nullptr;
  if (!CFDictionaryGetValueIfPresent(dict, SC::StreamFrameInfoStatus, &value)) return true;
  long status = -1;
  if (!value || CFGetTypeID(value) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongType, &status))
    return false;
  return status == SC::FrameStatusComplete;
}

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct CaptureProducer::Content {
  SC::ContentFilter* filter = nullptr;  // one reference
  double width = 1, height = 1;
};

void CaptureProducer::Fail(std::string message) {
  failed_ = true;
  starting_ = false;
  message_ = std::move(message);
}

void CaptureProducer::CountFrame() {
  ++frames_;
  const int64_t now = SteadyNowNs();
  const int64_t old = lastFrameNs_.exchange(now);
  if (old <= 0) return;
  const int64_t gap = now - old;
  int64_t seen = maximumGapNs_;
  while (gap > seen && !maximumGapNs_.compare_exchange_weak(seen, gap)) {
  }
  if (IsLateFrame(gap, targetFps_)) ++lateFrames_;
}

bool CaptureProducer::Takes(CMSampleBufferRef sample) const {
  if (!sample || stopping_ || !CMSampleBufferDataIsReady(sample)) return false;
  CVImageBufferRef image = CMSampleBufferGetImageBuffer(sample);
  return image && FrameIsComplete(sample);
}

void CaptureProducer::Publish(CMSampleBufferRef sample) {
  if (stopping_) return;
  CVImageBufferRef image = CMSampleBufferGetImageBuffer(sample);
  CountFrame();
  CVPixelBufferRetain(image);
  if (latestPixelBuffer_) CVPixelBufferRelease(latestPixelBuffer_);
  latestPixelBuffer_ = image;
  const uint64_t n = publishedFrames_++;
  if (IOSurfaceRef surface = CVPixelBufferGetIOSurface(image); surface && state_) {
    state_->Publish(surface, uint32_t(CVPixelBufferGetWidth(image)), uint32_t(CVPixelBufferGetHeight(image)),
                    pixelFormat_, n + 1, image, true);
  }
  ready_ = true;
  CFRetain(sample);
  if (latestSampleBuffer_) CFRelease(latestSampleBuffer_);
  latestSampleBuffer_ = sample;
}

void CaptureProducers::PublishFrame(const ProducerRef& producer, CMSampleBufferRef sample) {
  if (!producer->Takes(sample)) return;
  std::lock_guard lock(mutex_);
  producer->Publish(sample);
}

void CaptureProducer::HandleStop(NS::Error* error) {
  std::string message = DescriptionOf(error, "capture stopped");
  OnMain([self = shared_from_this(), message] {
    if (self->stopping_) return;
    self->failed_ = true;
    self->ready_ = false;
    self->message_ = message;
  });
}

std::optional<CaptureProducer::Content> CaptureProducer::FilterFor(SC::ShareableContent* content,
                                                                   std::string* failure) const {
  Content out;
  if (displayId_ != 0) {
    for (SC::Display* d : content->displays()) {
      if (d->displayID() != displayId_) continue;
      out.filter = SC::ContentFilter::alloc()->init(d, {}, {});
      out.width = std::max<double>(1, double(d->width()));
      out.height = std::max<double>(1, double(d->height()));
      return out;
    }
    *failure = "Selected display not found";
    return std::nullopt;
  }
  const std::vector<SC::Window*> windows = content->windows();
  for (size_t i = 0; i < windows.size(); ++i) {
    if (windows[i]->windowID() != windowId_) continue;
    out.filter = SC::ContentFilter::alloc()->initWithDesktopIndependentWindow(windows[i]);
    out.width = std::max<double>(1, windows[i]->frame().size.width);
    out.height = std::max<double>(1, windows[i]->frame().size.height);
    return out;
  }
  *failure = "Selected application window not found";
  return std::nullopt;
}

SC::StreamConfiguration* CaptureProducer::ConfigurationFor(const Content& c, int32_t fps) const {
  const CaptureGeometry g = ComputeCaptureGeometry(c.width, c.height, cropTop_, slideAspect_);
  SC::StreamConfiguration* k = SC::StreamConfiguration::alloc()->init();
  k->setSourceRect(CGRectMake(g.x, g.y, g.width, g.height));
  k->setWidth(size_t(g.outputWidth));
  k->setHeight(size_t(g.outputHeight));
  k->setMinimumFrameInterval(CMTimeMake(1, fps));
  k->setQueueDepth(2);
  k->setShowsCursor(false);
  k->setCapturesAudio(false);
  k->setSampleRate(48000);
  k->setChannelCount(2);
  k->setPixelFormat(pixelFormat_);
  return k;
}

void CaptureProducer::MakeDelegate() {
  OstrelPptxCaptureDelegate* d = OstrelPptxCaptureDelegate::create();
  d->setFrameHandler([self = shared_from_this()](CMSampleBufferRef sample) {
    CaptureProducers::Process().PublishFrame(self, sample);
  });
  d->setStopHandler([self = shared_from_this()](NS::Error* error) { self->HandleStop(error); });
  if (delegate_) delegate_->release();
  delegate_ = d;
}

void CaptureProducer::FinishStart(SC::Stream* stream, int32_t fps, bool ok, std::string failure) {
  starting_ = false;
  if (stopping_) {
    StopCompletion parked = std::exchange(pendingStop_, nullptr);
    if (ok) {
      StopStream(stream->retain(), std::move(parked));
    } else if (parked) {
      parked(nullptr);
    }
    return;
  }
  if (!ok) {
    failed_ = true;
    message_ = std::move(failure);
    return;
  }
  appliedFps_ = fps;
  message_.clear();
  if (targetFps_ != fps) ApplyLatestFps();
}

void CaptureProducer::StartStream(Content content) {
  const int32_t target = targetFps_;
  const int32_t fps = target < 1 ? 1 : target;
  if (configuration_) configuration_->release();
  configuration_ = ConfigurationFor(content, fps);
  MakeDelegate();
  if (sampleQueue_) dispatch_release(sampleQueue_);
  sampleQueue_ = dispatch_queue_create(QRB_VENDOR_PREFIX ".pptx.capture", DISPATCH_QUEUE_SERIAL);
  stream_ = SC::Stream::alloc()->init(content.filter, configuration_, delegate_);
  content.filter->release();
  NS::Error* error = nullptr;
  if (!stream_->addStreamOutput(delegate_, SC::StreamOutputTypeScreen, sampleQueue_, &error)) {
    Fail(DescriptionOf(error, "stream output failed"));
    if (error) error->release();
    return;
  }
  SC::Stream* stream = stream_->retain();
  stream->startCapture([self = shared_from_this(), stream, fps](NS::Error* startError) {
    const bool ok = !startError;
    std::string failure = DescriptionOf(startError, "");
    OnMain([self, stream, fps, ok, failure] {
      self->FinishStart(stream, fps, ok, failure);
      stream->release();
    });
  });
}

void CaptureProducer::Start() {
  SC::ShareableContent::getShareableContent(true, false, [self = shared_from_this()](SC::ShareableContent* content,
                                                                                    NS::Error* error) {
    // The content is valid only during this call: the filter is made here.
    std::string failure;
    std::optional<Content> found;
    if (error || !content) {
      failure = DescriptionOf(error, "shareable content unavailable");
    } else {
      found = self->FilterFor(content, &failure);
    }
    OnMain([self, found, failure] {
      if (self->stopping_) {
        if (found) found->filter->release();
        return;
      }
      if (!found) return self->Fail(failure);
      self->StartStream(*found);
    });
  });
}

}  // namespace pptx_capture
