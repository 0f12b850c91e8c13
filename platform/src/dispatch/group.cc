// Groups count entered work. While the count is above zero the group holds a
// reference to itself, so work in flight can always leave it.
#include <dispatch/group.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "queue.h"
#include "wait.h"

namespace qrb::dispatch {
namespace {

class Group final : public dispatch_group_s {
 public:
  void Enter() {
    bool first;
    {
      std::lock_guard lock(mutex_);
      first = count_++ == 0;
    }
    if (first) dispatch_retain(this);
  }

  void Leave() {
    std::vector<Notification> due;
    {
      std::lock_guard lock(mutex_);
      if (count_ == 0) {
        fprintf(stderr, "dispatch: dispatch_group_leave without a matching dispatch_group_enter\n");
        abort();
      }
      if (--count_ > 0) return;
      due.swap(notifications_);
      cv_.notify_all();
    }
    for (auto& n : due) {
      n.queue->Async(std::move(n.work));
      Release(n.queue);
    }
    dispatch_release(this);
  }

  intptr_t Wait(dispatch_time_t timeout) {
    std::unique_lock lock(mutex_);
    return WaitUntil(cv_, lock, timeout, [this] { return count_ == 0; }) ? 0 : 1;
  }

  void Notify(Queue* queue, Work work) {
    {
      std::lock_guard lock(mutex_);
      if (count_ > 0) {
        Retain(queue);
        notifications_.push_back(Notification{queue, std::move(work)});
        return;
      }
    }
    queue->Async(std::move(work));
  }

 private:
  struct Notification {
    Queue* queue;
    Work work;
  };

  std::mutex mutex_;
  std::condition_variable cv_;
  intptr_t count_ = 0;
  std::vector<Notification> notifications_;
};

Group* as_group(dispatch_group_t g) { return static_cast<Group*>(g); }

}  // namespace
}  // namespace qrb::dispatch

using qrb::dispatch::AsQueue;
using qrb::dispatch::as_group;

dispatch_group_t dispatch_group_create(void) { return new qrb::dispatch::Group; }

void dispatch_group_enter(dispatch_group_t group) { as_group(group)->Enter(); }

void dispatch_group_leave(dispatch_group_t group) { as_group(group)->Leave(); }

void dispatch_group_async(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block) {
  as_group(group)->Enter();
  AsQueue(queue)->Async([group, block = std::move(block)] {
    block();
    as_group(group)->Leave();
  });
}

void dispatch_group_async_f(dispatch_group_t group, dispatch_queue_t queue, void* context, dispatch_function_t work) {
  dispatch_group_async(group, queue, [context, work] { work(context); });
}

intptr_t dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout) { return as_group(group)->Wait(timeout); }

void dispatch_group_notify(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block) {
  as_group(group)->Notify(AsQueue(queue), std::move(block));
}

void dispatch_group_notify_f(dispatch_group_t group, dispatch_queue_t queue, void* context, dispatch_function_t work) {
  dispatch_group_notify(group, queue, [context, work] { work(context); });
}
