// The macOS addition to <stdlib.h>: atexit_b, an exit handler given as a
// block. Blocks run when the process exits (exit or a return from main),
// the last registered first, each once; tests can run them before that
// (sim/process_exit.h).
#pragma once
#include <dispatch/base.h>

// 0 on success, as atexit.
int atexit_b(dispatch_block_t block);
