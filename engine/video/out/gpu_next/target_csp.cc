// The gpu-next output colour space (see target_csp.h).
#include "video/out/gpu_next/target_csp.h"

#include <algorithm>

#include "video/csputils_pl.h"

namespace {

bool is_sdr(const struct pl_color_space *csp)
{
    return pl_color_transfer_nominal_peak(csp->transfer) <= 1;
}

void take_luminance(struct pl_color_space *t, const struct pl_color_space *h)
{
    t->hdr.min_luma = h->hdr.min_luma;
    t->hdr.max_luma = h->hdr.max_luma;
    t->hdr.max_cll = h->hdr.max_cll;
    t->hdr.max_fall = h->hdr.max_fall;
}

// The hint: the display's colour space with SDR luminance limits cleaned.
struct pl_color_space display_hint(const struct pl_color_space *display)
{
    struct pl_color_space h = display ? *display : pl_color_space{};
    if (!h.primaries)
        name_primaries(&h);
    if (is_sdr(&h)) {
        if (h.hdr.min_luma > 0.203f)
            h.hdr.min_luma = 0;
        h.hdr.max_luma = 0;
        h.hdr.max_cll = 0;
    }
    h.hdr.max_fall = 0;
    return h;
}

void apply_hint_mode(const struct gl_video_opts *opts, const struct gl_next_opts *next,
                     const struct pl_color_space &h, bool reported_trc, struct pl_color_space *t,
                     const struct pl_color_space *s)
{
    if (next->target_hint_mode != TARGET_HINT_MODE_TARGET)
        return; // "source" and "source-dynamic" keep the image's
    *t = h;
    if (pl_color_transfer_is_hdr(h.transfer) && !pl_primaries_valid(&h.hdr.prim))
        pl_color_space_merge(t, s);
    if (!reported_trc && !opts->target_trc && is_sdr(s))
        *t = *s;
    if (t->transfer == PL_COLOR_TRC_GAMMA22)
        t->transfer = PL_COLOR_TRC_SRGB;
    if (h.hdr.max_luma)
        take_luminance(t, &h);
}

void apply_target_opts(const struct gl_video_opts *opts, const struct pl_color_space *s, struct pl_color_space *t)
{
    if (opts->target_prim)
        t->primaries = qv_csp_prim_to_pl((qv_csp_prim)opts->target_prim);
    clip_to_target_gamut(opts, t);
    if (opts->target_trc)
        t->transfer = qv_csp_trc_to_pl((qv_csp_trc)opts->target_trc);
    if (opts->target_peak > 0)
        t->hdr.max_luma = (float)opts->target_peak;
    if (opts->hdr_reference_white > 0 && is_sdr(t))
        t->hdr.max_luma = (float)opts->hdr_reference_white;
    if (!t->hdr.max_cll)
        t->hdr.max_cll = t->hdr.max_luma;
    if (s->hdr.max_luma > t->hdr.max_luma || opts->inverse_tone_mapping) {
        t->hdr.max_cll = opts->inverse_tone_mapping ? t->hdr.max_luma : std::min(t->hdr.max_cll, t->hdr.max_luma);
        t->hdr.max_fall = 0;
    }
    if (t->hdr.max_fall > t->hdr.max_cll)
        t->hdr.max_fall = 0;
    t->hdr.min_luma = target_min_luma(opts, t, t->hdr.min_luma);
}

} // namespace

void clip_to_target_gamut(const struct gl_video_opts *opts, struct pl_color_space *t)
{
    if (!opts->target_gamut)
        return;
    // The named primaries when there are any (an option may just have set
    // them), else the raw ones.
    struct pl_raw_primaries raw = t->primaries ? *pl_raw_primaries_get(t->primaries) : t->hdr.prim;
    t->hdr.prim = qv_pl_primaries_clip(qv_pl_raw_primaries_get((qv_csp_prim)opts->target_gamut), &raw);
}

float target_min_luma(const struct gl_video_opts *opts, const struct pl_color_space *t, float fallback)
{
    if (opts->target_contrast < 0)
        return 1e-7f; // "inf"
    if (opts->target_contrast > 0)
        return qv_pl_nominal_max_luma(t) / (float)opts->target_contrast;
    return fallback;
}

void name_primaries(struct pl_color_space *csp)
{
    const struct pl_raw_primaries *raw = &csp->hdr.prim;
    if (!pl_primaries_valid(raw))
        return;
    int best = 0;
    for (int prim = 1; prim < PL_COLOR_PRIM_COUNT; prim++) {
        const struct pl_raw_primaries *named = pl_raw_primaries_get((enum pl_color_primaries)prim);
        if (pl_raw_primaries_similar(named, raw)) {
            csp->primaries = (enum pl_color_primaries)prim;
            return;
        }
        if (!pl_primaries_superset(named, raw))
            continue;
        if (!best || pl_primaries_superset(pl_raw_primaries_get((enum pl_color_primaries)best), named))
            best = prim;
    }
    csp->primaries = best ? (enum pl_color_primaries)best : PL_COLOR_PRIM_BT_2020;
}

struct output_csp choose_output_csp(const struct gl_video_opts *opts, const struct gl_next_opts *next,
                                    const struct pl_color_space *display, const struct pl_color_space *image,
                                    csp_offer offer, void *offer_priv)
{
    struct output_csp out;
    struct pl_color_space h = display_hint(display);
    bool reported_trc = h.transfer != PL_COLOR_TRC_UNKNOWN;
    out.hint_used = next->target_hint == 1 || (next->target_hint == -1 && reported_trc);
    if (!reported_trc) {
        h = pl_color_space{};
        h.transfer = opts->target_trc ? qv_csp_trc_to_pl((qv_csp_trc)opts->target_trc)
                                      : pl_color_space_hdr10.transfer;
    }
    if (!out.hint_used || !image) {
        out.min_luma = h.hdr.min_luma;
        return out;
    }
    struct pl_color_space s = *image, t = *image;
    if (!t.hdr.min_luma)
        t.hdr.min_luma = h.hdr.min_luma;
    apply_hint_mode(opts, next, h, reported_trc, &t, &s);
    qv_pl_color_space_infer_map(&s, &t);
    if (pl_color_transfer_is_hdr(h.transfer) && opts->inverse_tone_mapping) {
        t.transfer = h.transfer;
        take_luminance(&t, &h);
    }
    out.context_took = offer && offer(offer_priv, &t);
    apply_target_opts(opts, &s, &t);
    out.target = t;
    out.min_luma = t.hdr.min_luma;
    out.hinted = true;
    return out;
}
