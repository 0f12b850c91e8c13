// The drawable present path against real provider states: which frame is
// taken, the presentations' read budget, the physical read reserve past a
// provider's own budget, and a stop whose retirement thread cannot be made.
#include <dispatch/main_queue_host.h>
#include <frame_provider/frame_read_budget.h>
#include <sim/window_server.h>

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "frame_provider/bgra_surface.h"
#include "drawable_present.h"
#include "layer_transport.h"
#include "output_view.h"
#include "presentation_budgets.h"

namespace {

using namespace OutputView;
using namespace std::chrono_literals;
namespace ws = qrb::sim::window_server;

constexpr uint32_t kW = 16, kH = 8;

// A presentation with a Metal-backed view (no window needed) and a trace.
PresentationRef MakeTestPresentation(std::shared_ptr<OstrelFrameProviderState> provider) {
  auto p = std::make_shared<OstrelProviderPresentation>();
  p->SetView(OstrelIOSurfaceView::create(CGRectMake(0, 0, kW, kH)));
  std::string error;
  EXPECT_TRUE(EnsureIOSurfacePresenter(p->View(), &error, false)) << error;
  p->View()->metalLayer()->setDrawableSize(CGSize{kW, kH});
  p->ReplaceProvider(std::move(provider));
  p->SetPhysicalDisplay(1);
  p->EnableTrace();
  return p;
}

struct Attempt {
  bool ok;
  uint64_t generation, outcome;
};

// One present as the display clock makes it (in flight counted first);
// waits for its GPU work to complete.
Attempt Present(const PresentationRef& p, uint64_t after, bool preferNext, bool physical = true) {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  const uint32_t row = p->Trace()->Begin({});
  p->BeginPresent();
  uint64_t generation = 0;
  PresentRequest r{.drawable = p->View()->metalLayer()->nextDrawable(),
                   .afterGeneration = after,
                   .preferNext = preferNext,
                   .targetNs = MediaNowNs(),
                   .periodNs = 16666667,
                   .physical = physical,
                   .scheduledPresentNs = 0,
                   .traceRow = row,
                   .tick = {}};
  const bool ok = PresentProviderDrawable(p, p->Provider(), r, &generation);
  if (!ok) p->EndPresent();
  pool->release();
  std::vector<uint8_t> rows = p->Trace()->CopyRows();
  return {ok, generation, rows[size_t(row) * PhysicalPresentationTrace::kRowBytes + kTraceOutcome * 8]};
}

void WaitIdle(const PresentationRef& p) {
  for (int i = 0; i < 2000 && p->InFlight() != 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(p->InFlight(), 0u);
}

// Publishes generations through ring writes (history of 3).
void WriteRing(OstrelFrameProviderState& provider, std::vector<IOSurfaceRef>& surfaces, uint64_t generation) {
  IOSurfaceRef s = qrb::frames::CreateBGRASurface(kW, kH);
  surfaces.push_back(s);
  ASSERT_TRUE(provider.BeginWriteSurface(s));
  provider.PublishCompletedWrite(s, kW, kH, kOstrelPixelFormatBGRA, generation, false, kOstrelHistoryDepth);
}

TEST(PresentProviderDrawable, NextFrameWhileTwoBehindElseTheNewest) {
  auto provider = OstrelFrameProviderState::Make();
  std::vector<IOSurfaceRef> surfaces;
  for (uint64_t g = 1; g <= 4; ++g) WriteRing(*provider, surfaces, g);
  auto p = MakeTestPresentation(provider);
  struct Case {
    uint64_t after;
    bool preferNext;
    uint64_t taken;
  };
  for (const Case c : {Case{2, true, 3}, Case{1, true, 4}, Case{2, false, 4}, Case{0, true, 4}}) {
    const Attempt a = Present(p, c.after, c.preferNext);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.generation, c.taken) << "after " << c.after;
    EXPECT_EQ(a.outcome, kOutcomePending) << "a present outside a scheduled tick leaves its row open";
    WaitIdle(p);
  }
  EXPECT_EQ(Present(p, 4, true).outcome, kOutcomeNoReadableFrame);
  for (IOSurfaceRef s : surfaces) EXPECT_EQ(provider->ReaderCount(IOSurfaceGetID(s)), 0u) << "every hold given back";
  for (IOSurfaceRef s : surfaces) CFRelease(s);
}

TEST(PresentProviderDrawable, ThreeDistinctSurfacesPerProviderAcrossPresentations) {
  auto provider = OstrelFrameProviderState::Make();
  std::vector<IOSurfaceRef> surfaces;
  WriteRing(*provider, surfaces, 1);
  auto p = MakeTestPresentation(provider);
  PresentationReadBudget& budget = PresentationReadBudget::Shared();
  for (uint32_t id : {900001u, 900002u, 900003u}) ASSERT_TRUE(budget.tryAcquire(provider.get(), id));
  EXPECT_TRUE(budget.tryAcquire(provider.get(), 900001u)) << "a surface already held is granted again";
  budget.release(provider.get(), 900001u);
  EXPECT_EQ(Present(p, 0, false).outcome, kOutcomeReadBudgetBusy);
  EXPECT_EQ(provider->ReaderCount(IOSurfaceGetID(surfaces[0])), 0u);
  budget.release(provider.get(), 900003u);
  EXPECT_TRUE(Present(p, 0, false).ok);
  WaitIdle(p);
  EXPECT_TRUE(budget.tryAcquire(provider.get(), 900003u)) << "the present gave its hold back";
  for (uint32_t id : {900001u, 900002u, 900003u}) budget.release(provider.get(), id);
  CFRelease(surfaces[0]);
}

TEST(PresentProviderDrawable, ThePhysicalReserveReadsOneFramePastTheProviderBudget) {
  auto provider = OstrelFrameProviderState::Make();
  provider->SetReadBudget(OstrelFrameReadBudget::Make(1));
  std::vector<IOSurfaceRef> surfaces;
  WriteRing(*provider, surfaces, 1);
  // Another reader holds the budget's only surface.
  uint64_t g = 0;
  IOSurfaceRef held = provider->AcquireLatestSurface(&g, nullptr, nullptr, true, nullptr);
  ASSERT_NE(held, nullptr);
  WriteRing(*provider, surfaces, 2);
  auto first = MakeTestPresentation(provider), second = MakeTestPresentation(provider);
  EXPECT_EQ(Present(first, 0, false, false).outcome, kOutcomeFrameReadBudgetExhausted) << "only physical ones";
  const Attempt a = Present(first, 0, false);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.generation, 2u);
  EXPECT_EQ(first->Counters().physicalReadReserveUses.load(), 1u);
  // The reserve is in use until the first frame's GPU work completed; the
  // GPU may have finished already, so only the outcome after it is certain.
  const Attempt during = Present(second, 0, false);
  if (!during.ok) {
    EXPECT_EQ(during.outcome, kOutcomeFrameReadBudgetExhausted);
  }
  WaitIdle(first);
  WaitIdle(second);
  EXPECT_TRUE(Present(second, 0, false).ok);
  WaitIdle(second);
  provider->ReleaseSurface(held, true);
  for (IOSurfaceRef s : surfaces) CFRelease(s);
}

TEST(StopProviderPresentation, AFailedRetirementThreadStillRetires) {
  qrb::dispatch::MainQueueRunner runner;  // this thread is the main thread
  ws::Reset();
  const CGDirectDisplayID display = ws::AddDisplay([] {
    ws::DisplaySpec spec;
    spec.width = 320;
    spec.height = 180;
    return spec;
  }());
  NS::Window* window = ws::CreateWindow(CGRectMake(0, 0, 320, 180), "Output");
  auto provider = OstrelFrameProviderState::Make();
  std::vector<IOSurfaceRef> surfaces;
  WriteRing(*provider, surfaces, 1);
  OutputViewCore& core = OutputViewCore::Instance();
  FrameProviderBinding binding{.id = "retire",
                                     .parent = window->contentView(),
                                     .bounds = [](NS::View* parent) { return parent->bounds(); },
                                     .operatorBounds = {},
                                     .provider = provider,
                                     .physicalDisplayId = display};
  ASSERT_TRUE(core.BindFrameProviderSurface(binding).Find("ok")->boolean);
  binding.provider.reset();
  core.SetRetirementStarter([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_THROW(core.StopProviderPresentation("retire"), std::system_error);
  core.SetRetirementStarter([](std::function<void()> retire) { std::thread(std::move(retire)).detach(); });
  auto pending = [&] { return core.RetirementDiagnostics().Find("pending")->number; };
  EXPECT_TRUE(runner.RunUntil([&] { return pending() == 0; }, 5s)) << "pending comes back to 0";
  // The clock thread ends on its own; the presentation it held goes with it
  // (a joinable thread left in it would end the process here).
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(provider.use_count(), 1) << "the provider was let go";
  ws::Reset();
  for (IOSurfaceRef s : surfaces) CFRelease(s);
}

}  // namespace

namespace {

// A layer-transport presentation of a provider, its view in no window.
PresentationRef MakeLayerPresentation(std::shared_ptr<OstrelFrameProviderState> provider) {
  auto p = std::make_shared<OstrelProviderPresentation>();
  p->SetView(OstrelIOSurfaceView::create(CGRectMake(0, 0, kW, kH)));
  std::string error;
  EXPECT_TRUE(EnsureIOSurfacePresenter(p->View(), &error, true)) << error;
  p->ReplaceProvider(std::move(provider));
  p->SetPhysicalDisplay(1);
  p->ExchangePresenting(true);
  p->UseLayerTransport();
  return p;
}

bool Copy(const PresentationRef& p, uint64_t after) {
  p->BeginPresent();
  const bool ok = CopyFrameToPresentationLayer(p, p->Provider(), after, 1);
  if (!ok) p->EndPresent();
  WaitIdle(p);
  return ok;
}

// A slot that neither the layer nor the window server holds.
bool HasFreeSlot(LayerPresentation& layer) {
  std::lock_guard<std::mutex> lock(layer.mutex);
  for (const auto& slot : layer.slots)
    if (slot && slot.use_count() == 1 && !IOSurfaceIsInUse(slot->surface)) return true;
  return false;
}

TEST(LayerPresentation, ShowsOnlyTheNewerOfTwoPendingCopiesAndMakesSlotsOncePerSize) {
  qrb::dispatch::MainQueueRunner runner;
  auto provider = OstrelFrameProviderState::Make();
  std::vector<IOSurfaceRef> surfaces;
  WriteRing(*provider, surfaces, 1);
  auto p = MakeLayerPresentation(provider);
  LayerPresentation& layer = *p->Layer();
  ASSERT_TRUE(Copy(p, 0));
  WriteRing(*provider, surfaces, 2);
  EXPECT_FALSE(LayerFrameAlreadyPending(layer, provider.get(), 2, 1));
  ASSERT_TRUE(Copy(p, 1)) << "a second copy while the first waits for the main queue";
  EXPECT_TRUE(LayerFrameAlreadyPending(layer, provider.get(), 2, 1));
  runner.RunUntil([&] { return p->Counters().presented.load() > 0 && qrb_main_queue_pending() == 0; }, 2s);
  EXPECT_EQ(p->Counters().presented.load(), 1u) << "one swap shows the newer frame";
  EXPECT_EQ(p->LastGeneration(), 2u);
  EXPECT_EQ(IOSurfaceGetID(p->View()->surfaceLayer()->contentsSurface()), IOSurfaceGetID(layer.shown->surface));
  for (uint64_t g = 3; g <= 8; ++g) {
    WriteRing(*provider, surfaces, g);
    ASSERT_TRUE(Copy(p, g - 1));
    runner.RunUntil([&] { return p->LastGeneration() == g; }, 2s);
    // The window server lets go of the old contents at its next refresh.
    runner.RunUntil([&] { return HasFreeSlot(layer); }, 2s);
  }
  EXPECT_EQ(layer.slotAllocations, 1u) << "the same size reuses its three slots";
  // All three in use: shown, previous (still used by the window server) and pending.
  WriteRing(*provider, surfaces, 9);
  ASSERT_TRUE(Copy(p, 8));
  WriteRing(*provider, surfaces, 10);
  EXPECT_FALSE(Copy(p, 9)) << "no free slot: refused";
  runner.RunUntil([&] { return p->LastGeneration() == 9; }, 2s);
  // A new size: three new slots, once.
  IOSurfaceRef small = qrb::frames::CreateBGRASurface(kW / 2, kH / 2);
  surfaces.push_back(small);
  ASSERT_TRUE(provider->BeginWriteSurface(small));
  provider->PublishCompletedWrite(small, kW / 2, kH / 2, kOstrelPixelFormatBGRA, 11, false, kOstrelHistoryDepth);
  ASSERT_TRUE(Copy(p, 10));
  EXPECT_EQ(layer.slotAllocations, 2u);
  runner.RunUntil([&] { return p->LastGeneration() == 11; }, 2s);
  EXPECT_EQ(p->DrawableWidth(), kW / 2);
  p->Stop();
  for (IOSurfaceRef s : surfaces) CFRelease(s);
}

}  // namespace
