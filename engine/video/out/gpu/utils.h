// Services on top of the GPU abstraction: a round-robin pool of buffers,
// uploads through it, the std140/std430 layouts and numbered source logs.
#pragma once
#include "video/out/gpu/ra.h"

struct qv_log;
struct ra_fbo;

// A 2D affine transform: (x, y) -> (m00 x + m01 y + t0, m10 x + m11 y + t1).
struct gl_transform {
    float m[2][2];
    float t[2];
};

static inline void gl_transform_vec(struct gl_transform t, float *x, float *y)
{
    float vx = *x, vy = *y;
    *x = vx * t.m[0][0] + vy * t.m[0][1] + t.t[0];
    *y = vx * t.m[1][0] + vy * t.m[1][1] + t.t[1];
}

void gl_transform_ortho(struct gl_transform *t, float x0, float x1, float y0, float y1);
void gl_transform_ortho_fbo(struct gl_transform *t, const struct ra_fbo *fbo);
// x := t applied after x.
void gl_transform_trans(struct gl_transform t, struct gl_transform *x);
// The ambient-light curve: lux in [lmin, lmax] mapped logarithmically onto
// [rmin, rmax], clamped.
double gl_video_scale_ambient_lux(float lmin, float lmax, float rmin, float rmax, float lux);
// (Re)creates `*tex` as a w x h render target of `fmt` unless it already is one.
bool ra_tex_resize(struct ra *ra, struct qv_log *log, struct ra_tex **tex, int w, int h, const struct ra_format *fmt);

struct ra_buf_pool {
    struct ra_buf_params current_params;
    struct ra_buf **buffers;
    int num_buffers;
    int index;
};

struct ra_buf *ra_buf_pool_get(struct ra *ra, struct ra_buf_pool *pool, const struct ra_buf_params *params);
void ra_buf_pool_uninit(struct ra *ra, struct ra_buf_pool *pool);
bool ra_tex_upload_pbo(struct ra *ra, struct ra_buf_pool *pbo, const struct ra_tex_upload_params *params);

struct ra_layout std140_layout(struct ra_renderpass_input *inp);
struct ra_layout std430_layout(struct ra_renderpass_input *inp);

void qv_log_source(struct qv_log *log, int lev, const char *src);

// What a timer pool reports; times in nanoseconds.
struct qv_pass_perf {
    uint64_t last, avg, peak;
    uint64_t samples[256];
    uint64_t count;
};

struct timer_pool;
struct timer_pool *timer_pool_create(struct ra *ra);
void timer_pool_destroy(struct timer_pool *pool);
void timer_pool_start(struct timer_pool *pool);
void timer_pool_stop(struct timer_pool *pool);
struct qv_pass_perf timer_pool_measure(struct timer_pool *pool);
