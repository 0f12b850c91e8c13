// GLSL generators of the sampling methods: separable and polar convolution
// (fragment or compute), fast bicubic and oversample. Inside the emitted
// code `tex` is the sampled texture, `pos` the output pixel's coordinate,
// `size` the texture size, `pt` one texel and `color` the result.
#pragma once
#include <stddef.h>

struct gl_shader_cache;
struct scaler;

// Binds the macros and values of pass image n.
void sampler_prelude(struct gl_shader_cache *sc, int n);
// One separable convolution along (dx, dy); (0, 0) takes tap n from
// texture n (the caller defines `fcoord`).
void pass_sample_separated_gen(struct gl_shader_cache *sc, struct scaler *scaler, int dx, int dy);
void pass_sample_polar(struct gl_shader_cache *sc, struct scaler *scaler, int components, bool use_gather);
// Polar convolution of a bw x bh block from an iw x ih neighbourhood loaded
// into shared memory.
void pass_compute_polar(struct gl_shader_cache *sc, struct scaler *scaler, int components, int block_w,
                        int block_h, int iw, int ih);
void pass_sample_bicubic_fast(struct gl_shader_cache *sc);
void pass_sample_oversample(struct gl_shader_cache *sc, struct scaler *scaler, int w, int h);

// The neighbourhood a 32 x 8 compute block needs for an output of w x h
// from an image of src_w x src_h, and its shared-memory bytes.
struct polar_compute_tile {
    int block_w, block_h;
    int iw, ih;
    size_t shmem;
};
struct polar_compute_tile polar_compute_tile_size(const struct scaler *scaler, int w, int h, int src_w, int src_h,
                                             int components);
