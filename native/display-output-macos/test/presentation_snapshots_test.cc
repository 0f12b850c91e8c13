// What an output display shows while a provider is presented: a snapshot
// taken at any moment, from a thread of its own, is exactly one provider
// frame, with either presentation transport and while the machine is busy.
#include <Metal/Metal.hpp>
#include <dispatch/main_queue_host.h>
#include <sim/window_server.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "frame_provider/bgra_surface.h"
#include "output_view.h"

namespace {

using namespace OutputView;
using namespace std::chrono_literals;
namespace ws = qrb::sim::window_server;

#if defined(__SANITIZE_THREAD__)
// The thread-sanitizer build looks for races here; at full size its slowed
// rendering would take minutes.
constexpr uint32_t kW = 160, kH = 90;
#else
constexpr uint32_t kW = 480, kH = 270;
#endif
constexpr int kSnapshots = 200;
constexpr auto kRun = 5s;

// A provider whose frame g paints g into every row (blue: low byte, green:
// high byte), written by a thread of its own at 60 frames per second into a
// ring of six surfaces, never into one that is being read.
class NumberedProvider {
 public:
  NumberedProvider() : state_(OstrelFrameProviderState::Make()) {
    for (auto& s : ring_) s = qrb::frames::CreateBGRASurface(kW, kH);
    Write(1);
  }
  ~NumberedProvider() {
    Stop();
    for (IOSurfaceRef s : ring_) CFRelease(s);
  }
  const std::shared_ptr<OstrelFrameProviderState>& state() const { return state_; }
  void Start() {
    thread_ = std::thread([this] {
      auto due = std::chrono::steady_clock::now();
      for (uint64_t g = 2; !stop_.load(); ++g) {
        due += 16667us;
        std::this_thread::sleep_until(due);
        Write(g);
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Write(uint64_t g) {
    for (size_t tries = 0; tries < ring_.size(); ++tries) {
      IOSurfaceRef s = ring_[next_++ % ring_.size()];
      if (!state_->BeginWriteSurface(s)) continue;
      IOSurfaceLock(s, 0, nullptr);
      auto* base = static_cast<uint8_t*>(IOSurfaceGetBaseAddress(s));
      for (uint32_t y = 0; y < kH; ++y) {
        uint8_t* row = base + y * IOSurfaceGetBytesPerRow(s);
        for (uint32_t x = 0; x < kW; ++x) {
          row[x * 4] = uint8_t(g);
          row[x * 4 + 1] = uint8_t(g >> 8);
          row[x * 4 + 2] = 0x80;
          row[x * 4 + 3] = 255;
        }
      }
      IOSurfaceUnlock(s, 0, nullptr);
      state_->PublishCompletedWrite(s, kW, kH, kOstrelPixelFormatBGRA, g, false, kOstrelHistoryDepth);
      return;
    }
  }

  std::shared_ptr<OstrelFrameProviderState> state_;
  std::array<IOSurfaceRef, 6> ring_{};
  size_t next_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Two busy CPU threads, and a GPU queue that keeps Metal's workers copying a
// full-HD texture, while it lives.
class MachineLoad {
 public:
  MachineLoad() {
    for (int i = 0; i < 2; ++i)
      threads_.emplace_back([this] {
        while (!stop_.load()) {
        }
      });
    threads_.emplace_back([this] { KeepGpuBusy(); });
  }
  ~MachineLoad() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  void KeepGpuBusy() {
    MTL::Device* device = MTLCreateSystemDefaultDevice();
    MTL::CommandQueue* queue = device->newCommandQueue();
    auto* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, 1920, 1080, false);
    d->setStorageMode(MTL::StorageModeShared);
    MTL::Texture* from = device->newTexture(d);
    MTL::Texture* to = device->newTexture(d);
    while (!stop_.load()) {
      NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
      MTL::CommandBuffer* buffer = queue->commandBuffer();
      MTL::BlitCommandEncoder* blit = buffer->blitCommandEncoder();
      blit->copyFromTexture(from, 0, 0, MTL::Origin{0, 0, 0}, MTL::Size{1920, 1080, 1}, to, 0, 0, MTL::Origin{0, 0, 0});
      blit->endEncoding();
      buffer->commit();
      buffer->waitUntilCompleted();
      pool->release();
    }
    from->release();
    to->release();
    queue->release();
    device->release();
  }

  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The frame numbers a snapshot shows, read down three columns.
std::set<uint32_t> FramesIn(const ws::Image& image) {
  std::set<uint32_t> frames;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x : {0u, image.width / 2, image.width - 1}) {
      const uint8_t* p = &image.bgra[(size_t(y) * image.width + x) * 4];
      frames.insert(p[0] | uint32_t(p[1]) << 8);
    }
  return frames;
}

struct SnapshotCase {
  const char* name;
  bool layerTransport;
  bool loaded;
};

void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class PresentedSnapshots : public ::testing::TestWithParam<SnapshotCase> {};

// Snapshots at random moments over the run; the ones that are not exactly
// one frame, and how many frames were seen in all.
struct SnapshotResults {
  std::atomic<bool> done{false};
  int mixed = 0, taken = 0;
  std::set<uint32_t> frames;
  std::string firstMixed;
};

void TakeSnapshots(CGDirectDisplayID display, SnapshotResults& out) {
  std::mt19937 random(12345);
  const auto meanGap = std::chrono::duration_cast<std::chrono::microseconds>(kRun) / kSnapshots;
  std::uniform_int_distribution<int64_t> gap(0, 2 * meanGap.count());
  for (int i = 0; i < kSnapshots; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
    const std::set<uint32_t> frames = FramesIn(ws::RenderDisplay(display));
    ++out.taken;
    if (frames.size() != 1 || frames.count(0)) {
      if (out.mixed++ == 0)
        for (uint32_t f : frames) out.firstMixed += std::to_string(f) + " ";
    } else {
      out.frames.insert(*frames.begin());
    }
  }
  out.done = true;
}

TEST_P(PresentedSnapshots, EverySnapshotIsOneFrame) {
  const SnapshotCase c = GetParam();
  qrb::dispatch::MainQueueRunner runner;  // this thread is the main thread
  ws::Reset();
  ws::DisplaySpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.refreshRate = 60;
  const CGDirectDisplayID display = ws::AddDisplay(spec);
  NS::Window* window = ws::CreateWindow(CGRectMake(0, 0, kW, kH), "Output");
  NumberedProvider provider;
  if (c.layerTransport) setenv("QRB_NATIVE_VIDEO_PRESENTATION", "iosurface", 1);
  OutputViewCore& core = OutputViewCore::Instance();
  NativeResult bound = core.BindFrameProviderSurface({.id = "numbered",
                                                      .parent = window->contentView(),
                                                      .bounds = [](NS::View* parent) { return parent->bounds(); },
                                                      .operatorBounds = {},
                                                      .provider = provider.state(),
                                                      .physicalDisplayId = display});
  unsetenv("QRB_NATIVE_VIDEO_PRESENTATION");
  ASSERT_TRUE(bound.Find("ok")->boolean);
  EXPECT_EQ(bound.Find("presentationTransport")->string, c.layerTransport ? "iosurface-layer" : "metal-drawable");
  core.SetSurfaceVisible("numbered", true);
  ASSERT_TRUE(runner.RunUntil([&] { return FramesIn(ws::RenderDisplay(display)) == std::set<uint32_t>{1}; }, 5s))
      << "the first frame is shown";

  std::unique_ptr<MachineLoad> load;
  if (c.loaded) load = std::make_unique<MachineLoad>();
  provider.Start();
  SnapshotResults results;
  std::thread snapshots([&] { TakeSnapshots(display, results); });
  runner.RunUntil([&] { return results.done.load(); }, 60s);
  snapshots.join();
  provider.Stop();
  load.reset();

  EXPECT_EQ(results.taken, kSnapshots);
  EXPECT_EQ(results.mixed, 0) << "snapshots showing more than one frame (the first showed " << results.firstMixed
                              << ")";
  EXPECT_GE(results.frames.size(), size_t(kSnapshots / 4)) << "the display followed the provider";
  core.RemoveSurface("numbered");
  EXPECT_TRUE(runner.RunUntil([&] { return core.RetirementDiagnostics().Find("pending")->number == 0; }, 5s));
  ws::Reset();
}

INSTANTIATE_TEST_SUITE_P(Transports, PresentedSnapshots,
                         ::testing::Values(SnapshotCase{"Drawables", false, false},
                                           SnapshotCase{"IOSurfaceLayer", true, false},
                                           SnapshotCase{"DrawablesUnderLoad", false, true},
                                           SnapshotCase{"IOSurfaceLayerUnderLoad", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
