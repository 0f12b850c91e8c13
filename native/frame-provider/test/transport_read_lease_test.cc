// The read lease gives its hold back exactly once, never while a copy runs.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "frame_provider/frame_provider_state.h"
#include "frame_provider/transport_read_lease.h"
#include "support/stamped_surface.h"

namespace {

using frame_provider_test::CreateBGRASurface;

class ReadLease : public ::testing::Test {
 protected:
  void SetUp() override {
    surface = CreateBGRASurface(8, 8);
    other = CreateBGRASurface(8, 8);
    state = OstrelFrameProviderState::Make();
    state->Publish(surface, 8, 8, kOstrelPixelFormatBGRA, 1, nullptr, false);
    // The test's own hold: a second release of a lease would eat it.
    pinned = state->AcquireSurface(nullptr, nullptr, nullptr);
    ASSERT_EQ(pinned, surface);
  }
  void TearDown() override {
    state->ReleaseSurface(pinned, true);
    state->Clear();
    state.reset();
    EXPECT_EQ(CFGetRetainCount(surface), 1);
    CFRelease(surface);
    CFRelease(other);
  }

  std::shared_ptr<OstrelTransportReadLease> Lease() {
    IOSurfaceRef held = state->AcquireSurface(nullptr, nullptr, nullptr);
    EXPECT_EQ(held, surface);
    return OstrelTransportReadLease::Make(held, state);
  }
  uint32_t Readers() { return state->ReaderCount(IOSurfaceGetID(surface)); }

  IOSurfaceRef surface = nullptr;
  IOSurfaceRef other = nullptr;
  IOSurfaceRef pinned = nullptr;
  std::shared_ptr<OstrelFrameProviderState> state;
};

TEST_F(ReadLease, ReleaseDuringCopyWaitsForTheCopyToEnd) {
  auto lease = Lease();
  EXPECT_EQ(Readers(), 2u);
  ASSERT_TRUE(lease->beginCopy(surface));
  lease->release();
  EXPECT_EQ(Readers(), 2u) << "the copy still reads the surface";
  EXPECT_EQ(lease->leasedSurface(), surface);
  lease->endCopy(false);
  EXPECT_EQ(Readers(), 1u);
  EXPECT_EQ(lease->leasedSurface(), nullptr);
  lease->release();
  lease.reset();
  EXPECT_EQ(Readers(), 1u);
}

TEST_F(ReadLease, CopiesAreRefusedWhenBusyForeignOrReleased) {
  auto lease = Lease();
  EXPECT_FALSE(lease->beginCopy(other));
  EXPECT_FALSE(lease->beginCopy(nullptr));
  ASSERT_TRUE(lease->beginCopy(surface));
  EXPECT_FALSE(lease->beginCopy(surface)) << "a copy already runs";
  lease->endCopy(false);
  EXPECT_EQ(Readers(), 2u) << "ending a copy without a request keeps the hold";
  ASSERT_TRUE(lease->beginCopy(surface));
  lease->endCopy(true);
  EXPECT_EQ(Readers(), 1u);
  EXPECT_FALSE(lease->beginCopy(surface)) << "released";
}

TEST_F(ReadLease, DestructionReleasesOnce) {
  auto lease = Lease();
  lease->release();
  lease.reset();
  EXPECT_EQ(Readers(), 1u);
  auto dropped = Lease();
  dropped.reset();
  EXPECT_EQ(Readers(), 1u);
}

TEST_F(ReadLease, WithoutProviderDropsOnlyTheRetain) {
  CFRetain(other);
  CFIndex before = CFGetRetainCount(other);
  auto lease = OstrelTransportReadLease::Make(other, nullptr);
  lease->release();
  EXPECT_EQ(CFGetRetainCount(other), before - 1);
  lease.reset();
  EXPECT_EQ(CFGetRetainCount(other), before - 1);
  EXPECT_EQ(Readers(), 1u);
}

// The host's release(), a running copy and the last reference going away
// race on many leases: each hold ends exactly once.
TEST_F(ReadLease, RacingReleaseCopyAndDropEndTheHoldOnce) {
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    auto lease = Lease();
    auto forCopy = lease;
    auto forRelease = lease;
    // Half of the copies end by releasing at once, as a relay's last copy does.
    bool releaseNow = round % 2 == 0;
    std::thread copy([job = std::move(forCopy), releaseNow, this] {
      if (job->beginCopy(surface)) {
        EXPECT_EQ(frame_provider_test::ReadStamp(surface), frame_provider_test::ReadStamp(surface));
        job->endCopy(releaseNow);
      }
    });
    std::thread host([h = std::move(forRelease)] { h->release(); });
    lease.reset();  // the garbage collector's reference
    copy.join();
    host.join();
    ASSERT_EQ(Readers(), 1u) << "round " << round;
  }
}

}  // namespace
