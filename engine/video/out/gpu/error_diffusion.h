// Error-diffusion dithering: the kernel table and the compute shader that
// diffuses quantisation errors through a shared-memory ring buffer.
#pragma once
#include <stddef.h>

struct gl_shader_cache;

struct ef_kernel {
    const char *name = {};
    // Columns each row is shifted right of the row above in the processing
    // order.
    int shift = {};
    // Row 0 is the current row, rows 1 and 2 the next ones; column 2 is the
    // current pixel (offsets -2..+2).
    int pattern[3][5] = {};
    int divisor = {};
};

// Ten kernels, ended by an entry whose name is null.
extern const struct ef_kernel qv_error_diffusion_kernels[];

// Exact, case-sensitive lookup; null when there is none.
const struct ef_kernel *qv_find_error_diffusion_kernel(const char *name);
// Bytes of shared memory the shader needs for a picture of `height` rows.
int qv_ef_compute_shared_memory_size(const struct ef_kernel *k, int height);
// Appends the compute shader that dithers texture `tex` (binding number) to
// `depth` bits into the image "out_image", in one work group of
// `block_size` threads (at most `height`).
void pass_error_diffusion(struct gl_shader_cache *sc, const struct ef_kernel *k, int tex, int width, int height,
                          int depth, int block_size);
