// ScreenCaptureKit over the simulated window server: shareable content
// (windows and displays), content filters, stream configurations and streams
// that deliver IOSurface-backed sample buffers at the configured interval.
// Completion handlers run on the layer's own threads, as on macOS.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGDirectDisplay.h>
#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGWindow.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <CoreMedia/CMTime.h>
#include <Foundation/Foundation.hpp>
#include <dispatch/dispatch.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace SC {

// Error domain and the codes the layer produces.
extern const char* const StreamErrorDomain;
enum StreamErrorCode : NS::Integer {
  StreamErrorUserDeclined = -3801,
  StreamErrorFailedToStart = -3802,
  StreamErrorInternalError = -3805,
  StreamErrorAttemptToStopStreamState = -3808,
};

// Key of the first sample attachment dictionary: a CFNumber with the
// frame's status.
extern const CFStringRef StreamFrameInfoStatus;
enum FrameStatus : NS::Integer {
  FrameStatusComplete = 0,
  FrameStatusIdle = 1,
  FrameStatusBlank = 2,
  FrameStatusSuspended = 3,
  FrameStatusStarted = 4,
  FrameStatusStopped = 5,
};

enum StreamOutputType : NS::Integer { StreamOutputTypeScreen = 0, StreamOutputTypeAudio = 1 };

class Window : public NS::Referencing<Window> {
 public:
  static Window* create(CGWindowID id, CGRect frame);  // one reference
  CGWindowID windowID() const { return id_; }
  CGRect frame() const { return frame_; }

 private:
  Window() = default;
  CGWindowID id_ = 0;
  CGRect frame_{};
};

class Display : public NS::Referencing<Display> {
 public:
  static Display* create(CGDirectDisplayID id, CGRect frame);  // one reference
  CGDirectDisplayID displayID() const { return id_; }
  NS::Integer width() const { return NS::Integer(frame_.size.width); }
  NS::Integer height() const { return NS::Integer(frame_.size.height); }
  CGRect frame() const { return frame_; }

 private:
  Display() = default;
  CGDirectDisplayID id_ = 0;
  CGRect frame_{};
};

class ShareableContent : public NS::Referencing<ShareableContent> {
 public:
  using CompletionHandler = std::function<void(ShareableContent* content, NS::Error* error)>;
  // Takes a snapshot of the window server now and hands it (or an error) to
  // the handler on another thread. Content and error are valid during the call.
  static void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                                  CompletionHandler handler);
  const std::vector<Window*>& windows() const { return windows_; }
  const std::vector<Display*>& displays() const { return displays_; }

 private:
  friend struct ContentAccess;
  ShareableContent() = default;
  ~ShareableContent() override;
  std::vector<Window*> windows_;    // one reference each
  std::vector<Display*> displays_;  // one reference each
};

class ContentFilter : public NS::Referencing<ContentFilter> {
 public:
  static ContentFilter* alloc();
  ContentFilter* init(Display* display, const std::vector<NS::Object*>& excludingApplications,
                      const std::vector<Window*>& exceptingWindows);
  ContentFilter* initWithDesktopIndependentWindow(Window* window);
  CGWindowID windowID() const { return windowId_; }
  CGDirectDisplayID displayID() const { return displayId_; }
  CGRect contentRect() const { return rect_; }

 private:
  ContentFilter() = default;
  CGWindowID windowId_ = 0;
  CGDirectDisplayID displayId_ = 0;
  CGRect rect_{};
};

class StreamConfiguration : public NS::Referencing<StreamConfiguration> {
 public:
  static StreamConfiguration* alloc();
  StreamConfiguration* init();
  StreamConfiguration* copy() const;  // one reference

  CGRect sourceRect() const { return sourceRect_; }
  void setSourceRect(CGRect r) { sourceRect_ = r; }
  size_t width() const { return width_; }
  void setWidth(size_t w) { width_ = w; }
  size_t height() const { return height_; }
  void setHeight(size_t h) { height_ = h; }
  CMTime minimumFrameInterval() const { return minimumFrameInterval_; }
  void setMinimumFrameInterval(CMTime t) { minimumFrameInterval_ = t; }
  NS::Integer queueDepth() const { return queueDepth_; }
  void setQueueDepth(NS::Integer d) { queueDepth_ = d; }
  bool showsCursor() const { return showsCursor_; }
  void setShowsCursor(bool v) { showsCursor_ = v; }
  bool capturesAudio() const { return capturesAudio_; }
  void setCapturesAudio(bool v) { capturesAudio_ = v; }
  NS::Integer sampleRate() const { return sampleRate_; }
  void setSampleRate(NS::Integer v) { sampleRate_ = v; }
  NS::Integer channelCount() const { return channelCount_; }
  void setChannelCount(NS::Integer v) { channelCount_ = v; }
  OSType pixelFormat() const { return pixelFormat_; }
  void setPixelFormat(OSType f) { pixelFormat_ = f; }

 private:
  StreamConfiguration() = default;
  CGRect sourceRect_{};  // empty: the whole content
  size_t width_ = 1920, height_ = 1080;
  CMTime minimumFrameInterval_{0, 0, 0, 0};  // invalid: as fast as the content changes (60 here)
  NS::Integer queueDepth_ = 3;
  bool showsCursor_ = true, capturesAudio_ = false;
  NS::Integer sampleRate_ = 48000, channelCount_ = 2;
  OSType pixelFormat_ = 0x42475241;
};

// One still image of a filter's content.
class ScreenshotManager {
 public:
  // The handler gets an image (valid during the call; retain it to keep it)
  // or an error, on one of the layer's threads.
  using CompletionHandler = std::function<void(CGImageRef image, NS::Error* error)>;
  static void captureImageWithFilter(ContentFilter* filter, StreamConfiguration* configuration,
                                     CompletionHandler handler);
};

class Stream;

// Stands for an object adopting SCStreamOutput and SCStreamDelegate. The
// stream keeps a reference while it can still call it.
class StreamDelegate : public NS::Referencing<StreamDelegate> {
 public:
  virtual void streamDidOutputSampleBuffer(Stream*, CMSampleBufferRef, StreamOutputType) {}
  virtual void streamDidStopWithError(Stream*, NS::Error*) {}

 protected:
  StreamDelegate() = default;
};

struct StreamCore;

class Stream : public NS::Referencing<Stream> {
 public:
  using CompletionHandler = std::function<void(NS::Error* error)>;
  static Stream* alloc();
  Stream* init(ContentFilter* filter, StreamConfiguration* configuration, StreamDelegate* delegate);
  // False (and a new error in *error when error is not null, one reference)
  // when the output cannot be added.
  bool addStreamOutput(StreamDelegate* output, StreamOutputType type, dispatch_queue_t queue, NS::Error** error);
  void startCapture(CompletionHandler handler);
  void stopCapture(CompletionHandler handler);
  void updateConfiguration(StreamConfiguration* configuration, CompletionHandler handler);

 private:
  Stream() = default;
  ~Stream() override;
  std::shared_ptr<StreamCore> core_;
};

}  // namespace SC
