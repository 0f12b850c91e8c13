// What every fuzz target shares: one engine global context with logging
// switched to a quiet in-memory state, and the configuration object the option
// parsers run on.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "misc/bstr.h"

struct m_config;
struct qov_global;

// The process-wide context, made on first use.
struct qov_global *fuzz_global(void);

// A configuration over the player's real option table, with includes
// answered without touching files.
struct m_config *fuzz_new_player_config(void *ta_parent);

// The input as a NUL-terminated string (bytes after an embedded NUL are kept).
char *fuzz_cstring(void *ta_parent, const uint8_t *data, size_t size);

// Splits the input at NUL or newline bytes into at most max_args strings; the
// vector ends with NULL.
char **fuzz_split_args(void *ta_parent, const uint8_t *data, size_t size, int max_args);
