#include <dispatch/dispatch.h>
#include <pthread/pthread.h>
#include <sim/dispatch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits (bounded) until `done` holds; the bound only stops a broken build
// from hanging the suite.
template <typename Pred>
bool Eventually(Pred done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Drain(dispatch_queue_t queue) {
  dispatch_sync(queue, [] {});
}

TEST(DispatchSerialQueue, KeepsEachProducersOrderAndRunsOneAtATime) {
  constexpr int kProducers = 8, kPerProducer = 500;
  dispatch_queue_t queue = dispatch_queue_create("com.qrbstudio.test.fifo", DISPATCH_QUEUE_SERIAL);
  std::vector<std::pair<int, int>> ran;  // touched only by the queue's blocks
  std::atomic<int> running{0}, overlaps{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        dispatch_async(queue, [&, p, i] {
          if (running.fetch_add(1) != 0) ++overlaps;
          ran.emplace_back(p, i);
          running.fetch_sub(1);
        });
      }
    });
  }
  for (auto& t : producers) t.join();
  Drain(queue);
  ASSERT_EQ(ran.size(), size_t{kProducers * kPerProducer});
  EXPECT_EQ(overlaps.load(), 0);
  std::vector<int> next(kProducers, 0);
  for (auto [p, i] : ran) {
    ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
    ++next[p];
  }
  dispatch_release(queue);
}

TEST(DispatchSerialQueue, SingleProducerOrderIsExact) {
  dispatch_queue_t queue = dispatch_queue_create(nullptr, DISPATCH_QUEUE_SERIAL);
  std::vector<int> ran;
  for (int i = 0; i < 2000; ++i) {
    if (i % 3 == 0) {
      dispatch_async_f(queue, &ran, [](void* v) { static_cast<std::vector<int>*>(v)->push_back(-1); });
    }
    dispatch_async(queue, [&ran, i] { ran.push_back(i); });
  }
  Drain(queue);
  int expect = 0;
  for (int v : ran) {
    if (v == -1) continue;
    ASSERT_EQ(v, expect++);
  }
  EXPECT_EQ(expect, 2000);
  dispatch_release(queue);
}

TEST(DispatchSerialQueue, SyncWaitsForEarlierBlocksAndRunsOnTheCaller) {
  dispatch_queue_t queue = dispatch_queue_create("com.qrbstudio.test.sync", DISPATCH_QUEUE_SERIAL);
  std::atomic<int> earlier_done{0};
  for (int i = 0; i < 50; ++i) {
    dispatch_async(queue, [&] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ++earlier_done;
    });
  }
  int seen_earlier = -1;
  std::thread::id ran_on;
  std::string label;
  dispatch_sync(queue, [&] {
    seen_earlier = earlier_done.load();
    ran_on = std::this_thread::get_id();
    label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
  });
  EXPECT_EQ(seen_earlier, 50);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(label, "com.qrbstudio.test.sync");

  // Blocks submitted while a sync block runs wait for it.
  std::atomic<bool> in_sync{false}, sync_finished{false}, later_saw_sync{false};
  std::thread other([&] {
    dispatch_sync(queue, [&] {
      in_sync = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      sync_finished = true;
    });
  });
  ASSERT_TRUE(Eventually([&] { return in_sync.load(); }));
  dispatch_async(queue, [&] { later_saw_sync = sync_finished.load(); });
  other.join();
  Drain(queue);
  EXPECT_TRUE(later_saw_sync);
  dispatch_release(queue);
}

TEST(DispatchSerialQueue, SyncFromManyThreadsInterleavesWithAsync) {
  dispatch_queue_t queue = dispatch_queue_create("com.qrbstudio.test.mixed", DISPATCH_QUEUE_SERIAL);
  int counter = 0;  // guarded by the queue alone
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if ((i + t) % 2) {
          dispatch_sync(queue, [&] { ++counter; });
        } else {
          dispatch_async(queue, [&] { ++counter; });
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  int final_count = 0;
  dispatch_sync(queue, [&] { final_count = counter; });
  EXPECT_EQ(final_count, 6 * 300);
  dispatch_release(queue);
}

TEST(DispatchSerialQueueDeathTest, SyncOntoItselfIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        dispatch_queue_t queue = dispatch_queue_create("com.qrbstudio.test.self", DISPATCH_QUEUE_SERIAL);
        dispatch_sync(queue, [queue] { dispatch_sync(queue, [] {}); });
      },
      "deadlock");
}

TEST(DispatchConcurrentQueue, RunsBlocksAtTheSameTime) {
  // Every block waits until all of them have started: only a queue that runs
  // them in parallel gets through.
  constexpr int kBlocks = 6;
  dispatch_queue_t queue = dispatch_queue_create("com.qrbstudio.test.parallel", DISPATCH_QUEUE_CONCURRENT);
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> met{0};
  dispatch_group_t group = dispatch_group_create();
  for (int i = 0; i < kBlocks; ++i) {
    dispatch_group_async(group, queue, [&] {
      std::unique_lock lock(mutex);
      ++started;
      cv.notify_all();
      if (cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == kBlocks; })) ++met;
    });
  }
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  EXPECT_EQ(met.load(), kBlocks);
  dispatch_release(group);
  dispatch_release(queue);
}

TEST(DispatchQueues, WorkersCarryTheQueueClass) {
  struct Case {
    qos_class_t qos;
    int relative;
  };
  const Case cases[] = {{QOS_CLASS_USER_INTERACTIVE, 0}, {QOS_CLASS_USER_INITIATED, -2}, {QOS_CLASS_DEFAULT, 0},
                        {QOS_CLASS_UTILITY, -15},       {QOS_CLASS_BACKGROUND, 0}};
  for (const Case& c : cases) {
    for (dispatch_queue_attr_t base : {DISPATCH_QUEUE_SERIAL, DISPATCH_QUEUE_CONCURRENT}) {
      dispatch_queue_attr_t attr = dispatch_queue_attr_make_with_qos_class(base, c.qos, c.relative);
      ASSERT_NE(attr, nullptr);
      dispatch_queue_t queue = dispatch_queue_create("com.qrbstudio.test.qos", attr);
      int relative = 1;
      EXPECT_EQ(dispatch_queue_get_qos_class(queue, &relative), c.qos);
      EXPECT_EQ(relative, c.relative);
      dispatch_group_t group = dispatch_group_create();
      std::atomic<int> seen_qos{-1}, seen_relative{1};
      dispatch_group_async(group, queue, [&] {
        int r = 1;
        qos_class_t q = QOS_CLASS_UNSPECIFIED;
        pthread_get_qos_class_np(pthread_self(), &q, &r);
        seen_qos = q;
        seen_relative = r;
      });
      dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
      EXPECT_EQ(seen_qos.load(), c.qos);
      EXPECT_EQ(seen_relative.load(), c.relative);
      dispatch_release(group);
      dispatch_release(queue);
    }

    std::atomic<int> global_qos{-1};
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    dispatch_async(dispatch_get_global_queue(c.qos, 0), [&] {
      global_qos = qos_class_self();
      dispatch_semaphore_signal(done);
    });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    EXPECT_EQ(global_qos.load(), c.qos);
    dispatch_release(done);
  }
  EXPECT_EQ(dispatch_queue_attr_make_with_qos_class(DISPATCH_QUEUE_SERIAL, QOS_CLASS_DEFAULT, 1), nullptr);
  EXPECT_EQ(dispatch_queue_attr_make_with_qos_class(DISPATCH_QUEUE_SERIAL, static_cast<qos_class_t>(7), 0), nullptr);
}

TEST(DispatchQueues, GlobalQueuesByClassAndPriority) {
  struct Case {
    intptr_t identifier;
    qos_class_t qos;
    const char* label;
  };
  const Case cases[] = {
      {QOS_CLASS_USER_INTERACTIVE, QOS_CLASS_USER_INTERACTIVE, "com.apple.root.user-interactive-qos"},
      {QOS_CLASS_USER_INITIATED, QOS_CLASS_USER_INITIATED, "com.apple.root.user-initiated-qos"},
      {DISPATCH_QUEUE_PRIORITY_HIGH, QOS_CLASS_USER_INITIATED, "com.apple.root.user-initiated-qos"},
      {DISPATCH_QUEUE_PRIORITY_DEFAULT, QOS_CLASS_DEFAULT, "com.apple.root.default-qos"},
      {DISPATCH_QUEUE_PRIORITY_LOW, QOS_CLASS_UTILITY, "com.apple.root.utility-qos"},
      {DISPATCH_QUEUE_PRIORITY_BACKGROUND, QOS_CLASS_BACKGROUND, "com.apple.root.background-qos"},
  };
  for (const Case& c : cases) {
    dispatch_queue_t queue = dispatch_get_global_queue(c.identifier, 0);
    ASSERT_NE(queue, nullptr);
    EXPECT_STREQ(dispatch_queue_get_label(queue), c.label);
    EXPECT_EQ(dispatch_queue_get_qos_class(queue, nullptr), c.qos);
    dispatch_release(queue);  // global queues ignore retain and release
    EXPECT_EQ(dispatch_get_global_queue(c.identifier, 0), queue);
  }
  EXPECT_EQ(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 1), nullptr);
  EXPECT_EQ(dispatch_get_global_queue(12345, 0), nullptr);
  EXPECT_STREQ(dispatch_queue_get_label(dispatch_get_main_queue()), "com.apple.main-thread");
  EXPECT_STREQ(dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL), "");
}

TEST(DispatchQueues, AQueueWithBlocksPendingOutlivesItsLastRelease) {
  size_t before = qrb::sim::dispatch::LiveQueueCount();
  std::atomic<int> ran{0};
  dispatch_semaphore_t gate = dispatch_semaphore_create(0);
  for (dispatch_queue_attr_t attr : {DISPATCH_QUEUE_SERIAL, DISPATCH_QUEUE_CONCURRENT}) {
    dispatch_queue_t queue = dispatch_queue_create("com.qrbstudio.test.lifetime", attr);
    dispatch_async(queue, [gate] { dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER); });
    for (int i = 0; i < 20; ++i) dispatch_async(queue, [&ran] { ++ran; });
    dispatch_release(queue);
  }
  EXPECT_EQ(qrb::sim::dispatch::LiveQueueCount(), before + 2);
  dispatch_semaphore_signal(gate);
  dispatch_semaphore_signal(gate);
  EXPECT_TRUE(Eventually([&] { return qrb::sim::dispatch::LiveQueueCount() == before; }));
  EXPECT_EQ(ran.load(), 40);
  dispatch_release(gate);
}

TEST(DispatchOnce, RunsExactlyOnceUnderContention) {
  static dispatch_once_t once = 0;
  std::atomic<int> runs{0};
  std::atomic<int> saw_done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      dispatch_once(&once, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++runs;
      });
      if (runs == 1) ++saw_done;  // nobody returns before the block finished
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(saw_done.load(), 8);
}

TEST(DispatchBlocks, CancelledCopiesDoNotRun) {
  dispatch_queue_t queue = dispatch_queue_create("com.qrbstudio.test.cancel", DISPATCH_QUEUE_SERIAL);
  dispatch_semaphore_t gate = dispatch_semaphore_create(0);
  std::atomic<int> kept{0}, cancelled{0};
  dispatch_async(queue, [gate] { dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER); });
  dispatch_block_t doomed = dispatch_block_create(0, [&] { ++cancelled; });
  dispatch_block_t survivor = dispatch_block_create(0, [&] { ++kept; });
  dispatch_async(queue, doomed);
  dispatch_async(queue, survivor);
  dispatch_block_cancel(doomed);
  dispatch_semaphore_signal(gate);
  Drain(queue);
  EXPECT_EQ(cancelled.load(), 0);
  EXPECT_EQ(kept.load(), 1);
  EXPECT_NE(dispatch_block_testcancel(doomed), 0);
  EXPECT_EQ(dispatch_block_testcancel(survivor), 0);
  dispatch_block_cancel([] {});  // not cancellable: nothing happens
  dispatch_release(gate);
  dispatch_release(queue);
}

}  // namespace
