// Tone mapping in its stand-in form: the signal is clipped to the target's
// peak. The curves of the "tone-mapping" option and peak detection replace
// this function; the colour mapping already calls it where they run.
#include "video/out/gpu/shader_cache.h"
#include "video/out/gpu/video_shaders_color.h"

void pass_tone_map(struct gl_shader_cache *sc, float src_peak, float dst_peak, const struct gl_video_opts *opts)
{
    (void)opts;
    gl_sc_add(sc, "// HDR tone mapping\n");
    gl_sc_addf(sc, "// stand-in curve: clip from %f to %f\n", src_peak, dst_peak);
    gl_sc_addf(sc, "color.rgb = min(color.rgb, vec3(%f));\n", dst_peak);
}
