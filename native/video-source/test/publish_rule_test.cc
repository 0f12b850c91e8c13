// Which finished slots reach the provider: visible when rendered, the gate
// open now, the current epoch, and never older than what is shown.
#include <gtest/gtest.h>

#include "frame_provider/bgra_surface.h"
#include "video_player.h"

namespace qrb::video_source {
namespace {

struct Ring {
  Player p;
  Ring() {
    p.allocatedWidth = 64;
    p.allocatedHeight = 36;
    for (Slot& slot : p.slots) slot.surface = qrb::frames::CreateBGRASurface(64, 36);
  }
  ~Ring() {
    p.provider->Clear();
    for (Slot& slot : p.slots) CFRelease(slot.surface);
  }
  // Finishes slot `index` as rendered with these values; whether it was shown.
  bool Finish(int index, uint64_t sequence, uint64_t epoch, bool visible) {
    Slot& slot = p.slots[index];
    EXPECT_TRUE(p.provider->BeginWriteSurface(slot.surface));
    slot.sequence = sequence;
    slot.epoch = epoch;
    slot.visible = visible;
    const uint64_t before = p.provider->Generation();
    PublishFrame(p, slot);
    // Shown or not, the claim has ended.
    EXPECT_TRUE(p.provider->BeginWriteSurface(slot.surface));
    p.provider->EndWriteSurface(slot.surface);
    return p.provider->Generation() != before;
  }
};

TEST(PublishFrame, ShowsOnlyFramesOfTheOpenGateAndTheCurrentEpoch) {
  struct Case {
    const char* what;
    bool visible, gateClosed;
    uint64_t slotEpoch;
    bool shown;
  } cases[] = {
      {"rendered with the gate open, still open", true, false, 1, true},
      {"rendered behind the closed gate", false, false, 1, false},
      {"the gate closed since", true, true, 1, false},
      {"an older epoch", true, false, 0, false},
  };
  for (const Case& c : cases) {
    Ring ring;
    ring.p.gateClosed.store(c.gateClosed);
    EXPECT_EQ(ring.Finish(0, 1, c.slotEpoch, c.visible), c.shown) << c.what;
    EXPECT_EQ(ring.p.ready.load(), c.shown) << c.what;
  }
}

TEST(PublishFrame, NeverShowsAFrameOlderThanTheCurrentOne) {
  Ring ring;
  EXPECT_TRUE(ring.Finish(0, 5, 1, true));
  EXPECT_FALSE(ring.Finish(1, 4, 1, true));
  EXPECT_EQ(ring.p.provider->Generation(), 5u);
  EXPECT_TRUE(ring.Finish(2, 6, 1, true));
  EXPECT_EQ(ring.p.provider->Width(), 64u);
  EXPECT_TRUE(ring.p.provider->TopDown());
}

TEST(PublishFrame, OneNotificationUntilTheHostHasRunIt) {
  Ring ring;
  int queued = 0;
  ring.p.notify = [&](std::shared_ptr<Notice>) { return ++queued, true; };
  ring.p.subscribed.store(true);
  for (int n = 0; n < 10; ++n) ring.Finish(n % kRingSize, n + 1, 1, true);
  EXPECT_EQ(queued, 1);
  ring.p.notice->pending.store(false);  // the host ran it
  ring.Finish(0, 11, 1, true);
  EXPECT_EQ(queued, 2);
  ring.p.notify = [&](std::shared_ptr<Notice>) { return false; };
  ring.p.notice->pending.store(false);
  ring.Finish(1, 12, 1, true);
  EXPECT_FALSE(ring.p.notice->pending.load()) << "a call that could not be queued leaves the next frame to try";
}

}  // namespace
}  // namespace qrb::video_source
