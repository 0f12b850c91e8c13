// GLSL generators of the colour passes: transfer curves to and from linear
// light, and the mapping of `color.rgb` between two colour spaces (OOTF,
// tone mapping, gamut conversion, inverse OOTF).
#pragma once
#include "video/csputils.h"

struct gl_shader_cache;
struct gl_video_opts;

// color.rgb from the transfer's encoding to linear light normalised to the
// transfer's nominal peak, and back.
void pass_linearize(struct gl_shader_cache *sc, enum qv_csp_trc trc);
void pass_delinearize(struct gl_shader_cache *sc, enum qv_csp_trc trc);

// The full mapping from src to dst; is_linear says color.rgb is already
// linear. `opts` holds the tone-mapping and gamut options to use.
void pass_color_map(struct gl_shader_cache *sc, bool is_linear, struct qv_color_space src, struct qv_color_space dst,
                    enum qv_csp_light src_light, enum qv_csp_light dst_light, const struct gl_video_opts *opts);

// Compresses linear light relative to reference white from src_peak down
// to dst_peak (both relative to reference white).
void pass_tone_map(struct gl_shader_cache *sc, float src_peak, float dst_peak, const struct gl_video_opts *opts);

// The peak of a colour space in cd/m², the transfer's nominal peak when none
// is stated.
float color_space_peak(const struct qv_color_space *csp);
