// The capture core without Node.js: a window captured while a reader thread
// takes and gives back frames, rate changes during the capture, and stops
// during the start; for the sanitizer builds.
#include <gtest/gtest.h>
#include <sim/screencapturekit.h>
#include <sim/window_server.h>

#include <dispatch/main_queue_host.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture_producer.h"

namespace pptx_capture {
namespace {

using namespace std::chrono_literals;
namespace sck = qrb::sim::screencapturekit;

EnsureRequest WindowRequest(uint32_t window, int32_t fps) {
  return EnsureRequest{.sourceId = "window:" + std::to_string(window),
                       .windowId = window,
                       .displayId = 0,
                       .fps = fps,
                       .pixelFormat = kPixelFormatBGRA,
                       .cropTop = 0,
                       .slideAspect = 0};
}

class CaptureCore : public testing::Test {
 protected:
  void TearDown() override {
    CaptureProducers::Process().RetireAll();
    sck::Reset();
    // Let the stops finish before the next test.
    main_.RunUntil([] { return false; }, 50ms);
  }
  uint32_t Window() {
    NS::Window* w = qrb::sim::window_server::CreateWindow(CGRectMake(0, 0, 640, 360), "Slides");
    return uint32_t(w->windowNumber());
  }
  qrb::dispatch::MainQueueRunner main_;
};

TEST_F(CaptureCore, FramesReachAReaderThreadWhileTheRateChanges) {
  const EnsureRequest request = WindowRequest(Window(), 60);
  CaptureProducers::Process().Ensure(request);
  ProducerRef producer = CaptureProducers::Process().Find(request.sourceId);
  ASSERT_TRUE(producer);
  std::shared_ptr<OstrelFrameProviderState> state = producer->provider();
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> reads{0}, lastGeneration{0};
  std::atomic<bool> ordered{true};
  std::thread reader([&] {
    uint64_t last = 0;
    while (!stop) {
      uint64_t generation = 0;
      if (IOSurfaceRef s = state->AcquireNextSurfaceAfter(last, &generation, nullptr, nullptr)) {
        if (generation <= last) ordered = false;
        last = generation;
        lastGeneration = generation;
        ++reads;
        state->ReleaseSurface(s, false);
      }
      state->WaitForGenerationAfter(last, 20'000'000);
    }
  });
  ASSERT_TRUE(main_.RunUntil([&] { return reads >= 5; }, 20s));
  for (int32_t fps : {30, 45, 60, 12, 60}) CaptureProducers::Process().SetFps(request.sourceId, fps);
  ASSERT_TRUE(main_.RunUntil([&] { return producer->Status().appliedFps == 60 && !producer->fpsUpdateInFlight(); }, 20s));
  const uint64_t before = reads;
  ASSERT_TRUE(main_.RunUntil([&] { return reads >= before + 5; }, 20s));
  bool stopped = false;
  CaptureProducers::Process().Retire(request.sourceId, [&](NS::Error* error) {
    EXPECT_EQ(error, nullptr);
    dispatch_async(dispatch_get_main_queue(), [&] { stopped = true; });
  });
  ASSERT_TRUE(main_.RunUntil([&] { return stopped; }, 20s));
  stop = true;
  reader.join();
  EXPECT_TRUE(ordered);
  EXPECT_FALSE(state->Live());
  EXPECT_EQ(producer->Status().frames, producer->publishedFrames());
}

TEST_F(CaptureCore, RetiringDuringTheStartStopsTheNewStream) {
  const EnsureRequest request = WindowRequest(Window(), 30);
  sck::Hold(sck::Step::kStart);
  CaptureProducers::Process().Ensure(request);
  ASSERT_TRUE(main_.RunUntil([] { return sck::HeldCount(sck::Step::kStart) == 1; }, 20s));
  bool stopped = false;
  CaptureProducers::Process().Retire(request.sourceId, [&](NS::Error* error) {
    EXPECT_EQ(error, nullptr);
    dispatch_async(dispatch_get_main_queue(), [&] { stopped = true; });
  });
  main_.RunUntil([] { return false; }, 20ms);
  EXPECT_FALSE(stopped);
  sck::ReleaseHeld(sck::Step::kStart);
  ASSERT_TRUE(main_.RunUntil([&] { return stopped; }, 20s));
  for (const sck::StreamInfo& s : sck::Streams()) {
    if (s.windowId == request.windowId) {
      EXPECT_FALSE(s.running);
    }
  }
}

}  // namespace
}  // namespace pptx_capture
