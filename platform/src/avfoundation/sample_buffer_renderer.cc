// The sample-buffer audio renderer: a playing thread moves each queued
// buffer into the recorded sink once the timeline reaches its time, and asks
// for data on the request queue while less than one second is queued.
#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "render_timeline.h"
#include "renderer_state.h"

namespace AV {
namespace {

constexpr int64_t kWantedQueueNs = 1000000000;
constexpr int64_t kEmptyRequestPauseNs = 10000000;  // after a request that enqueued nothing
constexpr auto kTick = std::chrono::milliseconds(5);

// Live renderers for the test controls, in creation order.
std::mutex registry_lock;
struct Registered {
  SampleBufferAudioRenderer* renderer;
  std::shared_ptr<RendererState> state;
};
std::vector<Registered>& Registry() {
  static auto* list = new std::vector<Registered>();
  return *list;
}

void PlayDueLocked(RendererState& s) {
  int64_t now = s.timeline->NowNs();
  while (!s.queued.empty() && s.queued.front().data.ptsNs < now) {
    s.record.queuedFrames -= s.queued.front().data.frames;
    s.record.played.push_back(std::move(s.queued.front().data));
    s.queued.pop_front();
  }
}

}  // namespace

SampleBufferAudioRenderer* SampleBufferAudioRenderer::alloc() { return new SampleBufferAudioRenderer(); }

SampleBufferAudioRenderer* SampleBufferAudioRenderer::init() {
  state_ = std::make_shared<RendererState>();
  state_->thread = std::thread([this] { Run(); });
  std::lock_guard lock(registry_lock);
  Registry().push_back({this, state_});
  return this;
}

SampleBufferAudioRenderer::~SampleBufferAudioRenderer() {
  if (!state_) return;
  {
    std::lock_guard lock(registry_lock);
    std::erase_if(Registry(), [this](const Registered& r) { return r.renderer == this; });
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->quit = true;
    state_->generation++;
    state_->block = nullptr;
  }
  state_->wake.notify_all();
  state_->thread.join();
  if (state_->queue) dispatch_release(state_->queue);
}

void SampleBufferAudioRenderer::Run() {
  pthread_setname_np(pthread_self(), "qrb-avf-render");
  std::unique_lock lock(state_->mutex);
  RendererState& s = *state_;
  while (!s.quit) {
    PlayDueLocked(s);
    bool ask = s.record.requesting && !s.askPending && s.QueuedNsLocked() < kWantedQueueNs &&
               qrb::avfoundation::HostNowNs() >= s.nextAskNs;
    if (ask) {
      s.askPending = true;
      uint64_t generation = s.generation;
      dispatch_queue_t queue = s.queue;
      lock.unlock();
      AskForData(queue, generation);
      lock.lock();
      continue;
    }
    s.wake.wait_for(lock, kTick);
  }
}

// Runs the request block once on the request queue, unless the request was
// stopped or replaced before the queue got to it.
void SampleBufferAudioRenderer::AskForData(dispatch_queue_t queue, uint64_t generation) {
  std::shared_ptr<RendererState> state = state_;
  dispatch_async(queue, [state, generation] {
    std::unique_lock lock(state->mutex);
    if (generation != state->generation) return;
    dispatch_block_t block = state->block;
    size_t before = state->enqueued;
    state->record.requests++;
    lock.unlock();
    block();
    lock.lock();
    if (generation != state->generation) return;
    state->askPending = false;
    if (state->enqueued == before) state->nextAskNs = qrb::avfoundation::HostNowNs() + kEmptyRequestPauseNs;
    state->wake.notify_all();
  });
}

void SampleBufferAudioRenderer::setAudioOutputDeviceUniqueID(NS::String* uid) {
  std::lock_guard lock(state_->mutex);
  state_->record.deviceUID = uid ? uid->utf8String() : "";
}

NS::String* SampleBufferAudioRenderer::audioOutputDeviceUniqueID() const {
  std::lock_guard lock(state_->mutex);
  return NS::String::string(state_->record.deviceUID.c_str(), NS::UTF8StringEncoding);
}

float SampleBufferAudioRenderer::volume() const {
  std::lock_guard lock(state_->mutex);
  return state_->record.volume;
}

void SampleBufferAudioRenderer::setVolume(float volume) {
  std::lock_guard lock(state_->mutex);
  state_->record.volume = std::clamp(volume, 0.0f, 1.0f);
}

bool SampleBufferAudioRenderer::isMuted() const {
  std::lock_guard lock(state_->mutex);
  return state_->record.muted;
}

void SampleBufferAudioRenderer::setMuted(bool muted) {
  std::lock_guard lock(state_->mutex);
  state_->record.muted = muted;
}

bool SampleBufferAudioRenderer::isReadyForMoreMediaData() const {
  std::lock_guard lock(state_->mutex);
  return state_->QueuedNsLocked() < kWantedQueueNs;
}

void SampleBufferAudioRenderer::requestMediaDataWhenReadyOnQueue(dispatch_queue_t queue, dispatch_block_t block) {
  if (!queue || !block) return;
  dispatch_retain(queue);
  std::lock_guard lock(state_->mutex);
  if (state_->queue) dispatch_release(state_->queue);
  state_->queue = queue;
  state_->block = std::move(block);
  state_->generation++;
  state_->askPending = false;
  state_->nextAskNs = 0;
  state_->record.requesting = true;
  state_->wake.notify_all();
}

void SampleBufferAudioRenderer::stopRequestingMediaData() {
  std::lock_guard lock(state_->mutex);
  state_->generation++;
  state_->block = nullptr;
  state_->askPending = false;
  state_->record.requesting = false;
}

void SampleBufferAudioRenderer::enqueueSampleBuffer(CMSampleBufferRef buffer) {
  const AudioStreamBasicDescription* asbd =
      CMAudioFormatDescriptionGetStreamBasicDescription(CMSampleBufferGetFormatDescription(buffer));
  CMBlockBufferRef data = CMSampleBufferGetDataBuffer(buffer);
  if (!asbd || asbd->mFormatID != kAudioFormatLinearPCM || !asbd->mBytesPerFrame || !data) return;
  int64_t frames = CMSampleBufferGetNumSamples(buffer);
  size_t length = 0;
  char* bytes = nullptr;
  if (CMBlockBufferGetDataPointer(data, 0, nullptr, &length, &bytes) != kCMBlockBufferNoErr) return;
  length = std::min(length, size_t(frames) * asbd->mBytesPerFrame);
  CMTime pts = CMTimeConvertScale(CMSampleBufferGetPresentationTimeStamp(buffer), 1000000000,
                                  kCMTimeRoundingMethod_RoundHalfAwayFromZero);
  QueuedBuffer q{.data = {.ptsNs = pts.value, .frames = frames, .bytes = std::vector<uint8_t>(bytes, bytes + length)},
                 .durationNs = int64_t(double(frames) * 1e9 / asbd->mSampleRate)};
  std::lock_guard lock(state_->mutex);
  state_->record.queuedFrames += frames;
  state_->queued.push_back(std::move(q));
  state_->enqueued++;
}

void SampleBufferAudioRenderer::flush() {
  std::lock_guard lock(state_->mutex);
  state_->queued.clear();
  state_->record.queuedFrames = 0;
  state_->record.flushes++;
}

}  // namespace AV

namespace sim::avfoundation {

size_t LiveRendererCount() {
  std::lock_guard lock(AV::registry_lock);
  return AV::Registry().size();
}

RendererRecord Renderer(size_t index) {
  std::lock_guard lock(AV::registry_lock);
  if (index >= AV::Registry().size()) return {};
  AV::RendererState& s = *AV::Registry()[index].state;
  std::lock_guard state_lock(s.mutex);
  return s.record;
}

namespace {

void PostForEveryRenderer(const char* name) {
  // Held while posting, so no renderer is destroyed under the handlers.
  std::lock_guard lock(AV::registry_lock);
  for (const AV::Registered& r : AV::Registry())
    NS::NotificationCenter::defaultCenter()->postNotification(name, r.renderer);
}

}  // namespace

void PostOutputConfigurationChange() {
  PostForEveryRenderer(AV::SampleBufferAudioRendererOutputConfigurationDidChangeNotification);
}

void PostFlushedAutomatically() {
  PostForEveryRenderer(AV::SampleBufferAudioRendererWasFlushedAutomaticallyNotification);
}

}  // namespace sim::avfoundation
