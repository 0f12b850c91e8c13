// The terminal-resize signal for the "kitty" output: a process-wide flag set
// by a SIGWINCH handler that also calls the handler installed before it.
#pragma once

// Installs the handler (once for all outputs that use it), keeping the
// previous action.
void kitty_winch_install(void);
// Puts the previous action back when the last user is gone.
void kitty_winch_uninstall(void);
// Whether the terminal was resized since the last call.
bool kitty_winch_take(void);
