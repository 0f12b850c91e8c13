#include <dispatch/dispatch.h>
#include <mach/mach_time.h>
#include <sim/dispatch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

uint64_t NsToTicks(uint64_t ns) { return ns * 3 / 125; }

TEST(DispatchTime, CountsNanosecondsInTicksRoundingUp) {
  const dispatch_time_t base = 1'000'000;
  struct Case {
    int64_t delta_ns;
    dispatch_time_t expected;
  };
  const Case cases[] = {
      {0, base},
      {125, base + 3},        // exactly three ticks
      {126, base + 4},        // never short
      {1'000'000'000, base + 24'000'000},
      {-125, base - 3},
      {-126, base - 3},       // stepping back stays a ceiling
      {-1'000'000'000, 1},    // before the clock's start
  };
  for (const Case& c : cases) EXPECT_EQ(dispatch_time(base, c.delta_ns), c.expected) << c.delta_ns;
  EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, -5), DISPATCH_TIME_FOREVER);
  const auto max_ticks = static_cast<uint64_t>(static_cast<unsigned __int128>(INT64_MAX) * 3 / 125);
  EXPECT_EQ(dispatch_time(base, INT64_MAX), base + max_ticks + 1);
  EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER - 10, 1'000'000), DISPATCH_TIME_FOREVER);

  uint64_t before = mach_absolute_time();
  dispatch_time_t soon = dispatch_time(DISPATCH_TIME_NOW, 1'000'000);
  EXPECT_GE(soon, before + NsToTicks(1'000'000));
  EXPECT_LE(soon, mach_absolute_time() + NsToTicks(1'000'000) + 1);
}

TEST(DispatchAfter, NeverRunsEarly) {
  dispatch_queue_t serial = dispatch_queue_create("com.qrbstudio.test.after", DISPATCH_QUEUE_SERIAL);
  dispatch_queue_t global = dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0);
  const int64_t delays_ms[] = {0, 1, 7, 25, 3, 40, 12};
  struct Result {
    std::atomic<uint64_t> deadline{0}, ran_at{0};
  };
  std::vector<Result> results(2 * std::size(delays_ms));
  dispatch_group_t group = dispatch_group_create();
  size_t n = 0;
  for (dispatch_queue_t queue : {serial, global}) {
    for (int64_t ms : delays_ms) {
      Result* r = &results[n++];
      dispatch_time_t when = dispatch_time(DISPATCH_TIME_NOW, ms * static_cast<int64_t>(NSEC_PER_MSEC));
      r->deadline = when;
      dispatch_group_enter(group);
      dispatch_after(when, queue, [r, group] {
        r->ran_at = mach_absolute_time();
        dispatch_group_leave(group);
      });
    }
  }
  ASSERT_EQ(dispatch_group_wait(group, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
  for (auto& r : results) EXPECT_GE(r.ran_at.load(), r.deadline.load());
  dispatch_release(group);
  dispatch_release(serial);
}

TEST(DispatchAfter, FunctionFormAndForever) {
  dispatch_semaphore_t done = dispatch_semaphore_create(0);
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_MSEC), dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0),
                   done, [](void* s) { dispatch_semaphore_signal(static_cast<dispatch_semaphore_t>(s)); });
  EXPECT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
  std::atomic<bool> ran{false};
  dispatch_after(DISPATCH_TIME_FOREVER, dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), [&ran] { ran = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran);
  dispatch_release(done);
}

TEST(DispatchAfter, TestsCanMoveTheTimerClockForward) {
  // A block seven seconds out runs as soon as the timer clock is moved past it.
  dispatch_semaphore_t done = dispatch_semaphore_create(0);
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 7 * static_cast<int64_t>(NSEC_PER_SEC)),
                 dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), [done] { dispatch_semaphore_signal(done); });
  EXPECT_NE(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 50 * NSEC_PER_MSEC)), 0);
  qrb::sim::dispatch::AdvanceTimerClock(7 * NSEC_PER_SEC);
  EXPECT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC)), 0);
  dispatch_release(done);
}

TEST(DispatchAfter, BlocksScheduledAfterAnAdvanceWaitTheirWholeDelay) {
  // The clock was moved forward before this block existed: that must not shorten its delay.
  qrb::sim::dispatch::AdvanceTimerClock(30 * NSEC_PER_SEC);
  auto ran = std::make_shared<std::atomic<bool>>(false);
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 3 * static_cast<int64_t>(NSEC_PER_SEC)),
                 dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), [ran] { *ran = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(*ran);

  qrb::sim::dispatch::AdvanceTimerClock(3 * NSEC_PER_SEC);
  for (int i = 0; i < 500 && !*ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(*ran);
}

TEST(DispatchSemaphore, TimesOutNoEarlierThanAskedAndCounts) {
  EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
  dispatch_semaphore_t sem = dispatch_semaphore_create(2);
  EXPECT_EQ(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);
  EXPECT_EQ(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);
  EXPECT_NE(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);

  dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_MSEC);
  EXPECT_NE(dispatch_semaphore_wait(sem, deadline), 0);
  EXPECT_GE(mach_absolute_time(), deadline);

  EXPECT_EQ(dispatch_semaphore_signal(sem), 0) << "nobody was waiting";
  EXPECT_EQ(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);

  std::atomic<bool> waiting{false}, finished{false};
  std::atomic<intptr_t> result{-1};
  std::thread waiter([&] {
    waiting = true;
    result = dispatch_semaphore_wait(sem, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC));
    finished = true;
  });
  while (!waiting) std::this_thread::yield();
  // Signal until the waiter has been woken. A signal that found nobody asleep is
  // taken back, unless the waiter got to it first (then it is finishing anyway).
  while (!finished && dispatch_semaphore_signal(sem) == 0) {
    dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  dispatch_release(sem);
}

TEST(DispatchGroup, WaitsForEveryMemberAndNotifiesOnce) {
  dispatch_group_t group = dispatch_group_create();
  dispatch_queue_t queue = dispatch_queue_create("com.qrbstudio.test.group", DISPATCH_QUEUE_CONCURRENT);
  dispatch_semaphore_t gate = dispatch_semaphore_create(0);
  std::atomic<int> finished{0}, notified{0}, finished_at_notify{-1};
  for (int i = 0; i < 10; ++i) {
    dispatch_group_async(group, queue, [&, gate] {
      dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER);
      ++finished;
    });
  }
  dispatch_semaphore_t seen = dispatch_semaphore_create(0);
  dispatch_group_enter(group);  // work that is not a block
  dispatch_group_notify(group, queue, [&, seen] {
    finished_at_notify = finished.load();
    ++notified;
    dispatch_semaphore_signal(seen);
  });

  dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC);
  EXPECT_NE(dispatch_group_wait(group, deadline), 0);
  EXPECT_GE(mach_absolute_time(), deadline);
  for (int i = 0; i < 10; ++i) dispatch_semaphore_signal(gate);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(notified.load(), 0) << "one member is still in";
  dispatch_group_leave(group);
  EXPECT_EQ(dispatch_group_wait(group, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
  EXPECT_EQ(finished.load(), 10);
  EXPECT_EQ(dispatch_semaphore_wait(seen, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
  EXPECT_EQ(notified.load(), 1);
  EXPECT_EQ(finished_at_notify.load(), 10);

  // Notifying an empty group submits the block at once.
  dispatch_group_notify(group, queue, [seen] { dispatch_semaphore_signal(seen); });
  EXPECT_EQ(dispatch_semaphore_wait(seen, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
  EXPECT_EQ(notified.load(), 1);

  dispatch_release(seen);
  dispatch_release(gate);
  dispatch_release(queue);
  dispatch_release(group);
}

TEST(DispatchGroupDeathTest, MoreLeavesThanEntersAreReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(dispatch_group_leave(dispatch_group_create()), "without a matching");
}

}  // namespace
