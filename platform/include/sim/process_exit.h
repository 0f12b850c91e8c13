// Test controls of the process's exit handlers (atexit_b).
#pragma once

namespace qrb::sim::process_exit {

// Runs the registered exit blocks now, as exit would (the last registered
// first), and forgets them, so that exit does not run them again; how many
// ran.
unsigned RunExitHandlers();

}  // namespace qrb::sim::process_exit
