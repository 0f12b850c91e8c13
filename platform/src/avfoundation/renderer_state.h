// What a sample-buffer renderer shares with its playing thread and with the
// request blocks it has handed to a queue (which may outlive it).
#pragma once
#include <AVFoundation/AVSampleBufferAudioRenderer.hpp>
#include <sim/avfoundation.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "render_timeline.h"

namespace AV {

struct QueuedBuffer {
  sim::avfoundation::PlayedBuffer data;
  int64_t durationNs;
};

struct RendererState {
  std::mutex mutex;
  std::condition_variable wake;
  std::shared_ptr<RenderTimeline> timeline = std::make_shared<RenderTimeline>();
  sim::avfoundation::RendererRecord record;
  std::deque<QueuedBuffer> queued;
  dispatch_queue_t queue = nullptr;  // retained
  dispatch_block_t block;
  uint64_t generation = 0;  // counts requests and stops
  bool askPending = false;
  int64_t nextAskNs = 0;
  size_t enqueued = 0;
  bool quit = false;
  std::thread thread;

  int64_t QueuedNsLocked() const {
    int64_t ns = 0;
    for (const QueuedBuffer& b : queued) ns += b.durationNs;
    return ns;
  }
};

}  // namespace AV
