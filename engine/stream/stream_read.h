// Reading a whole file into memory, as the stream layer does for
// configuration files and playlists.
#pragma once

#include <stdint.h>

#include "misc/bstr.h"

struct qov_global;

// Open flags of a source.
#define STREAM_ORIGIN_DIRECT 4

// Reads the file whole. The data is NUL-terminated (not counted in len) and
// allocated under talloc_ctx; start is NULL when there is no data: the file
// is missing, not a regular file (logged as an error), unreadable, or larger
// than max_size bytes.
struct bstr stream_read_file2(const char *filename, void *talloc_ctx, int flags, struct qov_global *global,
                              int64_t max_size);
