// Services on top of the GPU abstraction: a round-robin pool of buffers,
// uploads through it, the std140/std430 layouts and numbered source logs.
#pragma once
#include "video/out/gpu/ra.h"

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
