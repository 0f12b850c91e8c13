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

void StopStartedStream(SC::Stream* stream, StopCompletion completion);

namespace {

void OnMain(std::function<void()> work) { dispatch_async(dispatch_get_main_queue(), std::move(work)); }

void Fail(const ProducerRef& producer, std::string message) {
  producer->failed = true;
  producer->starting = false;
  producer->message = std::move(message);
}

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

void CountFrame(CaptureProducer& p) {
  ++p.frames;
  const int64_t now = SteadyNowNs();
  const int64_t old = p.lastFrameNs.exchange(now);
  if (old <= 0) return;
  const int64_t gap = now - old;
  int64_t seen = p.maximumGapNs;
  while (gap > seen && !p.maximumGapNs.compare_exchange_weak(seen, gap)) {
  }
  if (IsLateFrame(gap, p.targetFps)) ++p.lateFrames;
}

void HandleStop(const ProducerRef& producer, NS::Error* error) {
  std::string message = DescriptionOf(error, "capture stopped");
  OnMain([producer, message] {
    if (producer->stopping) return;
    producer->failed = true;
    producer->ready = false;
    producer->message = message;
  });
}

struct Content {
  SC::ContentFilter* filter = nullptr;  // one reference
  double width = 1, height = 1;
};

// The filter for the producer's window or display, or the failure text.
std::optional<Content> FilterFor(const CaptureProducer& p, SC::ShareableContent* content, std::string* failure) {
  Content out;
  if (p.displayId != 0) {
    for (SC::Display* d : content->displays()) {
      if (d->displayID() != p.displayId) continue;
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
    if (windows[i]->windowID() != p.windowId) continue;
    out.filter = SC::ContentFilter::alloc()->initWithDesktopIndependentWindow(windows[i]);
    out.width = std::max<double>(1, windows[i]->frame().size.width);
    out.height = std::max<double>(1, windows[i]->frame().size.height);
    return out;
  }
  *failure = "Selected application window not found";
  return std::nullopt;
}

SC::StreamConfiguration* ConfigurationFor(const CaptureProducer& p, const Content& c, int32_t fps) {
  const CaptureGeometry g = ComputeCaptureGeometry(c.width, c.height, p.cropTop, p.slideAspect);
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
  k->setPixelFormat(p.pixelFormat);
  return k;
}

void MakeDelegate(const ProducerRef& producer) {
  OstrelPptxCaptureDelegate* d = OstrelPptxCaptureDelegate::create();
  d->setFrameHandler([producer](CMSampleBufferRef sample) { CaptureProducers::Process().PublishFrame(producer, sample); });
  d->setStopHandler([producer](NS::Error* error) { HandleStop(producer, error); });
  if (producer->delegate) producer->delegate->release();
  producer->delegate = d;
}

void FinishStart(const ProducerRef& producer, SC::Stream* stream, int32_t fps, bool ok, std::string failure) {
  producer->starting = false;
  if (producer->stopping) {
    StopCompletion parked = std::exchange(producer->pendingStop, nullptr);
    if (ok) {
      StopStartedStream(stream, std::move(parked));
    } else if (parked) {
      parked(nullptr);
    }
    return;
  }
  if (!ok) {
    producer->failed = true;
    producer->message = std::move(failure);
    return;
  }
  producer->appliedFps = fps;
  producer->message.clear();
  if (producer->targetFps != fps) ApplyLatestProducerFps(producer);
}

void StartStream(const ProducerRef& producer, Content content) {
  const int32_t target = producer->targetFps;
  const int32_t fps = target < 1 ? 1 : target;
  if (producer->configuration) producer->configuration->release();
  producer->configuration = ConfigurationFor(*producer, content, fps);
  MakeDelegate(producer);
  if (producer->sampleQueue) dispatch_release(producer->sampleQueue);
  producer->sampleQueue = dispatch_queue_create(QRB_VENDOR_PREFIX ".pptx.capture", DISPATCH_QUEUE_SERIAL);
  producer->stream = SC::Stream::alloc()->init(content.filter, producer->configuration, producer->delegate);
  content.filter->release();
  NS::Error* error = nullptr;
  if (!producer->stream->addStreamOutput(producer->delegate, SC::StreamOutputTypeScreen, producer->sampleQueue,
                                         &error)) {
    Fail(producer, DescriptionOf(error, "stream output failed"));
    if (error) error->release();
    return;
  }
  SC::Stream* stream = producer->stream->retain();
  stream->startCapture([producer, stream, fps](NS::Error* startError) {
    const bool ok = !startError;
    std::string failure = DescriptionOf(startError, "");
    OnMain([producer, stream, fps, ok, failure] {
      FinishStart(producer, stream, fps, ok, failure);
      stream->release();
    });
  });
}

}  // namespace

void CaptureProducers::PublishFrame(const ProducerRef& producer, CMSampleBufferRef sample) {
  if (!sample || producer->stopping || !CMSampleBufferDataIsReady(sample)) return;
  CVImageBufferRef image = CMSampleBufferGetImageBuffer(sample);
  if (!image || !FrameIsComplete(sample)) return;
  std::lock_guard lock(mutex_);
  if (producer->stopping) return;
  CountFrame(*producer);
  CVPixelBufferRetain(image);
  if (producer->latestPixelBuffer) CVPixelBufferRelease(producer->latestPixelBuffer);
  producer->latestPixelBuffer = image;
  const uint64_t n = producer->publishedFrames++;
  if (IOSurfaceRef surface = CVPixelBufferGetIOSurface(image); surface && producer->state) {
    producer->state->Publish(surface, uint32_t(CVPixelBufferGetWidth(image)), uint32_t(CVPixelBufferGetHeight(image)),
                             producer->pixelFormat, n + 1, image, true);
  }
  producer->ready = true;
  CFRetain(sample);
  if (producer->latestSampleBuffer) CFRelease(producer->latestSampleBuffer);
  producer->latestSampleBuffer = sample;
}

void StartProducer(const ProducerRef& producer) {
  SC::ShareableContent::getShareableContent(true, false, [producer](SC::ShareableContent* content, NS::Error* error) {
    // The content is valid only during this call: the filter is made here.
    std::string failure;
    std::optional<Content> found;
    if (error || !content) {
      failure = DescriptionOf(error, "shareable content unavailable");
    } else {
      found = FilterFor(*producer, content, &failure);
    }
    OnMain([producer, found, failure] {
      if (producer->stopping) {
        if (found) found->filter->release();
        return;
      }
      if (!found) return Fail(producer, failure);
      StartStream(producer, *found);
    });
  });
}

}  // namespace pptx_capture
