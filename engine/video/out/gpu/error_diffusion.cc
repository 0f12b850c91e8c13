// Error-diffusion kernels and the shader that runs them in one compute work
// group. Pixels are visited in a sheared order (column x + y * shift), so
// that every pixel's error targets come after it; each target's pending
// error is kept as three signed 8-bit fields packed into one uint of a
// shared-memory ring that holds (rightmost shifted column + 1) columns.
#include "video/out/gpu/error_diffusion.h"

#include <string.h>

#include "common/common.h"
#include "misc/qv_assert.h"
#include "video/out/gpu/shader_cache.h"

const struct ef_kernel qv_error_diffusion_kernels[] = {
    {.name = "simple", .shift = 1, .pattern = {{0, 0, 0, 1, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 0}}, .divisor = 2},
    {.name = "false-fs", .shift = 1, .pattern = {{0, 0, 0, 3, 0}, {0, 0, 3, 2, 0}, {0, 0, 0, 0, 0}}, .divisor = 8},
    {.name = "sierra-lite", .shift = 2, .pattern = {{0, 0, 0, 2, 0}, {0, 1, 1, 0, 0}, {0, 0, 0, 0, 0}}, .divisor = 4},
    {.name = "floyd-steinberg",
     .shift = 2,
     .pattern = {{0, 0, 0, 7, 0}, {0, 3, 5, 1, 0}, {0, 0, 0, 0, 0}},
     .divisor = 16},
    // Its weights sum to 6 of 8: a quarter of the error is dropped.
    {.name = "atkinson", .shift = 2, .pattern = {{0, 0, 0, 1, 1}, {0, 1, 1, 1, 0}, {0, 0, 1, 0, 0}}, .divisor = 8},
    {.name = "jarvis-judice-ninke",
     .shift = 3,
     .pattern = {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}},
     .divisor = 48},
    {.name = "stucki", .shift = 3, .pattern = {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}}, .divisor = 42},
    {.name = "burkes", .shift = 3, .pattern = {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {0, 0, 0, 0, 0}}, .divisor = 32},
    {.name = "sierra-3", .shift = 3, .pattern = {{0, 0, 0, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}}, .divisor = 32},
    {.name = "sierra-2", .shift = 3, .pattern = {{0, 0, 0, 4, 3}, {1, 2, 3, 2, 1}, {0, 0, 0, 0, 0}}, .divisor = 16},
    {.name = nullptr},
};

const struct ef_kernel *qv_find_error_diffusion_kernel(const char *name)
{
    if (!name)
        return nullptr;
    for (const struct ef_kernel *k = qv_error_diffusion_kernels; k->name; k++) {
        if (strcmp(k->name, name) == 0)
            return k;
    }
    return nullptr;
}

// The largest shifted column any weight reaches.
static int rightmost_shifted_column(const struct ef_kernel *k)
{
    int ret = 0;
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 5; x++) {
            if (!k->pattern[y][x])
                continue;
            int shifted_x = x - 2 + y * k->shift;
            qv_assert(shifted_x > 0);
            ret = QV_MAX(ret, shifted_x);
        }
    }
    return ret;
}

int qv_ef_compute_shared_memory_size(const struct ef_kernel *k, int height)
{
    return (rightmost_shifted_column(k) + 1) * (height + 2) * 4;
}

// 128 added to each of the three fields (bits 24, 12 and 0).
static const unsigned kErrorBias = (128u << 24) | (128u << 12) | 128u;

// Adds the pixel's error, scaled by each weight, to its targets.
static void diffuse_errors(struct gl_shader_cache *sc, const struct ef_kernel *k, int rows, int ring)
{
    for (int w = 1; w <= k->divisor; w++) {
        bool computed = false;
        for (int y = 0; y < 3; y++) {
            for (int x = -2; x <= 2; x++) {
                if (k->pattern[y][x + 2] != w)
                    continue;
                if (!computed) {
                    gl_sc_addf(sc, "tmp = ivec3(round(err_divided * %d.0));\n", w);
                    gl_sc_addf(sc, "err_u32 = (uint(tmp.r & 255) << %d)|(uint(tmp.g & 255) << %d)| uint(tmp.b & 255);\n",
                               24, 12);
                    computed = true;
                }
                if (x < 0)  // nothing flows left of column 0
                    gl_sc_addf(sc, "if (x >= %d) ", -x);
                int delta = (x + y * k->shift) * rows + y;
                gl_sc_addf(sc, "atomicAdd(err_rgb8[(idx + %d) %% %d], err_u32);\n", delta, ring);
            }
        }
    }
}

void pass_error_diffusion(struct gl_shader_cache *sc, const struct ef_kernel *k, int tex, int width, int height,
                          int depth, int block_size)
{
    qv_assert(block_size <= height);
    int rows = height + 2;
    int ring = (rightmost_shifted_column(k) + 1) * rows;
    long long pixels = static_cast<long long>(width + (height - 1) * k->shift) * height;
    int blocks = static_cast<int>((pixels + block_size - 1) / block_size);
    int q = (1 << depth) - 1;

    gl_sc_haddf(sc, "shared uint err_rgb8[%d];\n", ring);
    gl_sc_addf(sc, "for (int i = int(gl_LocalInvocationIndex); i < %d; i += %d) ", ring, block_size);
    gl_sc_add(sc, "err_rgb8[i] = 0u;\n");
    gl_sc_addf(sc, "for (int block_id = 0; block_id < %d; ++block_id) {\n", blocks);
    gl_sc_add(sc, "groupMemoryBarrier();\n");
    gl_sc_add(sc, "barrier();\n");
    gl_sc_addf(sc, "int id = int(gl_LocalInvocationIndex) + block_id * %d;\n", block_size);
    gl_sc_addf(sc, "int y = id %% %d, x_shifted = id / %d;\n", height, height);
    gl_sc_addf(sc, "int x = x_shifted - y * %d;\n", k->shift);
    gl_sc_addf(sc, "if (0 <= x && x < %d) {\n", width);
    gl_sc_addf(sc, "int idx = (x_shifted * %d + y) %% %d;\n", rows, ring);
    gl_sc_addf(sc, "vec3 pix = texelFetch(texture%d, ivec2(x, y), 0).rgb;\n", tex);
    gl_sc_addf(sc, "uint err_u32 = err_rgb8[idx] + %uu;\n", kErrorBias);
    gl_sc_addf(sc,
               "pix = pix * %d.0 + vec3(int((err_u32 >> %d) & 255u) - 128,int((err_u32 >> %d) & 255u) - 128,"
               "int( err_u32        & 255u) - 128) / %d.0;\n",
               q, 24, 12, 254);
    gl_sc_add(sc, "err_rgb8[idx] = 0u;\n");
    gl_sc_add(sc, "vec3 dithered = round(pix);\n");
    gl_sc_addf(sc, "imageStore(out_image, ivec2(x, y), vec4(dithered / %d.0, 0.0));\n", q);
    gl_sc_addf(sc, "vec3 err_divided = (pix - dithered) * %d.0 / %d.0;\n", 254, k->divisor);
    gl_sc_add(sc, "ivec3 tmp;\n");
    diffuse_errors(sc, k, rows, ring);
    gl_sc_add(sc, "}\n");
    gl_sc_add(sc, "}\n");
}
