// SCStream: delivers the content of one window or display at the configured
// interval on the output's queue, as IOSurface-backed sample buffers from a
// pool of `queueDepth` buffers that are reused only once nobody holds them.
#include <CoreVideo/CoreVideo.h>
#include <ScreenCaptureKit/ScreenCaptureKit.hpp>
#include <mach/mach_time.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "frame_fill.h"
#include "sim_state.h"

namespace SC {

using qrb::sim::screencapturekit::Step;

struct StreamCore {
  std::mutex mutex;
  std::condition_variable wake;
  Stream* owner = nullptr;  // null once the stream is freed
  unsigned index = 0;
  uint32_t windowId = 0, displayId = 0;
  StreamConfiguration* configuration = nullptr;  // own copy
  StreamDelegate* delegate = nullptr;            // retained
  StreamDelegate* output = nullptr;              // retained
  dispatch_queue_t queue = nullptr;              // retained
  bool running = false, quit = false;
  std::thread thread;
  qrb::sck::FramePool pool;
  uint64_t updates = 0, frames = 0, poolExhausted = 0;

  ~StreamCore() {
    if (configuration) configuration->release();
    if (delegate) delegate->release();
    if (output) output->release();
    if (queue) dispatch_release(queue);
  }
};

namespace {

struct Registry {
  std::mutex mutex;
  unsigned next = 1;
  std::vector<std::shared_ptr<StreamCore>> cores;
};

Registry& Streams() {
  static Registry* r = new Registry();
  return *r;
}

std::chrono::nanoseconds IntervalOf(const StreamConfiguration* c) {
  CMTime t = c->minimumFrameInterval();
  if (!CMTIME_IS_VALID(t) || t.value <= 0 || t.timescale <= 0) return std::chrono::nanoseconds(16'666'667);
  return std::chrono::nanoseconds(t.value * 1'000'000'000 / t.timescale);
}

void Deliver(const std::shared_ptr<StreamCore>& core, CMSampleBufferRef sample) {
  StreamDelegate* output = core->output;
  output->retain();
  dispatch_async(core->queue, [core, output, sample] {
    Stream* owner;
    {
      std::lock_guard lock(core->mutex);
      owner = core->owner;
    }
    output->streamDidOutputSampleBuffer(owner, sample, StreamOutputTypeScreen);
    CFRelease(sample);
    output->release();
  });
}

// One tick: a free pool buffer filled with the source's picture, or none.
void ProduceFrame(const std::shared_ptr<StreamCore>& core) {
  CMSampleBufferRef sample = nullptr;
  {
    std::lock_guard lock(core->mutex);
    if (!core->running || !core->output || !core->queue) return;
    uint8_t color[4];
    qrb::sck::SourceColor(core->windowId ? core->windowId : core->displayId, color);
    CVPixelBufferRef buffer = core->pool.Take(core->configuration);
    if (!buffer) {
      ++core->poolExhausted;
      return;
    }
    qrb::sck::FillFrame(buffer, color, core->frames + 1);
    CMSampleTimingInfo timing{kCMTimeInvalid, CMTimeMake(int64_t(mach_absolute_time()), 1), kCMTimeInvalid};
    CMSampleBufferCreateReadyWithImageBuffer(nullptr, buffer, nullptr, &timing, &sample);
    CVPixelBufferRelease(buffer);
    ++core->frames;
  }
  long status = qrb::sck::NextFrameStatus();
  if (status >= 0) {
    CFArrayRef attachments = CMSampleBufferGetSampleAttachmentsArray(sample, true);
    auto* dict = (CFMutableDictionaryRef)CFArrayGetValueAtIndex(attachments, 0);
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberLongType, &status);
    CFDictionarySetValue(dict, StreamFrameInfoStatus, number);
    CFRelease(number);
  }
  Deliver(core, sample);
}

void RunFrames(std::shared_ptr<StreamCore> core) {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock lock(core->mutex);
  while (!core->quit) {
    next += IntervalOf(core->configuration);
    if (core->wake.wait_until(lock, next, [&] { return core->quit; })) break;
    lock.unlock();
    ProduceFrame(core);
    lock.lock();
    // A late tick does not make a burst of frames.
    next = std::max(next, std::chrono::steady_clock::now() - IntervalOf(core->configuration));
  }
}

void StartFrames(const std::shared_ptr<StreamCore>& core) {
  std::lock_guard lock(core->mutex);
  core->running = true;
  core->quit = false;
  core->thread = std::thread(RunFrames, core);
}

// Stops the frame thread; false when the stream was not running.
bool StopFrames(const std::shared_ptr<StreamCore>& core) {
  std::thread thread;
  {
    std::lock_guard lock(core->mutex);
    if (!core->running) return false;
    core->running = false;
    core->quit = true;
    thread.swap(core->thread);
  }
  core->wake.notify_all();
  if (thread.joinable()) thread.join();
  return true;
}

std::shared_ptr<StreamCore> FindCore(unsigned index) {
  std::lock_guard lock(Streams().mutex);
  for (auto& c : Streams().cores)
    if (c->index == index) return c;
  return nullptr;
}

}  // namespace

Stream* Stream::alloc() { return new Stream(); }

Stream* Stream::init(ContentFilter* filter, StreamConfiguration* configuration, StreamDelegate* delegate) {
  auto core = std::make_shared<StreamCore>();
  core->owner = this;
  core->windowId = filter->windowID();
  core->displayId = filter->displayID();
  core->configuration = configuration->copy();
  if (delegate) core->delegate = delegate->retain();
  {
    std::lock_guard lock(Streams().mutex);
    core->index = Streams().next++;
    Streams().cores.push_back(core);
  }
  core_ = core;
  return this;
}

Stream::~Stream() {
  if (!core_) return;
  std::shared_ptr<StreamCore> core = std::move(core_);
  StopFrames(core);
  {
    std::lock_guard lock(core->mutex);
    core->owner = nullptr;
  }
  std::lock_guard lock(Streams().mutex);
  std::erase(Streams().cores, core);
}

bool Stream::addStreamOutput(StreamDelegate* output, StreamOutputType type, dispatch_queue_t queue, NS::Error** error) {
  if (error) *error = nullptr;
  if (auto failure = qrb::sck::TakeAddOutputFailure()) {
    if (*failure && error) *error = qrb::sck::MakeError(StreamErrorInternalError, "Failed to add stream output");
    return false;
  }
  if (type != StreamOutputTypeScreen || !output) return true;  // audio is never produced
  std::shared_ptr<StreamCore> core = core_;
  std::lock_guard lock(core->mutex);
  if (core->output) core->output->release();
  core->output = output->retain();
  if (queue) dispatch_retain(queue);
  if (core->queue) dispatch_release(core->queue);
  core->queue = queue ? queue : dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0);
  if (!queue) dispatch_retain(core->queue);
  return true;
}

void Stream::startCapture(CompletionHandler handler) {
  std::shared_ptr<StreamCore> core = core_;
  qrb::sck::RunOrHold(Step::kStart, [core, handler = std::move(handler)] {
    if (qrb::sck::TakeStartFailure()) {
      NS::Error* error = qrb::sck::MakeError(StreamErrorFailedToStart, "Failed to start the stream");
      handler(error);
      error->release();
      return;
    }
    StartFrames(core);
    handler(nullptr);
  });
}

void Stream::stopCapture(CompletionHandler handler) {
  std::shared_ptr<StreamCore> core = core_;
  qrb::sck::RunOrHold(Step::kStop, [core, handler = std::move(handler)] {
    if (!StopFrames(core)) {
      NS::Error* error = qrb::sck::MakeError(StreamErrorAttemptToStopStreamState, "The stream is not running");
      handler(error);
      error->release();
      return;
    }
    handler(nullptr);
  });
}

void Stream::updateConfiguration(StreamConfiguration* configuration, CompletionHandler handler) {
  std::shared_ptr<StreamCore> core = core_;
  StreamConfiguration* copy = configuration->copy();
  {
    std::lock_guard lock(core->mutex);
    ++core->updates;
  }
  qrb::sck::RunOrHold(Step::kUpdate, [core, copy, handler = std::move(handler)] {
    if (qrb::sck::TakeUpdateFailure()) {
      copy->release();
      NS::Error* error = qrb::sck::MakeError(StreamErrorInternalError, "Failed to update the stream configuration");
      handler(error);
      error->release();
      return;
    }
    {
      std::lock_guard lock(core->mutex);
      core->configuration->release();
      core->configuration = copy;
    }
    handler(nullptr);
  });
}

}  // namespace SC

namespace qrb::sim::screencapturekit {

bool StopStream(unsigned stream, std::optional<long> code, const std::string& description) {
  std::shared_ptr<SC::StreamCore> core = SC::FindCore(stream);
  if (!core || !SC::StopFrames(core)) return false;
  SC::StreamDelegate* delegate = core->delegate;
  if (!delegate) return true;
  delegate->retain();
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), [core, delegate, code, description] {
    NS::Error* error = code ? sck::MakeError(*code, description) : nullptr;
    SC::Stream* owner;
    {
      std::lock_guard lock(core->mutex);
      owner = core->owner;
    }
    delegate->streamDidStopWithError(owner, error);
    if (error) error->release();
    delegate->release();
  });
  return true;
}

std::vector<StreamInfo> Streams() {
  std::vector<std::shared_ptr<SC::StreamCore>> cores;
  {
    std::lock_guard lock(SC::Streams().mutex);
    cores = SC::Streams().cores;
  }
  std::vector<StreamInfo> out;
  for (auto& c : cores) {
    std::lock_guard lock(c->mutex);
    const SC::StreamConfiguration* k = c->configuration;
    out.push_back(StreamInfo{
        .index = c->index,
        .running = c->running,
        .windowId = c->windowId,
        .displayId = c->displayId,
        .sourceRect = k->sourceRect(),
        .width = k->width(),
        .height = k->height(),
        .intervalValue = k->minimumFrameInterval().value,
        .intervalTimescale = k->minimumFrameInterval().timescale,
        .queueDepth = long(k->queueDepth()),
        .pixelFormat = k->pixelFormat(),
        .showsCursor = k->showsCursor(),
        .capturesAudio = k->capturesAudio(),
        .sampleRate = long(k->sampleRate()),
        .channelCount = long(k->channelCount()),
        .updates = c->updates,
        .frames = c->frames,
        .poolExhausted = c->poolExhausted,
        .poolSurfaces = c->pool.SurfaceIds(),
    });
  }
  return out;
}

}  // namespace qrb::sim::screencapturekit
