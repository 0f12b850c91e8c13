// Reading a frame's generation tag on the GPU. The host draws a 64-bit tag
// as 128 black and white pixels into row y, columns x .. x + 127 of a BGRA
// frame: four 32-bit words w0..w3, pixel x + 32n + b carrying bit b of word
// n, a bit set when the pixel's luma is above one half. The value is
// w1 * 2^32 + w0; w2 and w3 are the complements of w0 and w1.
#pragma once
#include <IOSurface/IOSurfaceRef.h>
#include <Metal/Metal.hpp>
#include <dispatch/dispatch.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>

namespace qrb::frame_tag {

constexpr uint32_t kTagPixels = 128;
constexpr int32_t kMaxReadsInFlight = 8;

struct TagReadResult {
  uint32_t words[4] = {};
  std::string code = "GPU_FRAME_TAG_READ_FAILED";
  std::string message;  // empty when the read succeeded
};

// Whether a tag at (x, y) lies inside a surface of this size.
bool TagFits(size_t width, size_t height, uint32_t x, uint32_t y);
// The tag's value as a decimal string.
std::string TagToken(const uint32_t words[4]);

// One per loaded plug-in, shared by every pending read: the Metal objects,
// set up by the first read, the count of reads in flight and the queue they
// run on.
class TagReader {
 public:
  TagReader();
  ~TagReader();
  TagReader(const TagReader&) = delete;
  TagReader& operator=(const TagReader&) = delete;

  // Takes one of the eight places for a read; false when all are taken.
  bool TryAcceptRead();
  void FinishRead();
  // Refuses further reads and waits until no queued read's work is left on
  // the queue, so none runs once the plug-in's environment has gone.
  void Close();
  bool closed() const { return closed_.load(std::memory_order_acquire); }
  // The host's surface pointer, retained, when the reader is open and it
  // names a live BGRA surface that a tag at (x, y) fits in; null otherwise.
  IOSurfaceRef RetainReadableSurface(const void* pointer, uint32_t x, uint32_t y) const;

  // Counts one read's work on the queue, from before it is queued until its
  // worker is done with it.
  class QueuedWork {
   public:
    explicit QueuedWork(TagReader& reader);
    ~QueuedWork();
    QueuedWork(const QueuedWork&) = delete;
    QueuedWork& operator=(const QueuedWork&) = delete;

   private:
    TagReader& reader_;
  };
  dispatch_queue_t queue() const { return queue_; }

  // The GPU work of one read, on a worker of the queue; blocks until the
  // command buffer has completed.
  TagReadResult Read(IOSurfaceRef surface, uint32_t x, uint32_t y);

 private:
  bool EnsureSetUp(std::string* message);
  void Dispatch(MTL::Texture* texture, MTL::Buffer* words, uint32_t x, uint32_t y, TagReadResult* result);

  std::mutex mutex_;  // guards the set-up
  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* command_queue_ = nullptr;
  // Set last: once it is set the Metal objects are used without the lock.
  std::atomic<MTL::ComputePipelineState*> pipeline_{nullptr};
  std::atomic<int32_t> in_flight_{0};
  std::atomic<bool> closed_{false};
  std::mutex queued_mutex_;
  std::condition_variable queued_done_;
  int32_t queued_ = 0;
  dispatch_queue_t queue_;
};

}  // namespace qrb::frame_tag
