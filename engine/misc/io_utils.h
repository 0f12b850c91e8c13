// Unique files from a template and atomic replacement of a file.
#pragma once

#include <stdbool.h>
#include <stddef.h>

// Replaces "XXXXXX" before the suffix with random characters and creates the
// file exclusively (mode 0600); -1 with errno set on failure.
int qv_mkostemps(char *tmpl, int suffixlen, int flags);
// Writes data to a temporary file beside path and renames it over path: a
// reader sees the old or the new file, never a partial one.
bool qv_save_to_file(const char *filepath, const void *data, size_t size);
