// The main queue's hooks for the rest of dispatch.
#pragma once

namespace qrb::dispatch {

// Tests moved the timer clock: a host may have timed blocks due now.
void MainQueueClockAdvanced();

}  // namespace qrb::dispatch
