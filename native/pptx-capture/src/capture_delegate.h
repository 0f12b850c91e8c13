// The stream output and stream delegate of one producer: it hands screen
// samples and stop events to two handlers that hold the producer.
#pragma once
#include <ScreenCaptureKit/ScreenCaptureKit.hpp>

#include <functional>

namespace pptx_capture {

class OstrelPptxCaptureDelegate : public SC::StreamDelegate {
 public:
  using FrameHandler = std::function<void(CMSampleBufferRef sample)>;
  using StopHandler = std::function<void(NS::Error* error)>;

  static OstrelPptxCaptureDelegate* create() { return new OstrelPptxCaptureDelegate(); }
  // Set before the delegate is given to a stream, never changed after.
  void setFrameHandler(FrameHandler handler) { frameHandler_ = std::move(handler); }
  void setStopHandler(StopHandler handler) { stopHandler_ = std::move(handler); }

  void streamDidOutputSampleBuffer(SC::Stream*, CMSampleBufferRef sample, SC::StreamOutputType type) override {
    if (type == SC::StreamOutputTypeScreen && CMSampleBufferIsValid(sample) && frameHandler_) frameHandler_(sample);
  }
  void streamDidStopWithError(SC::Stream*, NS::Error* error) override {
    if (stopHandler_) stopHandler_(error);
  }

 private:
  OstrelPptxCaptureDelegate() = default;
  FrameHandler frameHandler_;
  StopHandler stopHandler_;
};

}  // namespace pptx_capture
