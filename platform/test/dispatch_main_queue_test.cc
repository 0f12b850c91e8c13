#include <dispatch/dispatch.h>
#include <dispatch/main_queue_host.h>
#include <mach/mach_time.h>
#include <pthread/pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using qrb::dispatch::MainQueueRunner;
using namespace std::chrono_literals;

TEST(DispatchMainQueue, BlocksFromManyThreadsRunInOrderOnTheHostThread) {
  MainQueueRunner runner;  // this thread is the main thread now
  constexpr int kProducers = 6, kPerProducer = 300;
  std::mutex post_order;
  uint64_t next_sequence = 0;
  std::vector<uint64_t> ran;  // main thread only
  std::atomic<int> off_main{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < kPerProducer; ++i) {
        std::lock_guard lock(post_order);
        uint64_t sequence = next_sequence++;
        dispatch_async(dispatch_get_main_queue(), [&ran, &off_main, sequence] {
          if (!pthread_main_np()) ++off_main;
          ran.push_back(sequence);
        });
      }
    });
  }
  ASSERT_TRUE(runner.RunUntil([&] { return ran.size() == size_t{kProducers * kPerProducer}; }, 20s));
  for (auto& t : producers) t.join();
  EXPECT_EQ(off_main.load(), 0);
  for (size_t i = 0; i < ran.size(); ++i) ASSERT_EQ(ran[i], i);
}

// Only a process whose main queue never had a host holds early blocks (once a
// host has left, blocks are dropped), so this runs in a fresh child process.
TEST(DispatchMainQueue, BlocksPostedBeforeTheHostWaitForIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<bool> ran{false};
        dispatch_async(dispatch_get_main_queue(), [&ran] { ran = pthread_main_np() != 0; });
        size_t pending = qrb_main_queue_pending();
        std::thread([&] {
          MainQueueRunner runner;
          runner.RunUntil([&] { return ran.load(); }, 10s);
        }).join();
        fprintf(stderr, "pending before the host: %zu, ran on the host thread: %d\n", pending, ran.load());
        exit(pending == 1 && ran ? 0 : 1);
      },
      testing::ExitedWithCode(0), "pending before the host: 1, ran on the host thread: 1");
}

TEST(DispatchMainQueue, SyncFromAnotherThreadRunsOnTheHostThread) {
  MainQueueRunner runner;
  std::atomic<bool> finished{false};
  bool on_main = false;
  std::thread caller([&] {
    dispatch_sync(dispatch_get_main_queue(), [&] { on_main = pthread_main_np() != 0; });
    finished = true;
  });
  EXPECT_TRUE(runner.RunUntil([&] { return finished.load(); }, 10s));
  caller.join();
  EXPECT_TRUE(on_main);
}

TEST(DispatchMainQueue, AfterNeverRunsEarlyAndKeepsDeadlineOrder) {
  MainQueueRunner runner;
  const int64_t delays_ms[] = {30, 5, 15, 0, 22};
  std::vector<dispatch_time_t> ran;  // deadlines, in the order the blocks ran
  for (int64_t ms : delays_ms) {
    dispatch_time_t when = dispatch_time(DISPATCH_TIME_NOW, ms * static_cast<int64_t>(NSEC_PER_MSEC));
    dispatch_after(when, dispatch_get_main_queue(), [&ran, ms, when] {
      EXPECT_GE(mach_absolute_time(), when) << ms << " ms block ran early";
      ran.push_back(when);
    });
  }
  ASSERT_TRUE(runner.RunUntil([&] { return ran.size() == std::size(delays_ms); }, 10s));
  for (size_t i = 1; i < ran.size(); ++i) EXPECT_LE(ran[i - 1], ran[i]) << "ran out of deadline order";
}

TEST(DispatchMainQueue, DetachDropsQueuedBlocksAndLaterOnes) {
  struct Tracker {
    explicit Tracker(std::atomic<int>* counter) : destroyed(counter) {}
    ~Tracker() { ++*destroyed; }
    std::atomic<int>* destroyed;
  };
  std::atomic<int> ran{0}, destroyed{0};
  auto post = [&] {
    auto tracker = std::make_shared<Tracker>(&destroyed);
    dispatch_async(dispatch_get_main_queue(), [tracker, &ran] { ++ran; });
  };
  {
    MainQueueRunner runner;
    for (int i = 0; i < 5; ++i) post();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC), dispatch_get_main_queue(), [&ran] { ++ran; });
    EXPECT_EQ(qrb_main_queue_pending(), 6u);
  }  // the host goes away with six blocks queued
  EXPECT_EQ(destroyed.load(), 5);
  EXPECT_EQ(qrb_main_queue_pending(), 0u);
  std::thread([&] { post(); }).join();
  EXPECT_EQ(destroyed.load(), 6) << "a block posted after the host left is dropped at once";

  // A thread waiting in dispatch_sync is let go instead of hanging.
  std::thread([] { dispatch_sync(dispatch_get_main_queue(), [] { ADD_FAILURE() << "ran after teardown"; }); }).join();
  EXPECT_EQ(ran.load(), 0);
}

TEST(DispatchMainQueueDeathTest, SyncFromTheMainThreadIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(dispatch_sync(dispatch_get_main_queue(), [] {}), "deadlock");
}

}  // namespace
