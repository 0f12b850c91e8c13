// What the units of the libplacebo GPU abstraction share.
#pragma once
#include <libplacebo/gpu.h>

#include "video/out/gpu/ra.h"

// libplacebo timers measure one operation each: one abstraction timer owns
// as many as its measured section issues.
struct ra_timer_pl {
    pl_timer *timers = {};
    int num_timers = {};
    int idx_timers = {};
};

struct ra_pl_state {
    pl_gpu gpu = {};
    struct ra_timer_pl *active_timer = {};
};

static inline pl_gpu get_gpu(const struct ra *ra)
{
    return static_cast<const struct ra_pl_state *>(ra->priv)->gpu;
}

// Translations indexed by `ra_vartype`.
extern const enum pl_var_type var_type[RA_VARTYPE_COUNT];
extern const enum pl_desc_type desc_type[RA_VARTYPE_COUNT];
extern const enum pl_fmt_type fmt_type[RA_VARTYPE_COUNT];
extern const size_t var_size[RA_VARTYPE_COUNT];

// The next libplacebo timer of the active measurement, or null.
pl_timer get_active_timer(const struct ra *ra);

struct ra_renderpass *renderpass_create_pl(struct ra *ra, const struct ra_renderpass_params *params);
void renderpass_destroy_pl(struct ra *ra, struct ra_renderpass *pass);
void renderpass_run_pl(struct ra *ra, const struct ra_renderpass_run_params *params);
ra_timer *timer_create_pl(struct ra *ra);
void timer_destroy_pl(struct ra *ra, ra_timer *timer);
void timer_start_pl(struct ra *ra, ra_timer *timer);
uint64_t timer_stop_pl(struct ra *ra, ra_timer *timer);
