#include "queue.h"

#include <pthread/qos.h>
#include <sim/dispatch.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "../threads/thread_registry.h"
#include "clock.h"
#include "timer.h"

struct dispatch_queue_attr_s {
  bool concurrent;
  qos_class_t qos;
  int relative_priority;
};

dispatch_queue_attr_s qrb_dispatch_queue_attr_concurrent{true, QOS_CLASS_UNSPECIFIED, 0};

namespace qrb::dispatch {
namespace {

std::atomic<size_t> live_queues{0};
thread_local RunningOn* innermost_running = nullptr;

// Attributes are values: equal requests share one immortal object.
dispatch_queue_attr_t intern_attr(const dispatch_queue_attr_s& wanted) {
  static std::mutex mutex;
  static auto* attrs = new std::vector<std::unique_ptr<dispatch_queue_attr_s>>;
  std::lock_guard lock(mutex);
  for (auto& a : *attrs) {
    if (a->concurrent == wanted.concurrent && a->qos == wanted.qos && a->relative_priority == wanted.relative_priority)
      return a.get();
  }
  attrs->push_back(std::make_unique<dispatch_queue_attr_s>(wanted));
  return attrs->back().get();
}

Queue* global_queue(qos_class_t qos) {
  static Queue* queues[] = {
      NewConcurrentQueue("com.apple.root.user-interactive-qos", QOS_CLASS_USER_INTERACTIVE, 0, true),
      NewConcurrentQueue("com.apple.root.user-initiated-qos", QOS_CLASS_USER_INITIATED, 0, true),
      NewConcurrentQueue("com.apple.root.default-qos", QOS_CLASS_DEFAULT, 0, true),
      NewConcurrentQueue("com.apple.root.utility-qos", QOS_CLASS_UTILITY, 0, true),
      NewConcurrentQueue("com.apple.root.background-qos", QOS_CLASS_BACKGROUND, 0, true),
  };
  switch (qos) {
    case QOS_CLASS_USER_INTERACTIVE: return queues[0];
    case QOS_CLASS_USER_INITIATED: return queues[1];
    case QOS_CLASS_DEFAULT: return queues[2];
    case QOS_CLASS_UTILITY: return queues[3];
    case QOS_CLASS_BACKGROUND: return queues[4];
    default: return nullptr;
  }
}

}  // namespace

Queue::Queue(const char* label, qos_class_t qos, int relative_priority, bool immortal)
    : label_(label ? label : ""), qos_(qos), relative_priority_(relative_priority), immortal_(immortal) {
  if (!immortal_) live_queues.fetch_add(1, std::memory_order_relaxed);
}

Queue::~Queue() {
  if (!immortal_) live_queues.fetch_sub(1, std::memory_order_release);
}

void Queue::After(dispatch_time_t when, Work work) { ScheduleDelayed(when, this, std::move(work)); }

bool Queue::IsCurrent() const { return RunningOn::Includes(this); }

void Queue::AdoptQos() const {
  pthread_set_qos_class_self_np(qos_ == QOS_CLASS_UNSPECIFIED ? QOS_CLASS_DEFAULT : qos_, relative_priority_);
}

RunningOn::RunningOn(const Queue* queue) : queue_(queue), outer_(innermost_running) { innermost_running = this; }

RunningOn::~RunningOn() { innermost_running = outer_; }

const Queue* RunningOn::Innermost() { return innermost_running ? innermost_running->queue_ : nullptr; }

bool RunningOn::Includes(const Queue* queue) {
  for (RunningOn* r = innermost_running; r; r = r->outer_) {
    if (r->queue_ == queue) return true;
  }
  return false;
}

void SyncDeadlock(const Queue* queue) {
  fprintf(stderr, "dispatch: dispatch_sync onto queue \"%s\", which the calling thread is running: deadlock\n",
          queue->label().c_str());
  abort();
}

size_t LiveQueues() { return live_queues.load(std::memory_order_acquire); }

}  // namespace qrb::dispatch

using qrb::dispatch::AsQueue;
using qrb::dispatch::Work;

dispatch_queue_attr_t dispatch_queue_attr_make_with_qos_class(dispatch_queue_attr_t attr, qos_class_t qos_class,
                                                              int relative_priority) {
  if (!qrb::threads::IsQosClass(qos_class) || relative_priority > 0 || relative_priority < QOS_MIN_RELATIVE_PRIORITY)
    return nullptr;
  return qrb::dispatch::intern_attr({attr ? attr->concurrent : false, qos_class, relative_priority});
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr) {
  qos_class_t qos = attr ? attr->qos : QOS_CLASS_UNSPECIFIED;
  int relative_priority = attr ? attr->relative_priority : 0;
  if (attr && attr->concurrent) return qrb::dispatch::NewConcurrentQueue(label, qos, relative_priority, false);
  return qrb::dispatch::NewSerialQueue(label, qos, relative_priority);
}

const char* dispatch_queue_get_label(dispatch_queue_t queue) {
  if (queue == DISPATCH_CURRENT_QUEUE_LABEL) {
    const qrb::dispatch::Queue* current = qrb::dispatch::RunningOn::Innermost();
    return current ? current->label().c_str() : "";
  }
  return AsQueue(queue)->label().c_str();
}

qos_class_t dispatch_queue_get_qos_class(dispatch_queue_t queue, int* relative_priority) {
  if (relative_priority) *relative_priority = AsQueue(queue)->relative_priority();
  return AsQueue(queue)->qos();
}

dispatch_queue_t dispatch_get_global_queue(intptr_t identifier, uintptr_t flags) {
  if (flags != 0) return nullptr;
  switch (identifier) {
    case DISPATCH_QUEUE_PRIORITY_HIGH: identifier = QOS_CLASS_USER_INITIATED; break;
    case DISPATCH_QUEUE_PRIORITY_DEFAULT: identifier = QOS_CLASS_DEFAULT; break;
    case DISPATCH_QUEUE_PRIORITY_LOW: identifier = QOS_CLASS_UTILITY; break;
    case DISPATCH_QUEUE_PRIORITY_BACKGROUND: identifier = QOS_CLASS_BACKGROUND; break;
    default: break;
  }
  return qrb::dispatch::global_queue(static_cast<qos_class_t>(identifier));
}

dispatch_queue_t dispatch_get_main_queue(void) { return qrb::dispatch::TheMainQueue(); }

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) { AsQueue(queue)->Async(std::move(block)); }

void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
  AsQueue(queue)->Async([context, work] { work(context); });
}

void dispatch_sync(dispatch_queue_t queue, const dispatch_block_t& block) { AsQueue(queue)->Sync(block); }

void dispatch_sync_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
  AsQueue(queue)->Sync([context, work] { work(context); });
}

void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block) {
  if (when == DISPATCH_TIME_FOREVER) return;
  // Deadlines are kept on the timer clock, which runs ahead of Mach time by what tests
  // advanced so far; a block scheduled after an advance waits its full delay.
  uint64_t offset = qrb::dispatch::TimerClockOffset();
  dispatch_time_t on_timer_clock = when >= DISPATCH_TIME_FOREVER - offset ? DISPATCH_TIME_FOREVER - 1 : when + offset;
  AsQueue(queue)->After(on_timer_clock, std::move(block));
}

void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context, dispatch_function_t work) {
  dispatch_after(when, queue, [context, work] { work(context); });
}

size_t qrb::sim::dispatch::LiveQueueCount() { return qrb::dispatch::LiveQueues(); }
