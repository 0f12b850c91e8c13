// A display link that drives a Metal layer: once added to a thread's run
// loop it calls its delegate on that thread at each refresh (within its
// preferred rate range), with a free drawable of the layer and the times the
// frame is due (targetTimestamp) and will be on screen
// (targetPresentationTimestamp), in host seconds. A refresh at which the
// layer has no free drawable calls nothing. Presenting the update's drawable
// shows it at its target presentation time.
#pragma once
#include <CoreFoundation/CFRunLoop.h>
#include <QuartzCore/CAMetalLayer.hpp>

#include <cstdint>

namespace CA {

class MetalDisplayLink;

struct FrameRateRange {
  float minimum = 0, maximum = 0, preferred = 0;
};

class MetalDisplayLinkUpdate {
 public:
  MetalDrawable* drawable() const { return drawable_; }
  double targetTimestamp() const { return target_; }
  double targetPresentationTimestamp() const { return presentation_; }

 private:
  friend class MetalDisplayLink;
  MetalDrawable* drawable_ = nullptr;
  double target_ = 0, presentation_ = 0;
};

class MetalDisplayLinkDelegate {
 public:
  virtual ~MetalDisplayLinkDelegate() = default;
  virtual void metalDisplayLinkNeedsUpdate(MetalDisplayLink* link, MetalDisplayLinkUpdate* update) = 0;
};

class MetalDisplayLink : public NS::Referencing<MetalDisplayLink> {
 public:
  // One reference for the caller, or null when no link can be made.
  static MetalDisplayLink* create(MetalLayer* layer);

  // Not retained (a weak delegate, as in Cocoa).
  void setDelegate(MetalDisplayLinkDelegate* delegate) { delegate_ = delegate; }
  MetalDisplayLinkDelegate* delegate() const { return delegate_; }
  void setPreferredFrameLatency(float latency) { latency_ = latency; }
  float preferredFrameLatency() const { return latency_; }
  void setPreferredFrameRateRange(FrameRateRange range) { range_ = range; }
  FrameRateRange preferredFrameRateRange() const { return range_; }
  bool isPaused() const { return paused_; }
  void setPaused(bool paused) { paused_ = paused; }

  // On the thread whose loop it is; invalidate on the same thread.
  void addToRunLoop(CFRunLoopRef loop, CFStringRef mode);
  void invalidate();

 private:
  class Source;
  explicit MetalDisplayLink(MetalLayer* layer);
  ~MetalDisplayLink() override;
  void fire(uint64_t refreshNs, uint64_t periodNs);

  MetalLayer* layer_;  // retained
  MetalDisplayLinkDelegate* delegate_ = nullptr;
  float latency_ = 2;
  FrameRateRange range_{};
  bool paused_ = false;
  Source* source_ = nullptr;
  CFRunLoopRef loop_ = nullptr;
};

}  // namespace CA
