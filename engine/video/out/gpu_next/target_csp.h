// The output colour space of the gpu-next output: what the display reports,
// the options and the current image decide the colour space rendered for
// and hinted to the swapchain.
#pragma once
#include <libplacebo/colorspace.h>

#include "video/out/gpu/video.h"
#include "video/out/gpu_next/options.h"

struct output_csp {
    struct pl_color_space target = {}; // T
    float min_luma = {};               // m
    bool hint_used = {};
    bool hinted = {}; // false: the swapchain hint is to be cleared
    bool context_took = {}; // the context shows frames in the target itself
};

// Offered the target colour space before the options adjust it; true: taken.
using csp_offer = bool (*)(void *priv, const struct pl_color_space *target);

// "target-gamut": the raw primaries of `t` clipped to the gamut's.
void clip_to_target_gamut(const struct gl_video_opts *opts, struct pl_color_space *t);
// "target-contrast": the minimum luminance it gives `t` ("auto": fallback).
float target_min_luma(const struct gl_video_opts *opts, const struct pl_color_space *t, float fallback);
// Names raw primaries without a name: the first similar named set, else the
// smallest named superset, else BT.2020; invalid ones stay unknown.
void name_primaries(struct pl_color_space *csp);
// `display`: the display's reported colour space, or null; `image`: the
// current image's, or null; `offer`: the context's hook, or null.
struct output_csp choose_output_csp(const struct gl_video_opts *opts, const struct gl_next_opts *next,
                                    const struct pl_color_space *display, const struct pl_color_space *image,
                                    csp_offer offer = nullptr, void *offer_priv = nullptr);
