// Image formats described as libplacebo plane data, for uploads through
// libplacebo and for the output's format query.
#pragma once
#include <libplacebo/utils/upload.h>

// Fills up to four plane descriptions of `imgfmt` (component types unorm,
// or uint when `use_uint`; float for float formats) and, when `out_bits` is
// given, the format's one bit encoding (zeroed when its planes disagree).
// Returns the number of planes, 0 when the format cannot be described.
int plane_data_from_imgfmt(struct pl_plane_data out_data[4], struct pl_bit_encoding *out_bits, int imgfmt,
                           bool use_uint);
// Whether every plane of `imgfmt` has a libplacebo format on `gpu`, as
// unorm data or else as uint data.
bool gpu_next_plane_formats_found(pl_gpu gpu, int imgfmt);
