// The render synchronizer: owns the timeline its renderers play on.
#include <AVFoundation/AVSampleBufferAudioRenderer.hpp>

#include "render_timeline.h"
#include "renderer_state.h"

namespace qrb::avfoundation {
namespace {

std::mutex hold_lock;
int64_t held_since = -1;  // while held
int64_t held_total = 0;

}  // namespace

int64_t TimelineHostNs() {
  std::lock_guard lock(hold_lock);
  return (held_since >= 0 ? held_since : HostNowNs()) - held_total;
}

}  // namespace qrb::avfoundation

namespace sim::avfoundation {

void HoldTimelines(bool hold) {
  using namespace qrb::avfoundation;
  std::lock_guard lock(hold_lock);
  if (hold && held_since < 0) held_since = HostNowNs();
  if (!hold && held_since >= 0) {
    held_total += HostNowNs() - held_since;
    held_since = -1;
  }
}

}  // namespace sim::avfoundation

namespace AV {

SampleBufferRenderSynchronizer* SampleBufferRenderSynchronizer::alloc() { return new SampleBufferRenderSynchronizer(); }

SampleBufferRenderSynchronizer* SampleBufferRenderSynchronizer::init() {
  timeline_ = std::make_shared<RenderTimeline>();
  return this;
}

SampleBufferRenderSynchronizer::~SampleBufferRenderSynchronizer() {
  for (SampleBufferAudioRenderer* r : renderers_) r->release();
}

void SampleBufferRenderSynchronizer::addRenderer(SampleBufferAudioRenderer* renderer) {
  if (!renderer || !timeline_) return;
  renderers_.push_back(renderer->retain());
  std::lock_guard lock(renderer->state_->mutex);
  renderer->state_->timeline = timeline_;
}

float SampleBufferRenderSynchronizer::rate() const { return timeline_ ? float(timeline_->Rate()) : 0; }

void SampleBufferRenderSynchronizer::setRate(float rate) {
  if (timeline_) timeline_->SetRate(rate);
}

CMTime SampleBufferRenderSynchronizer::currentTime() const {
  return timeline_ ? CMTimeMake(timeline_->NowNs(), 1000000000) : kCMTimeZero;
}

}  // namespace AV
