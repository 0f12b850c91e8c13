// How an event loop takes over the main queue. The Node.js glue
// (<qrb/node_host.h>) uses this on the host's JavaScript thread; a program or
// test without Node.js uses qrb::dispatch::MainQueueRunner.
//
// Until a host attaches, main-queue blocks wait. While attached, the host is
// woken whenever there is work and drains the queue on its thread, which is
// the main thread (pthread_main_np) from then on. After the host detaches,
// queued blocks and any posted later are dropped without running, until a new
// host attaches.
#pragma once
#include <dispatch/time.h>

#include <chrono>
#include <cstddef>
#include <functional>

struct qrb_main_queue_host {
  // Called from any thread, with the main queue's lock held, when a block is
  // queued or the next deadline moves earlier. Must not block or call dispatch.
  void (*wake)(void* context);
  void* context;
};

// Makes the calling thread the main thread and `host` the queue's drainer.
// False when another host is attached.
bool qrb_main_queue_attach(const qrb_main_queue_host* host);
bool qrb_main_queue_has_host(void);
// Drops every queued block and ends `host`'s attachment; no wake follows.
void qrb_main_queue_detach(const qrb_main_queue_host* host);

// On the main thread: the number of blocks that are due to run now.
size_t qrb_main_queue_due_count(void);
// On the main thread: runs the oldest due block; false when none is due. An
// exception thrown by the block propagates to the caller.
bool qrb_main_queue_run_next(void);
// 0 when a block is due now, the Mach time of the next timed block, or
// DISPATCH_TIME_FOREVER when nothing is queued.
dispatch_time_t qrb_main_queue_next_deadline(void);
// Blocks queued (due or timed); safe from any thread.
size_t qrb_main_queue_pending(void);

namespace qrb::dispatch {

// A main-queue host for programs and tests without Node.js: the thread that
// constructs it becomes the main thread until it is destroyed.
class MainQueueRunner {
 public:
  MainQueueRunner();
  ~MainQueueRunner();
  MainQueueRunner(const MainQueueRunner&) = delete;
  MainQueueRunner& operator=(const MainQueueRunner&) = delete;

  // Runs main-queue blocks on this thread until `done` answers true (checked
  // after each block and on each wake) or `timeout` passes. Returns done().
  bool RunUntil(const std::function<bool()>& done, std::chrono::nanoseconds timeout);

 private:
  struct State;
  State* state_;
};

}  // namespace qrb::dispatch
