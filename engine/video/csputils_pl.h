// The engine's colour types in libplacebo's numbers. libplacebo 4.208 numbers
// its colour enumerations differently from the engine (no YCgCo-Re/Ro, no
// ST 428, no ACES primaries; RGB and XYZ, PQ and the log curves sit lower) and
// lacks a few fields and functions the engine needs. The engine keeps its own
// types (video/csputils.h); these inline translations give libplacebo's values
// where libplacebo is called. Values libplacebo does not know become its
// "unknown".
#pragma once

#include <libplacebo/colorspace.h>
#include <libplacebo/gpu.h>

#include <initializer_list>

#include "video/csputils.h"

static inline enum pl_color_system qv_csp_to_pl(qv_csp csp)
{
    switch (csp) {
    case QV_CSP_BT_601: return PL_COLOR_SYSTEM_BT_601;
    case QV_CSP_BT_709: return PL_COLOR_SYSTEM_BT_709;
    case QV_CSP_SMPTE_240M: return PL_COLOR_SYSTEM_SMPTE_240M;
    case QV_CSP_BT_2020_NC: return PL_COLOR_SYSTEM_BT_2020_NC;
    case QV_CSP_BT_2020_C: return PL_COLOR_SYSTEM_BT_2020_C;
    case QV_CSP_BT_2100_PQ: return PL_COLOR_SYSTEM_BT_2100_PQ;
    case QV_CSP_BT_2100_HLG: return PL_COLOR_SYSTEM_BT_2100_HLG;
    case QV_CSP_DOLBYVISION: return PL_COLOR_SYSTEM_DOLBYVISION;
    case QV_CSP_YCGCO: return PL_COLOR_SYSTEM_YCGCO;
    case QV_CSP_RGB: return PL_COLOR_SYSTEM_RGB;
    case QV_CSP_XYZ: return PL_COLOR_SYSTEM_XYZ;
    default: return PL_COLOR_SYSTEM_UNKNOWN;
    }
}

static inline enum pl_color_primaries qv_csp_prim_to_pl(qv_csp_prim prim)
{
    // Identical numbering up to FILM-C; ACES has no libplacebo value here.
    return prim > QV_CSP_PRIM_AUTO && prim <= QV_CSP_PRIM_FILM_C ? (enum pl_color_primaries)prim
                                                                  : PL_COLOR_PRIM_UNKNOWN;
}

static inline enum pl_color_transfer qv_csp_trc_to_pl(qv_csp_trc trc)
{
    if (trc > QV_CSP_TRC_AUTO && trc <= QV_CSP_TRC_PRO_PHOTO)
        return (enum pl_color_transfer)trc;
    switch (trc) {
    case QV_CSP_TRC_PQ: return PL_COLOR_TRC_PQ;
    case QV_CSP_TRC_HLG: return PL_COLOR_TRC_HLG;
    case QV_CSP_TRC_V_LOG: return PL_COLOR_TRC_V_LOG;
    case QV_CSP_TRC_S_LOG1: return PL_COLOR_TRC_S_LOG1;
    case QV_CSP_TRC_S_LOG2: return PL_COLOR_TRC_S_LOG2;
    default: return PL_COLOR_TRC_UNKNOWN;
    }
}

static inline enum pl_color_levels qv_csp_levels_to_pl(qv_csp_levels levels)
{
    return levels == QV_CSP_LEVELS_TV   ? PL_COLOR_LEVELS_LIMITED
           : levels == QV_CSP_LEVELS_PC ? PL_COLOR_LEVELS_FULL
                                        : PL_COLOR_LEVELS_UNKNOWN;
}

static inline enum pl_alpha_mode qv_alpha_to_pl(qv_alpha_mode alpha)
{
    return (enum pl_alpha_mode)alpha; // same numbering
}

static inline enum pl_chroma_location qv_chroma_location_to_pl(qv_chroma_location loc)
{
    switch (loc) {
    case QV_CHROMA_LEFT: return PL_CHROMA_LEFT;
    case QV_CHROMA_CENTER: return PL_CHROMA_CENTER;
    case QV_CHROMA_TOP_LEFT: return PL_CHROMA_TOP_LEFT;
    case QV_CHROMA_TOP_CENTER: return PL_CHROMA_TOP_CENTER;
    case QV_CHROMA_BOTTOM_LEFT: return PL_CHROMA_BOTTOM_LEFT;
    case QV_CHROMA_BOTTOM_CENTER: return PL_CHROMA_BOTTOM_CENTER;
    default: return PL_CHROMA_UNKNOWN;
    }
}

static inline struct pl_hdr_metadata qv_hdr_metadata_to_pl(const qv_hdr_metadata *hdr)
{
    struct pl_hdr_metadata res = {};
    res.prim.red = (struct pl_cie_xy){hdr->prim.red.x, hdr->prim.red.y};
    res.prim.green = (struct pl_cie_xy){hdr->prim.green.x, hdr->prim.green.y};
    res.prim.blue = (struct pl_cie_xy){hdr->prim.blue.x, hdr->prim.blue.y};
    res.prim.white = (struct pl_cie_xy){hdr->prim.white.x, hdr->prim.white.y};
    res.min_luma = hdr->min_luma;
    res.max_luma = hdr->max_luma;
    res.max_cll = hdr->max_cll;
    res.max_fall = hdr->max_fall;
    return res;
}

static inline struct pl_color_space qv_color_space_to_pl(const qv_color_space *csp)
{
    struct pl_color_space res = {};
    res.primaries = qv_csp_prim_to_pl(csp->primaries);
    res.transfer = qv_csp_trc_to_pl(csp->transfer);
    res.hdr = qv_hdr_metadata_to_pl(&csp->hdr);
    return res;
}

static inline struct pl_color_repr qv_color_repr_to_pl(const qv_color_repr *repr)
{
    struct pl_color_repr res = {};
    res.sys = qv_csp_to_pl(repr->sys);
    res.levels = qv_csp_levels_to_pl(repr->levels);
    res.alpha = qv_alpha_to_pl(repr->alpha);
    res.bits.sample_depth = repr->bits.sample_depth;
    res.bits.color_depth = repr->bits.color_depth;
    res.bits.bit_shift = repr->bits.bit_shift;
    res.dovi = repr->dovi;
    return res;
}

// Nominal peak of a transfer relative to SDR white; libplacebo 4.208 does not
// know ST 428, an SDR curve (peak 1).
static inline float qv_pl_transfer_nominal_peak(qv_csp_trc trc)
{
    return trc == QV_CSP_TRC_ST428 ? 1.0f : pl_color_transfer_nominal_peak(qv_csp_trc_to_pl(trc));
}

// The CIE xy primaries and white point of the engine's primaries, with the
// ACES ones libplacebo 4.208 lacks (white point of both: the ACES white).
static inline const struct pl_raw_primaries *qv_pl_raw_primaries_get(qv_csp_prim prim)
{
    static const struct pl_raw_primaries aces_ap0 = {
        .red = {0.7347f, 0.2653f}, .green = {0.0f, 1.0f}, .blue = {0.0001f, -0.0770f}, .white = {0.32168f, 0.33767f}};
    static const struct pl_raw_primaries aces_ap1 = {
        .red = {0.713f, 0.293f}, .green = {0.165f, 0.830f}, .blue = {0.128f, 0.044f}, .white = {0.32168f, 0.33767f}};
    switch (prim) {
    case QV_CSP_PRIM_ACES_AP0: return &aces_ap0;
    case QV_CSP_PRIM_ACES_AP1: return &aces_ap1;
    default: return pl_raw_primaries_get(qv_csp_prim_to_pl(prim));
    }
}

// Whether host-visible buffer memory of the GPU is cached. libplacebo 4.208
// does not report it; its buffers are taken as uncached, the safe answer
// (direct rendering into them is then treated as slow).
static inline bool qv_pl_gpu_host_cached(pl_gpu)
{
    return false;
}

// Fills what `map` leaves unknown from the source colour space `src` (the
// pair a mapping goes between); libplacebo 4.208 has no pair inference, so
// the target takes its defaults from the source.
static inline void qv_pl_color_space_infer_map(struct pl_color_space *src, struct pl_color_space *map)
{
    pl_color_space_infer(src);
    pl_color_space_infer_ref(map, src);
}

// The engine's values of libplacebo's: the first engine value of
// first..count-1 translating to it (`none` for libplacebo's unknown).
template <typename Q, typename P>
static inline Q qv_first_from_pl(P value, int first, int count, Q none, P (*to_pl)(Q))
{
    for (int v = first; value && v < count; v++) {
        if (to_pl((Q)v) == value)
            return (Q)v;
    }
    return none;
}

static inline qv_csp qv_csp_from_pl(enum pl_color_system sys)
{
    return qv_first_from_pl(sys, QV_CSP_AUTO + 1, QV_CSP_COUNT, QV_CSP_AUTO, qv_csp_to_pl);
}

static inline qv_csp_prim qv_csp_prim_from_pl(enum pl_color_primaries prim)
{
    return prim > PL_COLOR_PRIM_UNKNOWN && prim <= (enum pl_color_primaries)QV_CSP_PRIM_FILM_C ? (qv_csp_prim)prim
                                                                                             : QV_CSP_PRIM_AUTO;
}

static inline qv_csp_trc qv_csp_trc_from_pl(enum pl_color_transfer trc)
{
    return qv_first_from_pl(trc, QV_CSP_TRC_AUTO + 1, QV_CSP_TRC_COUNT, QV_CSP_TRC_AUTO, qv_csp_trc_to_pl);
}

static inline qv_csp_levels qv_csp_levels_from_pl(enum pl_color_levels levels)
{
    return levels == PL_COLOR_LEVELS_LIMITED ? QV_CSP_LEVELS_TV
           : levels == PL_COLOR_LEVELS_FULL  ? QV_CSP_LEVELS_PC
                                             : QV_CSP_LEVELS_AUTO;
}

static inline qv_hdr_metadata qv_hdr_metadata_from_pl(const struct pl_hdr_metadata *hdr)
{
    qv_hdr_metadata res = {};
    res.prim.red = {hdr->prim.red.x, hdr->prim.red.y};
    res.prim.green = {hdr->prim.green.x, hdr->prim.green.y};
    res.prim.blue = {hdr->prim.blue.x, hdr->prim.blue.y};
    res.prim.white = {hdr->prim.white.x, hdr->prim.white.y};
    res.min_luma = hdr->min_luma;
    res.max_luma = hdr->max_luma;
    res.max_cll = hdr->max_cll;
    res.max_fall = hdr->max_fall;
    return res;
}

static inline qv_color_space qv_color_space_from_pl(const struct pl_color_space *csp)
{
    qv_color_space res = {};
    res.primaries = qv_csp_prim_from_pl(csp->primaries);
    res.transfer = qv_csp_trc_from_pl(csp->transfer);
    res.hdr = qv_hdr_metadata_from_pl(&csp->hdr);
    return res;
}

static inline qv_color_repr qv_color_repr_from_pl(const struct pl_color_repr *repr)
{
    qv_color_repr res = {};
    res.sys = qv_csp_from_pl(repr->sys);
    res.levels = qv_csp_levels_from_pl(repr->levels);
    res.alpha = (qv_alpha_mode)repr->alpha; // same numbering
    res.bits.sample_depth = repr->bits.sample_depth;
    res.bits.color_depth = repr->bits.color_depth;
    res.bits.bit_shift = repr->bits.bit_shift;
    return res;
}

// The nominal maximum luminance of a colour space in cd/m²: its tagged
// maximum, else its transfer's nominal peak (libplacebo 4.208 has no
// nominal-luminance query).
static inline float qv_pl_nominal_max_luma(const struct pl_color_space *csp)
{
    if (csp->hdr.max_luma > 0)
        return csp->hdr.max_luma;
    return pl_color_transfer_nominal_peak(csp->transfer) * PL_COLOR_SDR_WHITE;
}

// The point of the segment a..b nearest to p.
static inline struct pl_cie_xy qv_pl_nearest_on_edge(struct pl_cie_xy p, struct pl_cie_xy a, struct pl_cie_xy b)
{
    float dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
    float t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return (struct pl_cie_xy){a.x + t * dx, a.y + t * dy};
}

// Whether p lies inside (or on) the triangle a, b, c.
static inline bool qv_pl_inside_triangle(struct pl_cie_xy p, struct pl_cie_xy a, struct pl_cie_xy b,
                                         struct pl_cie_xy c)
{
    auto side = [](struct pl_cie_xy p0, struct pl_cie_xy p1, struct pl_cie_xy q) {
        return (p1.x - p0.x) * (q.y - p0.y) - (p1.y - p0.y) * (q.x - p0.x);
    };
    float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// `prim` with each of its red, green and blue points outside the gamut
// triangle of `gamut` moved to the nearest point of that triangle; the white
// point stays (libplacebo 4.208 has no primaries clipping).
static inline struct pl_raw_primaries qv_pl_primaries_clip(const struct pl_raw_primaries *gamut,
                                                           const struct pl_raw_primaries *prim)
{
    struct pl_raw_primaries res = *prim;
    struct pl_cie_xy g[3] = {gamut->red, gamut->green, gamut->blue};
    for (struct pl_cie_xy *p : {&res.red, &res.green, &res.blue}) {
        if (qv_pl_inside_triangle(*p, g[0], g[1], g[2]))
            continue;
        struct pl_cie_xy best = *p;
        float best_d = -1;
        for (int e = 0; e < 3; e++) {
            struct pl_cie_xy q = qv_pl_nearest_on_edge(*p, g[e], g[(e + 1) % 3]);
            float d = (q.x - p->x) * (q.x - p->x) + (q.y - p->y) * (q.y - p->y);
            if (best_d < 0 || d < best_d) {
                best = q;
                best_d = d;
            }
        }
        *p = best;
    }
    return res;
}
