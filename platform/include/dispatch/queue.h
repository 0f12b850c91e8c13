// Queues: serial and concurrent queues with a quality-of-service class, the
// global concurrent queues, and the main queue, whose blocks run on the main
// thread (the host's JavaScript thread, see <qrb/node_host.h>).
//
// Blocks on one serial queue run one at a time, in the order they were
// submitted. Blocks of a concurrent queue run in parallel on worker threads.
// Worker threads run with the queue's class (qos_class_self() reads it).
// dispatch_sync runs the block on the calling thread once the queue's earlier
// blocks are done, except on the main queue, where it runs on the main thread.
// Calling dispatch_sync on a serial queue from a block running on that queue
// deadlocks; this is reported and the process aborts, as on macOS.
#pragma once
#include <dispatch/base.h>
#include <dispatch/time.h>
#include <sys/qos.h>

struct dispatch_queue_attr_s;
using dispatch_queue_attr_t = dispatch_queue_attr_s*;

extern dispatch_queue_attr_s qrb_dispatch_queue_attr_concurrent;
#define DISPATCH_QUEUE_SERIAL (static_cast<dispatch_queue_attr_t>(nullptr))
#define DISPATCH_QUEUE_CONCURRENT (&qrb_dispatch_queue_attr_concurrent)
#define DISPATCH_CURRENT_QUEUE_LABEL (static_cast<dispatch_queue_t>(nullptr))

#define DISPATCH_QUEUE_PRIORITY_HIGH 2
#define DISPATCH_QUEUE_PRIORITY_DEFAULT 0
#define DISPATCH_QUEUE_PRIORITY_LOW (-2)
#define DISPATCH_QUEUE_PRIORITY_BACKGROUND INT16_MIN

// An attribute with a class and relative priority (QOS_MIN_RELATIVE_PRIORITY..0)
// on top of `attr` (serial or concurrent). NULL for an invalid class or priority.
dispatch_queue_attr_t dispatch_queue_attr_make_with_qos_class(dispatch_queue_attr_t attr, qos_class_t qos_class,
                                                              int relative_priority);

// A new queue (one reference). `label` may be NULL; it is copied.
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
// The queue's label, "" when it has none. DISPATCH_CURRENT_QUEUE_LABEL asks
// for the queue running the caller ("" outside any queue).
const char* dispatch_queue_get_label(dispatch_queue_t queue);
qos_class_t dispatch_queue_get_qos_class(dispatch_queue_t queue, int* relative_priority);

// The global concurrent queue of a class (or of a DISPATCH_QUEUE_PRIORITY_*).
// NULL for an unknown identifier or non-zero flags.
dispatch_queue_t dispatch_get_global_queue(intptr_t identifier, uintptr_t flags);
dispatch_queue_t dispatch_get_main_queue(void);

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);
void dispatch_sync(dispatch_queue_t queue, const dispatch_block_t& block);
void dispatch_sync_f(dispatch_queue_t queue, void* context, dispatch_function_t work);
// Submits the block once `when` has passed (never earlier). A block scheduled
// for DISPATCH_TIME_FOREVER never runs.
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);
void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context, dispatch_function_t work);
