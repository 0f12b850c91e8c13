// The queue object behind dispatch_queue_t, and what the kinds of queue share.
#pragma once
#include <dispatch/queue.h>

#include <string>

#include "worker_pool.h"

namespace qrb::dispatch {

class Queue : public dispatch_queue_s {
 public:
  const std::string& label() const { return label_; }
  qos_class_t qos() const { return qos_; }
  int relative_priority() const { return relative_priority_; }

  virtual void Async(Work work) = 0;
  virtual void Sync(const Work& work) = 0;
  // Submits `work` once `when` (timer-clock ticks) has passed.
  virtual void After(dispatch_time_t when, Work work);

  // True while the calling thread runs a block of this queue.
  bool IsCurrent() const;

 protected:
  Queue(const char* label, qos_class_t qos, int relative_priority, bool immortal);
  ~Queue() override;
  bool qrb_is_immortal() const override { return immortal_; }
  // Gives the calling worker thread this queue's class and relative priority.
  void AdoptQos() const;

 private:
  const std::string label_;
  const qos_class_t qos_;
  const int relative_priority_;
  const bool immortal_;
};

inline Queue* AsQueue(dispatch_queue_t queue) { return static_cast<Queue*>(queue); }
inline void Retain(Queue* queue) { dispatch_retain(queue); }
inline void Release(Queue* queue) { dispatch_release(queue); }

// Marks the calling thread as running a block of `queue` for its lifetime.
class RunningOn {
 public:
  explicit RunningOn(const Queue* queue);
  ~RunningOn();
  RunningOn(const RunningOn&) = delete;
  RunningOn& operator=(const RunningOn&) = delete;

  static const Queue* Innermost();
  static bool Includes(const Queue* queue);

 private:
  const Queue* queue_;
  RunningOn* outer_;
};

// Reports a dispatch_sync that can never return and aborts.
[[noreturn]] void SyncDeadlock(const Queue* queue);

}  // namespace qrb::dispatch

namespace qrb::dispatch {

Queue* NewSerialQueue(const char* label, qos_class_t qos, int relative_priority);
Queue* NewConcurrentQueue(const char* label, qos_class_t qos, int relative_priority, bool immortal);
Queue* TheMainQueue();
size_t LiveQueues();

}  // namespace qrb::dispatch
