// The thread that holds delayed blocks for every queue but the main queue.
#pragma once
#include "queue.h"

namespace qrb::dispatch {

// Submits `work` to `queue` (kept alive until then) once the timer clock
// reaches `when`.
void ScheduleDelayed(dispatch_time_t when, Queue* queue, Work work);
void TimerThreadClockAdvanced();

}  // namespace qrb::dispatch
