// Command buffers on the GPU timeline: order of work and handlers, waiting,
// failures and GPU times.
#include <mach/mach_time.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "metal_test_support.h"

namespace {

using metal_test::MetalTest;
using metal_test::Owned;

// Sleeps for the number of milliseconds in buffer 0: GPU work that takes time.
void SleepKernel(const metal::thread_position&, const metal::arguments& args) {
  std::this_thread::sleep_for(std::chrono::milliseconds(args.constant<std::uint32_t>(0)));
}
const MTL::ShaderRegistration kSleep = MTL::RegisterKernelFunction("cb_sleep", SleepKernel);

double Seconds(std::uint64_t ticks) {
  mach_timebase_info_data_t tb{};
  mach_timebase_info(&tb);
  return static_cast<double>(ticks) * tb.numer / tb.denom / 1e9;
}

class MetalCommandBuffer : public MetalTest {
 protected:
  void SetUp() override {
    MetalTest::SetUp();
    sleep_ = ComputePipeline("kernel void cb_sleep(constant uint& ms [[buffer(0)]]) {}", "cb_sleep");
  }
  void TearDown() override {
    if (sleep_) sleep_->release();
    MetalTest::TearDown();
  }
  void EncodeSleep(MTL::CommandBuffer* cb, std::uint32_t ms) {
    auto* enc = cb->computeCommandEncoder();
    enc->setComputePipelineState(sleep_);
    enc->setBytes(&ms, sizeof ms, 0);
    enc->dispatchThreads(MTL::Size(1, 1, 1), MTL::Size(1, 1, 1));
    enc->endEncoding();
  }
  MTL::ComputePipelineState* sleep_ = nullptr;
};

struct Event {
  int buffer;
  bool completed;
  std::thread::id thread;
  MTL::CommandBufferStatus status;
};

TEST_F(MetalCommandBuffer, HandlersRunInCommitOrderOffTheCommittingThread) {
  Owned<MTL::CommandQueue> second(device_->newCommandQueue());
  MTL::CommandQueue* queues[2] = {queue_, second.get()};
  std::mutex mutex;
  std::vector<Event> events;
  std::vector<MTL::CommandBuffer*> buffers;
  constexpr int kBuffers = 6;
  for (int i = 0; i < kBuffers; ++i) {
    MTL::CommandBuffer* cb = queues[i % 2]->commandBuffer()->retain();
    EncodeSleep(cb, i == 0 ? 30 : 2);  // the first buffer is slow: later ones must still wait for it
    cb->addScheduledHandler([&, i](MTL::CommandBuffer* b) {
      std::lock_guard lock(mutex);
      events.push_back({i, false, std::this_thread::get_id(), b->status()});
    });
    cb->addCompletedHandler([&, i](MTL::CommandBuffer* b) {
      if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow handler
      std::lock_guard lock(mutex);
      events.push_back({i, true, std::this_thread::get_id(), b->status()});
    });
    cb->commit();
    buffers.push_back(cb);
  }
  // An empty buffer on the first queue: once it has completed, every earlier
  // buffer of that queue has finished and had its completed handlers run.
  auto* drain = queue_->commandBuffer();
  drain->commit();
  drain->waitUntilCompleted();
  {
    std::lock_guard lock(mutex);
    for (int i = 0; i < kBuffers; i += 2) {
      bool seen = false;
      for (const Event& e : events) seen = seen || (e.buffer == i && e.completed);
      EXPECT_TRUE(seen) << "completed handler of buffer " << i << " had not run when the drain returned";
    }
  }
  for (auto* cb : buffers) cb->waitUntilCompleted();

  std::lock_guard lock(mutex);
  ASSERT_EQ(events.size(), 2u * kBuffers);
  int lastScheduled[2] = {-1, -1}, lastCompleted[2] = {-1, -1};
  for (const Event& e : events) {
    int q = e.buffer % 2;
    EXPECT_NE(e.thread, std::this_thread::get_id());
    if (!e.completed) {
      EXPECT_GT(e.buffer, lastScheduled[q]) << "scheduled handlers out of commit order";
      EXPECT_GT(e.buffer, lastCompleted[q]);
      EXPECT_EQ(e.status, MTL::CommandBufferStatusScheduled);
      lastScheduled[q] = e.buffer;
    } else {
      EXPECT_EQ(e.buffer, lastScheduled[q]) << "completed before its own scheduled handlers";
      EXPECT_GT(e.buffer, lastCompleted[q]) << "completed handlers out of commit order";
      EXPECT_EQ(e.status, MTL::CommandBufferStatusCompleted);
      lastCompleted[q] = e.buffer;
    }
  }
  // One GPU timeline: each buffer starts after the one committed before it ended.
  for (int i = 1; i < kBuffers; ++i) {
    EXPECT_LE(buffers[i - 1]->GPUEndTime(), buffers[i]->GPUStartTime()) << i;
  }
  for (auto* cb : buffers) cb->release();
}

TEST_F(MetalCommandBuffer, GpuTimesAreHostClockSeconds) {
  double before = Seconds(mach_absolute_time());
  auto* cb = queue_->commandBuffer();
  EXPECT_EQ(cb->GPUStartTime(), 0.0);
  EncodeSleep(cb, 10);
  CommitAndWait(cb);
  double after = Seconds(mach_absolute_time());
  EXPECT_GE(cb->GPUStartTime(), before);
  EXPECT_GE(cb->GPUEndTime() - cb->GPUStartTime(), 0.009);
  EXPECT_LE(cb->GPUEndTime(), after);
}

TEST_F(MetalCommandBuffer, FailedBufferReportsErrorAndSkipsItsWork) {
  Owned<MTL::Buffer> data(device_->newBuffer(16, MTL::ResourceStorageModeShared));
  auto fill = [&](std::uint8_t value) {
    auto* cb = queue_->commandBuffer();
    auto* blit = cb->blitCommandEncoder();
    blit->fillBuffer(data.get(), NS::Range::Make(0, 16), value);
    blit->endEncoding();
    return cb;
  };
  sim::metal::FailNextCommandBuffers(1, MTL::CommandBufferErrorTimeout);
  auto* failed = fill(7);
  MTL::CommandBufferStatus seen = MTL::CommandBufferStatusNotEnqueued;
  failed->addCompletedHandler([&](MTL::CommandBuffer* b) { seen = b->status(); });
  CommitAndWait(failed);
  EXPECT_EQ(seen, MTL::CommandBufferStatusError);
  EXPECT_EQ(failed->status(), MTL::CommandBufferStatusError);
  ASSERT_NE(failed->error(), nullptr);
  EXPECT_EQ(failed->error()->code(), MTL::CommandBufferErrorTimeout);
  EXPECT_STREQ(failed->error()->domain()->utf8String(), "MTLCommandBufferErrorDomain");
  EXPECT_GT(failed->error()->localizedDescription()->length(), 0u);
  EXPECT_EQ(static_cast<std::uint8_t*>(data->contents())[0], 0) << "a failed buffer's work must not run";

  auto* next = fill(9);
  CommitAndWait(next);
  EXPECT_EQ(next->status(), MTL::CommandBufferStatusCompleted);
  EXPECT_EQ(next->error(), nullptr);
  EXPECT_EQ(static_cast<std::uint8_t*>(data->contents())[15], 9);
}

// Encoded work keeps its resources alive until it has run, and what the
// handlers captured is released before waitUntilCompleted returns.
TEST_F(MetalCommandBuffer, WorkKeepsResourcesUntilCompletion) {
  auto captured = std::make_shared<int>(1);
  std::weak_ptr<int> watch = captured;
  auto* cb = queue_->commandBuffer();
  {
    MTL::Texture* target = NewTexture(MTL::PixelFormatBGRA8Unorm, 64, 64);
    auto* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target);
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
    target->release();  // the pass descriptor and the encoded clear still hold it
    EncodeSleep(cb, 5);
    cb->renderCommandEncoder(pass)->endEncoding();
  }
  cb->addCompletedHandler([captured](MTL::CommandBuffer*) {});
  captured.reset();
  cb->commit();
  cb->waitUntilCompleted();
  EXPECT_EQ(cb->status(), MTL::CommandBufferStatusCompleted);
  EXPECT_TRUE(watch.expired());
}

TEST_F(MetalCommandBuffer, DeviceCanBeMadeUnavailable) {
  sim::metal::SetDeviceAvailable(false);
  EXPECT_EQ(MTLCreateSystemDefaultDevice(), nullptr);
  sim::metal::SetDeviceAvailable(true);
  MTL::Device* again = MTLCreateSystemDefaultDevice();
  EXPECT_EQ(again, device_) << "the system default device is one object per process";
  again->release();
}

}  // namespace
