// The job queue of one copying relay, served by two detached worker threads
// that each hold a reference to it, so the queue outlives its relay.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace FrameRelay {

class RelayWorkQueue {
 public:
  using Job = std::function<void()>;

  // A queue with its two workers running.
  static std::shared_ptr<RelayWorkQueue> Create();

  void Push(Job job);
  // Workers run what is queued, then exit.
  void Stop();
  // Stop() and wait until both workers have exited (environment teardown).
  void StopAndWait();

 private:
  static void Serve(std::shared_ptr<RelayWorkQueue> queue);

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable exited;
  std::deque<Job> jobs;
  bool stop = false;
  int workers = 0;
};

}  // namespace FrameRelay
