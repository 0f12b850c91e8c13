#include <dispatch/main_queue_host.h>
#include <pthread/pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string KernelName() {
  std::ifstream comm("/proc/thread-self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(ThreadQos, SetAndReadPerThread) {
  const qos_class_t classes[] = {QOS_CLASS_USER_INTERACTIVE, QOS_CLASS_USER_INITIATED, QOS_CLASS_DEFAULT,
                                 QOS_CLASS_UTILITY, QOS_CLASS_BACKGROUND, QOS_CLASS_UNSPECIFIED};
  for (qos_class_t qos : classes) {
    std::thread([qos] {
      EXPECT_EQ(qos_class_self(), QOS_CLASS_UNSPECIFIED) << "a new thread has asked for nothing";
      ASSERT_EQ(pthread_set_qos_class_self_np(qos, -3), 0);
      EXPECT_EQ(qos_class_self(), qos);
      qos_class_t read = QOS_CLASS_UNSPECIFIED;
      int relative = 0;
      ASSERT_EQ(pthread_get_qos_class_np(pthread_self(), &read, &relative), 0);
      EXPECT_EQ(read, qos);
      EXPECT_EQ(relative, -3);
    }).join();
  }
}

TEST(ThreadQos, OneThreadReadsAnothers) {
  std::atomic<int> stage{0};
  pthread_t worker_handle{};
  std::thread worker([&] {
    worker_handle = pthread_self();
    pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
  });
  while (stage != 1) std::this_thread::yield();
  qos_class_t read = QOS_CLASS_UNSPECIFIED;
  EXPECT_EQ(pthread_get_qos_class_np(worker_handle, &read, nullptr), 0);
  EXPECT_EQ(read, QOS_CLASS_UTILITY);
  EXPECT_EQ(qos_class_self(), QOS_CLASS_USER_INTERACTIVE) << "the main thread starts user-interactive";
  stage = 2;
  worker.join();
}

TEST(ThreadQos, RefusesWhatIsNotAClass) {
  EXPECT_EQ(pthread_set_qos_class_self_np(static_cast<qos_class_t>(0x22), 0), EINVAL);
  EXPECT_EQ(pthread_set_qos_class_self_np(QOS_CLASS_DEFAULT, 1), EINVAL);
  EXPECT_EQ(pthread_set_qos_class_self_np(QOS_CLASS_DEFAULT, QOS_MIN_RELATIVE_PRIORITY - 1), EINVAL);
  EXPECT_EQ(pthread_set_qos_class_self_np(QOS_CLASS_DEFAULT, QOS_MIN_RELATIVE_PRIORITY), 0);
}

TEST(ThreadNames, LongNamesAreKeptWholeAndCutForTheKernel) {
  struct Case {
    const char* name;
    const char* kernel;
  };
  const Case cases[] = {
      {"core", "core"},
      {"qrb-video-frame-receive", "qrb-video-frame"},
      // "ё" is two bytes; the kernel copy must not end half-way through one.
      {"qrb-display-ёёё", "qrb-display-ё"},
  };
  for (const Case& c : cases) {
    std::thread([&c] {
      ASSERT_EQ(pthread_setname_np(c.name), 0);  // the macOS form: the calling thread
      char name[64];
      ASSERT_EQ(qrb_pthread_getname_np(pthread_self(), name, sizeof name), 0);
      EXPECT_STREQ(name, c.name);
      EXPECT_EQ(KernelName(), c.kernel);
      char small[5];
      EXPECT_EQ(qrb_pthread_getname_np(pthread_self(), small, sizeof small), strlen(c.name) < 5 ? 0 : ERANGE);
    }).join();
  }
  EXPECT_EQ(qrb_pthread_setname_self(nullptr), EINVAL);
}

TEST(ThreadNames, ThreadsNamedElsewhereReadTheKernelName) {
  std::thread([] {
    pthread_setname_np(pthread_self(), "plain");
    char name[32];
    ASSERT_EQ(qrb_pthread_getname_np(pthread_self(), name, sizeof name), 0);
    EXPECT_STREQ(name, "plain");
  }).join();
}

TEST(ThreadIds, AreTheKernelIds) {
  uint64_t id = 0;
  ASSERT_EQ(pthread_threadid_np(0, &id), 0);
  EXPECT_EQ(id, static_cast<uint64_t>(getpid()));
  std::atomic<uint64_t> worker_tid{0}, worker_reported{0};
  std::atomic<bool> release{false};
  pthread_t handle{};
  std::thread worker([&] {
    handle = pthread_self();
    uint64_t mine = 0;
    pthread_threadid_np(pthread_self(), &mine);
    worker_reported = mine;
    worker_tid = static_cast<uint64_t>(syscall(SYS_gettid));
    while (!release) std::this_thread::yield();
  });
  while (worker_tid == 0) std::this_thread::yield();
  EXPECT_EQ(worker_reported.load(), worker_tid.load());
  uint64_t seen = 0;
  EXPECT_EQ(pthread_threadid_np(handle, &seen), 0);
  EXPECT_EQ(seen, worker_tid.load());
  release = true;
  worker.join();
  EXPECT_EQ(pthread_threadid_np(0, nullptr), EINVAL);
}

TEST(MainThread, IsTheInitialThreadUntilAHostRegisters) {
  EXPECT_TRUE(pthread_main_np());
  std::thread([] { EXPECT_FALSE(pthread_main_np()); }).join();

  // A host on another thread makes that thread the main thread.
  std::atomic<bool> host_ready{false}, done{false};
  std::thread host([&] {
    qrb::dispatch::MainQueueRunner runner;
    EXPECT_TRUE(pthread_main_np());
    host_ready = true;
    while (!done) std::this_thread::yield();
  });
  while (!host_ready) std::this_thread::yield();
  EXPECT_FALSE(pthread_main_np());
  done = true;
  host.join();
}

}  // namespace
