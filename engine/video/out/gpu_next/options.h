// The gpu-next output's rendering options: the renderer's option group and
// the output's own options translated into libplacebo render parameters.
#pragma once
#include <libplacebo/renderer.h>

#include "common/msg.h"
#include "video/out/gpu/video.h"
#include "video/out/gpu_next/next_opts.h"

// The render parameters and the parameter blocks they point at.
struct gpu_next_pars {
    struct pl_render_params params;
    struct pl_deband_params deband;
    struct pl_sigmoid_params sigmoid;
    struct pl_color_adjustment color_adjustment;
    struct pl_peak_detect_params peak_detect;
    struct pl_color_map_params color_map;
    struct pl_dither_params dither;
    // Filter configurations of scale, dscale, cscale and tscale, with the
    // kernel and window functions their parameters were set on.
    struct pl_filter_config scalers[SCALER_COUNT];
    struct pl_filter_function kernels[SCALER_COUNT], windows[SCALER_COUNT];
};

// Features of the output this libplacebo lacks (the option translation
// numbers its own below these).
enum {
    UNAVAIL_RAW_OPTS = 32,
    UNAVAIL_ICC_CACHE,
    UNAVAIL_SHADER_OPTS,
    UNAVAIL_VISUALIZE,
    UNAVAIL_PEAK_READBACK,
};

// Names options this libplacebo cannot honour, once per holder.
struct gpu_next_unavailable {
    uint64_t logged = 0;
};
void gpu_next_log_unavailable(struct qv_log *log, struct gpu_next_unavailable *u, int index, const char *what);

// "treat-srgb-as-power22" with its input ("input", "both", "auto") or its
// output bit ("output", "both", "auto").
static inline bool gpu_next_power22_input(const struct gl_video_opts *opts)
{
    return opts->treat_srgb_as_power22 == 1 || opts->treat_srgb_as_power22 >= 3;
}
static inline bool gpu_next_power22_output(const struct gl_video_opts *opts)
{
    return opts->treat_srgb_as_power22 >= 2;
}

// Whether the GPU context should offer an alpha channel.
bool gpu_next_want_alpha(const struct gl_video_opts *opts, const struct gl_next_opts *next);
// Fills `pars` from the options (defaults for what they leave).
void gpu_next_map_options(struct qv_log *log, struct gpu_next_unavailable *u, const struct gl_video_opts *opts,
                          const struct gl_next_opts *next, struct gpu_next_pars *pars);
// Frames the output asks the core for per draw (at most 10).
int gpu_next_frames_wanted(const struct gpu_next_pars *pars);
// The filter configuration of unit `unit` (SCALER_*), built in `pars`.
const struct pl_filter_config *map_scaler(struct qv_log *log, const struct gl_video_opts *opts, int unit,
                                          struct gpu_next_pars *pars);
