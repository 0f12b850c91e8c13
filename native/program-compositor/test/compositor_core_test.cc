// The compositor core without a host: a source publishing from its own
// thread while the core composes, reserves, accepts, runs a transition and
// stops. Runs under the thread sanitizer, which the plug-in's JavaScript
// tests cannot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "frame_provider/bgra_surface.h"
#include "program_compositor.h"

using namespace ProgramCompositor;
using Compositor = ProgramCompositor::ProgramCompositor;

namespace {

constexpr uint32_t kWidth = 64, kHeight = 36;

// A ring of four BGRA surfaces published at about 200 frames per second.
class Source {
 public:
  Source() {
    for (auto& s : ring_) s = qrb::frames::CreateBGRASurface(kWidth, kHeight);
    producer_ = std::thread([this] {
      while (!done_) {
        Publish();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~Source() {
    done_ = true;
    producer_.join();
    provider->Clear();
    for (auto& s : ring_) CFRelease(s);
  }
  const ProviderRef provider = OstrelFrameProviderState::Make();

 private:
  void Publish() {
    for (int k = 0; k < 4; ++k) {
      IOSurfaceRef s = ring_[(next_ + k) % 4];
      if (!provider->BeginWriteSurface(s)) continue;
      next_ = (next_ + k + 1) % 4;
      provider->PublishCompletedWrite(s, kWidth, kHeight, kOstrelPixelFormatBGRA, ++generation_, true,
                                      kOstrelHistoryDepth);
      return;
    }
  }
  IOSurfaceRef ring_[4] = {};
  int next_ = 0;
  uint64_t generation_ = 0;
  std::atomic<bool> done_{false};
  std::thread producer_;
};

// Polls `condition` for up to 60 s (a loaded machine under a sanitizer).
bool WaitFor(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

StartRequest Request(const Source& source, uint64_t token = 0) {
  return {.base = source.provider, .width = kWidth, .height = kHeight, .frameToken = token};
}

TEST(CompositorCore, ComposesReservesAcceptsAndStops) {
  Source source;
  auto compositor = std::make_shared<Compositor>();
  EXPECT_TRUE(compositor->Start(Request(source)).started);
  ASSERT_TRUE(WaitFor([&] { return compositor->CurrentFrame().has_value(); }));
  ProgramFrame frame = *compositor->CurrentFrame();
  EXPECT_EQ(frame.width, kWidth);
  EXPECT_EQ(compositor->FrameToken(frame.generation), std::optional<uint64_t>(0));

  // A reservation holds its frame until given back; acceptance commits it.
  std::unique_ptr<PreparedProgramPixels> pixels;
  ASSERT_TRUE(WaitFor([&] {
    auto current = compositor->CurrentFrame();
    pixels = current ? compositor->Reserve(0, current->generation) : nullptr;
    return pixels != nullptr;
  }));
  EXPECT_EQ(compositor->Reserve(5, pixels->generation), nullptr) << "another token's frame";
  EXPECT_EQ(compositor->Diagnostics().leasedSurfaces, 1u);
  AcceptResult accepted = compositor->Accept(0, pixels.get());
  ASSERT_TRUE(accepted.committedGeneration.has_value());
  // Later frames of the same token may be committed after it at any time.
  EXPECT_GE(compositor->CommittedProvider()->Generation(), *accepted.committedGeneration);
  EXPECT_EQ(compositor->Accept(1, pixels.get()).pixels, PixelsCheck::kMismatch);
  pixels.reset();
  EXPECT_EQ(compositor->Diagnostics().leasedSurfaces, 0u);

  StartRequest moved = Request(source);
  moved.transform.offsetX = 10.0;
  StartResult update = compositor->Start(moved);
  EXPECT_FALSE(update.started);
  EXPECT_TRUE(update.configurationChanged);
  EXPECT_FALSE(update.sourceChanged);

  compositor->StopProgramCompositorInternal();
  EXPECT_FALSE(compositor->CurrentFrame().has_value());
  EXPECT_FALSE(compositor->Diagnostics().running);
  EXPECT_FALSE(compositor->Accept(0, nullptr).committedGeneration.has_value()) << "nothing to commit once stopped";
}

TEST(CompositorCore, TransitionRunsToItsEnd) {
  Source first, second;
  auto compositor = std::make_shared<Compositor>();
  compositor->Start(Request(first));
  ASSERT_TRUE(WaitFor([&] { return compositor->CurrentFrame().has_value(); }));
  StartRequest next = Request(second);
  next.transitionType = kTransitionDissolve;
  next.durationMs = 40;
  next.transactionId = 7;
  StartResult armed = compositor->Start(next);
  EXPECT_TRUE(armed.transitionArmed);
  EXPECT_TRUE(armed.sourceChanged);
  EXPECT_EQ(compositor->Diagnostics().lastArmedTransactionId, 7u);
  ASSERT_TRUE(WaitFor([&] { return compositor->Diagnostics().lastCompletedTransactionId == 7; }));
  CompositorDiagnostics d = compositor->Diagnostics();
  EXPECT_FALSE(d.transitionActive);
  EXPECT_FALSE(d.transitionPending);
  EXPECT_GT(d.submitted, 0u);
  compositor->StopProgramCompositorInternal();
}

}  // namespace
