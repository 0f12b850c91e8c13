// Test controls and counters for Grand Central Dispatch.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qrb::sim::dispatch {

// Queues made by dispatch_queue_create that are not yet freed.
size_t LiveQueueCount();

// Moves the clock that dispatch_after deadlines are measured on forward, so a
// block scheduled seconds ahead runs now. Only delayed blocks see it;
// dispatch_time, semaphores and group waits keep the real monotonic clock.
void AdvanceTimerClock(uint64_t nanoseconds);

}  // namespace qrb::sim::dispatch
