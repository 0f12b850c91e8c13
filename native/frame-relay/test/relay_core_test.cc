// The relay and encoder cores under their real threads: copies admitted
// while readers take and give back frames and the relay is disposed, and an
// encoder fed, polled and stopped from other threads. Run under the thread
// sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "copy_relay.h"
#include "encoder.h"
#include "frame_provider/bgra_surface.h"

namespace FrameRelay {
namespace {

using namespace std::chrono_literals;

TEST(RelayCore, EveryAdmittedCopyReportsOnceWhileReadersAndDisposeRace) {
  auto relay = Relay::Make(false);
  IOSurfaceRef source = qrb::frames::CreateBGRASurface(64, 32);
  std::atomic<bool> stop{false};
  std::thread readerThread([&] {
    auto provider = relay->Provider();
    while (!stop.load()) {
      uint64_t generation = 0;
      if (IOSurfaceRef s = provider->AcquireSurface(&generation, nullptr, nullptr)) {
        std::this_thread::sleep_for(100us);
        provider->ReleaseSurface(s, false);
      }
    }
  });
  std::atomic<int> reported{0}, published{0}, closed{0};
  std::mutex mutex;
  std::set<uint64_t> generations;
  int admitted = 0;
  // Time-bound, not count-bound: under a sanitizer on a busy machine a copy
  // can take long, and copies are refused while two are in flight.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  for (int tries = 0; tries < 50 && std::chrono::steady_clock::now() < deadline;) {
    // After 40 admissions the relay is disposed while copies may be running;
    // every later copy is refused.
    if (admitted == 40) relay->Dispose();
    tries += admitted >= 40;
    CopyRequest request{.source = source, .width = 64, .height = 32, .lease = nullptr};
    Admission a = relay->Copy(request, [&](CopyOutcome outcome) {
      if (outcome.error.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(generations.insert(outcome.generation).second);
        ++published;
      } else {
        EXPECT_TRUE(outcome.error == "FRAME_RELAY_CLOSED" || outcome.error == "FRAME_RELAY_READERS_BUSY")
            << outcome.error;
        closed += outcome.error == "FRAME_RELAY_CLOSED";
      }
      ++reported;
    });
    if (a == Admission::kAdmitted) ++admitted;
    EXPECT_LE(admitted, 40);
    std::this_thread::sleep_for(200us);
  }
  relay->Shutdown();
  for (int i = 0; i < 200 && reported.load() < admitted; ++i) std::this_thread::sleep_for(5ms);
  stop = true;
  readerThread.join();
  EXPECT_EQ(reported.load(), admitted);
  EXPECT_GT(published.load(), 0) << admitted << " admitted, " << closed.load() << " closed";
  EXPECT_FALSE(relay->Provider()->Live());
  CFRelease(source);
}

TEST(EncoderCore, FedPolledAndStoppedFromOtherThreads) {
  EncoderConfig config{.width = 320, .height = 180, .fps = 60, .videoBitrate = 1000000, .keyInterval = 30};
  auto encoder = std::make_shared<Encoder>(config);
  ASSERT_TRUE(encoder->ClaimPrepare());
  ASSERT_EQ(encoder->Prepare(), "");
  EXPECT_FALSE(encoder->ClaimPrepare());
  IOSurfaceRef source = qrb::frames::CreateBGRASurface(320, 180);
  std::atomic<bool> stop{false}, overloaded{false};
  std::vector<PolledPacket> packets;
  std::thread poller([&] {
    std::string error;
    while (!stop.load() && !overloaded.load()) {
      if (!encoder->Poll(120, &packets, &error)) {
        overloaded = error == "VIDEO_ENCODER_PROFILE_OVERLOAD";
        EXPECT_TRUE(overloaded.load()) << error;
      }
      encoder->Diagnostics();
      std::this_thread::sleep_for(3ms);
    }
  });
  std::atomic<int> submitted{0}, reported{0}, converted{0};
  for (int n = 0; n < 24; ++n) {
    SubmitRequest r{.surface = source, .width = 320, .height = 180, .frameNumber = n, .topDown = true};
    std::string error = encoder->Submit(r, [&](std::string e) {
      converted += e.empty();
      ++reported;
    });
    EXPECT_TRUE(error.empty() || error == "VIDEO_ENCODER_PIXEL_POOL_FULL") << error;
    submitted += error.empty();
    if (n == 10) encoder->RequestKeyframe();
    if (n == 12) {
      EXPECT_TRUE(encoder->SetVideoBitrateKbps(800));
    }
    std::this_thread::sleep_for(33ms);
  }
  encoder->Stop();
  stop = true;
  poller.join();
  // A conversion finishing as the encoder stops reports after its input is
  // counted; wait for every admitted one to report before comparing.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (reported.load() < submitted.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(reported.load(), submitted.load());
  if (overloaded) {
    encoder->Shutdown();
    CFRelease(source);
    GTEST_SKIP() << "the frame clock fell more than half a second behind: this machine is too busy for 60 fps";
  }
  std::string error;
  ASSERT_TRUE(encoder->Poll(120, &packets, &error)) << error;
  EncoderDiagnostics d = encoder->Diagnostics();
  EXPECT_EQ(packets.size(), d.scheduled);
  EXPECT_EQ(d.input, static_cast<uint64_t>(converted.load()));
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].timestampUs, static_cast<int64_t>(d.originUs + FrameStartUs(i, 60)));
  }
  encoder->Shutdown();
  CFRelease(source);
}

}  // namespace
}  // namespace FrameRelay
