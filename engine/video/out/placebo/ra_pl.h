// The GPU abstraction over a libplacebo GPU: renderer code written against
// `ra` runs on whatever GPU libplacebo drives, and libplacebo textures made
// through it can be handed to libplacebo directly.
#pragma once
#include <libplacebo/gpu.h>

#include "video/out/gpu/ra.h"

// A new abstraction over `gpu` (borrowed: it must outlive the result),
// logging to `log`; freed with ra_free.
struct ra *ra_create_pl(pl_gpu gpu, struct qv_log *log);

// The libplacebo GPU when `ra` is this implementation, else null.
pl_gpu ra_pl_get(struct ra *ra);

// Fills `out` to stand for the existing texture `pltex` (not taking it
// over); false for a null texture or a format this `ra` does not list.
bool qvpl_wrap_tex(struct ra *ra, pl_tex pltex, struct ra_tex *out);
