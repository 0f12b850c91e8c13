// Display clocks: CoreVideo display links tick on the display's refresh grid
// and stop for good when stopped; drawables reach the screen at a refresh
// after their GPU work, newer ones replace older ones due at the same
// refresh, and a dropped drawable reports presented time 0; shared events.
#include <CoreVideo/CVDisplayLink.h>
#include <Metal/Metal.hpp>
#include <QuartzCore/QuartzCore.hpp>
#include <mach/mach_time.h>
#include <sim/display_clocks.h>
#include <sim/window_server.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace dc = qrb::sim::display_clocks;
namespace ws = qrb::sim::window_server;

struct Ticks {
  std::mutex mutex;
  std::vector<uint64_t> outputNs;
  std::atomic<int> calls{0};
};

uint64_t Ns(uint64_t ticks) {
  mach_timebase_info_data_t tb{};
  mach_timebase_info(&tb);
  return uint64_t((unsigned __int128)ticks * tb.numer / tb.denom);
}

CVReturn OnTick(CVDisplayLinkRef, const CVTimeStamp*, const CVTimeStamp* out, CVOptionFlags, CVOptionFlags*, void* c) {
  auto* ticks = static_cast<Ticks*>(c);
  std::lock_guard lock(ticks->mutex);
  ticks->outputNs.push_back(Ns(out->hostTime));
  ticks->calls.fetch_add(1);
  EXPECT_EQ(out->videoRefreshPeriod * 1000000000ll / out->videoTimeScale, int64_t(dc::RefreshPeriodNs(0)));
  return kCVReturnSuccess;
}

class DisplayClocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ws::Reset();
    dc::Reset();
    ws::DisplaySpec spec;
    spec.refreshRate = 50;
    display_ = ws::AddDisplay(spec);
  }
  void TearDown() override {
    dc::Reset();
    ws::Reset();
  }
  CGDirectDisplayID display_ = 0;
};

TEST_F(DisplayClocks, LinksTickOnTheRefreshGridAndStopForGood) {
  CVDisplayLinkRef link = nullptr;
  EXPECT_EQ(CVDisplayLinkCreateWithCGDisplay(display_ + 100, &link), kCVReturnInvalidDisplay);
  dc::FailNextDisplayLinkCreations(1, kCVReturnAllocationFailed);
  EXPECT_EQ(CVDisplayLinkCreateWithCGDisplay(display_, &link), kCVReturnAllocationFailed);
  ASSERT_EQ(CVDisplayLinkCreateWithCGDisplay(display_, &link), kCVReturnSuccess);
  EXPECT_EQ(CVDisplayLinkStart(link), kCVReturnDisplayLinkCallbacksNotSet);
  Ticks ticks;
  CVDisplayLinkSetOutputCallback(link, OnTick, &ticks);
  dc::FailNextDisplayLinkStarts(1, kCVReturnError);
  EXPECT_EQ(CVDisplayLinkStart(link), kCVReturnError);
  ASSERT_EQ(CVDisplayLinkStart(link), kCVReturnSuccess);
  EXPECT_EQ(dc::RunningDisplayLinks(), 1u);
  for (int i = 0; i < 400 && ticks.calls.load() < 6; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(CVDisplayLinkStop(link), kCVReturnSuccess);
  const int calls = ticks.calls.load();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(ticks.calls.load(), calls) << "no callback after the stop returned";
  ASSERT_GE(calls, 6);
  const uint64_t period = dc::RefreshPeriodNs(display_);
  EXPECT_EQ(period, 20000000u);
  for (size_t i = 1; i < ticks.outputNs.size(); ++i) {
    const uint64_t gap = ticks.outputNs[i] - ticks.outputNs[i - 1];
    EXPECT_EQ(gap % period, 0u) << "output times lie on the grid";
    EXPECT_GE(gap, period);
  }
  EXPECT_EQ(dc::RunningDisplayLinks(), 0u);
  CVDisplayLinkRelease(link);
}

TEST_F(DisplayClocks, DrawablesReachTheScreenAtARefreshAndCanBeDropped) {
  MTL::Device* device = MTLCreateSystemDefaultDevice();
  CA::MetalLayer* layer = CA::MetalLayer::create();
  layer->setDevice(device);
  layer->setDrawableSize(CGSize{4, 4});
  std::atomic<int> handled{0};
  std::vector<double> times(4, -1);
  auto present = [&](int i, double at) {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    CA::MetalDrawable* d = layer->nextDrawable();
    EXPECT_NE(d, nullptr);
    if (d) {
      d->addPresentedHandler([&, i](CA::MetalDrawable* shown) {
        times[i] = shown->presentedTime();
        handled.fetch_add(1);
      });
      d->presentAtTime(at);
    }
    pool->release();
  };
  const double now = double(Ns(mach_absolute_time())) / 1e9;
  present(0, now);
  for (int i = 0; i < 400 && handled.load() < 1; ++i) std::this_thread::sleep_for(2ms);
  const uint64_t main = dc::RefreshPeriodNs(0);
  ASSERT_GT(times[0], 0);
  // The presented time passes through seconds as a double, so it may land a
  // hair either side of the refresh: measure the distance to the nearest one.
  const double phase = std::fmod(times[0] * 1e9, double(main));
  EXPECT_LT(std::min(phase, double(main) - phase), 1e3) << "a refresh of the main display";
  // Two drawables due at the same refresh: the newer one shows.
  const double later = now + 0.2;
  present(1, later);
  present(2, later);
  for (int i = 0; i < 600 && handled.load() < 3; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(times[1], 0) << "replaced before it showed";
  EXPECT_GE(times[2], later);
  dc::DiscardNextDrawables(1);
  present(3, 0);
  for (int i = 0; i < 400 && handled.load() < 4; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(times[3], 0) << "dropped by the window server";
  EXPECT_EQ(layer->presentedCount(), 2u);
  EXPECT_EQ(layer->droppedCount(), 2u);
  layer->release();
  device->release();
}

TEST_F(DisplayClocks, APresentRacingTheLayersLastReleaseNeverReachesAFreedLayer) {
  // A drawable may be presented from a command buffer's handler on another
  // thread while its view lets the layer go: the present either reaches the
  // living layer or finds it gone, never a freed one (the sanitizer builds
  // check this run).
  MTL::Device* device = MTLCreateSystemDefaultDevice();
  for (int run = 0; run < 200; ++run) {
    CA::MetalLayer* layer = CA::MetalLayer::create();
    layer->setDevice(device);
    layer->setDrawableSize(CGSize{4, 4});
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    CA::MetalDrawable* d = layer->nextDrawable();
    ASSERT_NE(d, nullptr);
    d->retain();
    pool->release();
    std::atomic<bool> go{false};
    std::thread presenter([&] {
      while (!go.load()) {
      }
      d->presentAtTime(0);
    });
    go.store(true);
    layer->release();
    presenter.join();
    // A present that reached the layer holds it until the drawable is shown;
    // then the layer goes, and the drawable finds it gone.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
      CA::MetalLayer* still = d->retainedLayer();
      gone = still == nullptr;
      if (still) {
        still->release();
        std::this_thread::sleep_for(2ms);
      }
    }
    EXPECT_TRUE(gone) << "run " << run << ": the layer outlived its last present";
    d->release();
    if (!gone) break;
  }
  device->release();
}

TEST_F(DisplayClocks, ASharedEventRunsListenerBlocksOnceItsValueIsReached) {
  MTL::Device* device = MTLCreateSystemDefaultDevice();
  MTL::SharedEvent* event = device->newSharedEvent();
  MTL::SharedEventListener* listener =
      MTL::SharedEventListener::alloc()->init(dispatch_get_global_queue(QOS_CLASS_USER_INTERACTIVE, 0));
  std::atomic<uint64_t> seen{0};
  event->notifyListener(listener, 2, [&](MTL::SharedEvent*, uint64_t value) { seen = value; });
  MTL::CommandQueue* queue = device->newCommandQueue();
  MTL::CommandBuffer* one = queue->commandBuffer();
  one->encodeSignalEvent(event, 1);
  one->commit();
  one->waitUntilCompleted();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(seen.load(), 0u) << "value 1 does not reach 2";
  MTL::CommandBuffer* two = queue->commandBuffer();
  two->encodeSignalEvent(event, 2);
  two->commit();
  two->waitUntilCompleted();
  for (int i = 0; i < 200 && seen.load() == 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(seen.load(), 2u);
  EXPECT_EQ(event->signaledValue(), 2u);
  queue->release();
  listener->release();
  event->release();
  device->release();
}

}  // namespace
