// Groups: count work that is in flight, wait for it or be notified when it ends.
#pragma once
#include <dispatch/queue.h>

dispatch_group_t dispatch_group_create(void);
void dispatch_group_enter(dispatch_group_t group);
// Ends one dispatch_group_enter. More leaves than enters abort the process.
void dispatch_group_leave(dispatch_group_t group);
// Submits the block to the queue as part of the group.
void dispatch_group_async(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block);
void dispatch_group_async_f(dispatch_group_t group, dispatch_queue_t queue, void* context, dispatch_function_t work);
// 0 once the group is empty, non-zero when `timeout` passed first.
intptr_t dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout);
// Submits the block to the queue when the group is (or next becomes) empty.
void dispatch_group_notify(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block);
void dispatch_group_notify_f(dispatch_group_t group, dispatch_queue_t queue, void* context, dispatch_function_t work);
