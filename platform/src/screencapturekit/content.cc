// Shareable content (a snapshot of the window server's windows and
// displays), content filters and stream configurations.
#include <AppKit/AppKit.hpp>
#include <CoreFoundation/CFRuntime.h>
#include <ScreenCaptureKit/ScreenCaptureKit.hpp>

#include "sim_state.h"

namespace SC {

const char* const StreamErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";

namespace {
constinit ::qrb::cf::Immortal<__CFString> frameInfoStatusStorage{::qrb::cf::kConstant, "SCStreamFrameInfoStatus"};
}
const CFStringRef StreamFrameInfoStatus = &frameInfoStatusStorage.value;

Window* Window::create(CGWindowID id, CGRect frame) {
  auto* w = new Window();
  w->id_ = id;
  w->frame_ = frame;
  return w;
}

Display* Display::create(CGDirectDisplayID id, CGRect frame) {
  auto* d = new Display();
  d->id_ = id;
  d->frame_ = frame;
  return d;
}

struct ContentAccess {
  // The windows of other applications, from the window list.
  static void AddOtherApplicationsWindows(ShareableContent* content) {
    CFArrayRef list = CGWindowListCopyWindowInfo(kCGWindowListOptionAll, kCGNullWindowID);
    for (CFIndex i = 0; list && i < CFArrayGetCount(list); ++i) {
      auto entry = CFDictionaryRef(CFArrayGetValueAtIndex(list, i));
      auto number = CFNumberRef(CFDictionaryGetValue(entry, kCGWindowNumber));
      auto boundsDict = CFDictionaryRef(CFDictionaryGetValue(entry, kCGWindowBounds));
      int64_t id = 0;
      CGRect bounds{};
      if (!number || !CFNumberGetValue(number, kCFNumberSInt64Type, &id) || id <= 0) continue;
      CGRectMakeWithDictionaryRepresentation(boundsDict, &bounds);
      content->windows_.push_back(Window::create(CGWindowID(id), bounds));
    }
    if (list) CFRelease(list);
  }

  static ShareableContent* Snapshot() {
    auto* content = new ShareableContent();
    for (NS::Window* w : NS::Window::windows())
      content->windows_.push_back(Window::create(CGWindowID(w->windowNumber()), w->frame()));
    AddOtherApplicationsWindows(content);
    uint32_t count = 0;
    CGDirectDisplayID ids[32];
    if (CGGetActiveDisplayList(32, ids, &count) == kCGErrorSuccess)
      for (uint32_t i = 0; i < count; ++i) content->displays_.push_back(Display::create(ids[i], CGDisplayBounds(ids[i])));
    return content;
  }
};

ShareableContent::~ShareableContent() {
  for (Window* w : windows_) w->release();
  for (Display* d : displays_) d->release();
}

void ShareableContent::getShareableContent(bool, bool, CompletionHandler handler) {
  // The picture of the server is taken now, on the caller's thread.
  auto failure = qrb::sck::TakeContentFailure();
  ShareableContent* content = failure ? nullptr : ContentAccess::Snapshot();
  qrb::sck::RunOrHold(qrb::sim::screencapturekit::Step::kContent, [content, failure, handler = std::move(handler)] {
    NS::Error* error = failure ? qrb::sck::MakeError(failure->code, failure->description) : nullptr;
    handler(content, error);
    if (content) content->release();
    if (error) error->release();
  });
}

ContentFilter* ContentFilter::alloc() { return new ContentFilter(); }

ContentFilter* ContentFilter::init(Display* display, const std::vector<NS::Object*>&, const std::vector<Window*>&) {
  displayId_ = display->displayID();
  rect_ = CGRectMake(0, 0, display->frame().size.width, display->frame().size.height);
  return this;
}

ContentFilter* ContentFilter::initWithDesktopIndependentWindow(Window* window) {
  windowId_ = window->windowID();
  rect_ = CGRectMake(0, 0, window->frame().size.width, window->frame().size.height);
  return this;
}

StreamConfiguration* StreamConfiguration::alloc() { return new StreamConfiguration(); }
StreamConfiguration* StreamConfiguration::init() { return this; }

StreamConfiguration* StreamConfiguration::copy() const {
  auto* c = new StreamConfiguration();
  c->sourceRect_ = sourceRect_;
  c->width_ = width_;
  c->height_ = height_;
  c->minimumFrameInterval_ = minimumFrameInterval_;
  c->queueDepth_ = queueDepth_;
  c->showsCursor_ = showsCursor_;
  c->capturesAudio_ = capturesAudio_;
  c->sampleRate_ = sampleRate_;
  c->channelCount_ = channelCount_;
  c->pixelFormat_ = pixelFormat_;
  return c;
}

}  // namespace SC
