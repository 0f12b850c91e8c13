// The thread of a session: it runs the queued jobs in order. A job may carry
// a reply that the poster waits for; the final job stops the queue, after
// which posting fails with kVTInvalidSessionErr.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <VideoToolbox/VTErrors.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace qrb::vt {

// `Job` has a member `std::shared_ptr<std::promise<OSStatus>> reply`.
template <typename Job>
class JobThread {
 public:
  // Runs `body` (which takes the jobs with Next) on a thread of that name.
  void Start(const char* name, std::function<void()> body) {
    thread_ = std::thread([name, body = std::move(body)] {
      pthread_setname_np(pthread_self(), name);
      body();
    });
  }
  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Queues the job; with `wait`, returns the status its reply is given.
  OSStatus Post(Job job, bool wait, bool final = false) {
    std::future<OSStatus> done;
    if (wait) {
      job.reply = std::make_shared<std::promise<OSStatus>>();
      done = job.reply->get_future();
    }
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return kVTInvalidSessionErr;
      stopped_ = final;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return done.valid() ? done.get() : OSStatus{noErr};
  }

  // The next job, waiting for one.
  Job Next() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return !jobs_.empty(); });
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

  // Queues `quit` as the final job and ends the thread: joined once the job
  // is done, or detached when called on the thread itself.
  void Stop(Job quit) {
    bool self = on_thread();
    if (Post(std::move(quit), !self, true) != noErr) return;
    if (self)
      thread_.detach();
    else if (thread_.joinable())
      thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace qrb::vt
