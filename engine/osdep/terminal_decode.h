// The terminal's key decoder fed from memory instead of the terminal, for
// tests and fuzzing: bytes go to the decoder in reads as large as its buffer
// allows, as the reader thread would pass them on. With pause_at_end, the
// quiet moment after the last read follows (a lone ESC becomes the key).
// Not for use while the reader thread runs.
#pragma once

#include <stdbool.h>
#include <stddef.h>

struct qv_input_ctx;

void terminal_decode_input(struct qv_input_ctx *ictx, const unsigned char *data, size_t len,
                           bool pause_at_end);
