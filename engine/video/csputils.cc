#include "video/csputils.h"

#include <math.h>
#include <string.h>

#include "common/common.h"
#include "misc/qv_assert.h"
#include "video/csputils_pl.h"

const qv_hdr_metadata qv_hdr_metadata_empty = {};

const qv_csp_name qv_csp_names[] = {
    {"auto", 0}, {"bt.601", 1}, {"bt.709", 2}, {"smpte-240m", 3}, {"bt.2020-ncl", 4},
    {"bt.2020-cl", 5}, {"bt.2100-pq", 6}, {"bt.2100-hlg", 7}, {"dolbyvision", 8}, {"rgb", 12},
    {"xyz", 13}, {"ycgco", 9}, {"ycgco-re", 10}, {"ycgco-ro", 11}, {nullptr, 0},
};
const qv_csp_name qv_csp_prim_names[] = {
    {"auto", 0}, {"bt.601-525", 1}, {"bt.601-625", 2}, {"bt.709", 3}, {"bt.2020", 6},
    {"bt.470m", 4}, {"apple", 7}, {"adobe", 8}, {"prophoto", 9}, {"cie1931", 10},
    {"dci-p3", 11}, {"display-p3", 12}, {"v-gamut", 13}, {"s-gamut", 14}, {"ebu3213", 5},
    {"film-c", 15}, {"aces-ap0", 16}, {"aces-ap1", 17}, {nullptr, 0},
};
const qv_csp_name qv_csp_trc_names[] = {
    {"auto", 0}, {"bt.1886", 1}, {"srgb", 2}, {"linear", 3}, {"gamma1.8", 4}, {"gamma2.0", 5},
    {"gamma2.2", 6}, {"gamma2.4", 7}, {"gamma2.6", 8}, {"gamma2.8", 9}, {"prophoto", 10},
    {"pq", 12}, {"hlg", 13}, {"v-log", 14}, {"s-log1", 15}, {"s-log2", 16}, {"st428", 11},
    {nullptr, 0},
};
const qv_csp_name qv_csp_levels_names[] = {{"auto", 0}, {"limited", 1}, {"full", 2}, {nullptr, 0}};
const qv_csp_name qv_csp_light_names[] = {
    {"auto", 0}, {"display", 1}, {"hlg", 2}, {"709-1886", 3}, {"gamma1.2", 4}, {nullptr, 0},
};
const qv_csp_name qv_chroma_names[] = {
    {"unknown", 0}, {"uhd", 3}, {"mpeg2/4/h264", 1}, {"mpeg1/jpeg", 2}, {"top", 4},
    {"bottom-left", 5}, {"bottom", 6}, {nullptr, 0},
};
const qv_csp_name qv_alpha_names[] = {
    {"auto", 0}, {"straight", 1}, {"premul", 2}, {"none", 3}, {nullptr, 0},
};
const qv_csp_name qv_stereo3d_names[] = {
    {"no", -1}, {"mono", 0}, {"sbs2l", 1}, {"ab2r", 2}, {"ab2l", 3}, {"checkr", 4},
    {"checkl", 5}, {"irr", 6}, {"irl", 7}, {"icr", 8}, {"icl", 9}, {"arcc", 10},
    {"sbs2r", 11}, {"agmc", 12}, {"al", 13}, {"ar", 14}, {nullptr, 0},
};

const char *qv_csp_name_of(const qv_csp_name *table, int value)
{
    for (; table->name; table++) {
        if (table->value == value)
            return table->name;
    }
    return nullptr;
}

bool qv_bit_encoding_equal(const qv_bit_encoding *a, const qv_bit_encoding *b)
{
    return a->sample_depth == b->sample_depth && a->color_depth == b->color_depth &&
           a->bit_shift == b->bit_shift;
}

bool qv_hdr_metadata_equal(const qv_hdr_metadata *a, const qv_hdr_metadata *b)
{
    return memcmp(&a->prim, &b->prim, sizeof(a->prim)) == 0 && a->min_luma == b->min_luma &&
           a->max_luma == b->max_luma && a->max_cll == b->max_cll && a->max_fall == b->max_fall &&
           memcmp(a->scene_max, b->scene_max, sizeof(a->scene_max)) == 0 && a->scene_avg == b->scene_avg &&
           a->ootf.target_luma == b->ootf.target_luma && a->ootf.knee_x == b->ootf.knee_x &&
           a->ootf.knee_y == b->ootf.knee_y && a->ootf.num_anchors == b->ootf.num_anchors &&
           memcmp(a->ootf.anchors, b->ootf.anchors, sizeof(a->ootf.anchors)) == 0 &&
           a->max_pq_y == b->max_pq_y && a->avg_pq_y == b->avg_pq_y;
}

bool qv_color_space_equal(const qv_color_space *a, const qv_color_space *b)
{
    return a->primaries == b->primaries && a->transfer == b->transfer &&
           qv_hdr_metadata_equal(&a->hdr, &b->hdr);
}

bool qv_color_repr_equal(const qv_color_repr *a, const qv_color_repr *b)
{
    return a->sys == b->sys && a->levels == b->levels && a->alpha == b->alpha && a->dovi == b->dovi &&
           qv_bit_encoding_equal(&a->bits, &b->bits);
}

void qv_color_space_merge(qv_color_space *dst, const qv_color_space *src)
{
    if (!dst->primaries)
        dst->primaries = src->primaries;
    if (!dst->transfer)
        dst->transfer = src->transfer;
    qv_hdr_metadata &d = dst->hdr;
    const qv_hdr_metadata &s = src->hdr;
    if (!d.prim.red.x && !d.prim.red.y)
        d.prim = s.prim;
    if (!d.min_luma)
        d.min_luma = s.min_luma;
    if (!d.max_luma)
        d.max_luma = s.max_luma;
    if (!d.max_cll)
        d.max_cll = s.max_cll;
    if (!d.max_fall)
        d.max_fall = s.max_fall;
    if (!d.scene_max[0] && !d.scene_max[1] && !d.scene_max[2])
        memcpy(d.scene_max, s.scene_max, sizeof(d.scene_max));
    if (!d.scene_avg)
        d.scene_avg = s.scene_avg;
    if (!d.ootf.num_anchors && !d.ootf.target_luma)
        d.ootf = s.ootf;
    if (!d.max_pq_y)
        d.max_pq_y = s.max_pq_y;
    if (!d.avg_pq_y)
        d.avg_pq_y = s.avg_pq_y;
}

void qv_color_repr_merge(qv_color_repr *dst, const qv_color_repr *src)
{
    if (!dst->sys)
        dst->sys = src->sys;
    if (!dst->levels)
        dst->levels = src->levels;
    if (!dst->alpha)
        dst->alpha = src->alpha;
    if (!dst->bits.sample_depth && !dst->bits.color_depth && !dst->bits.bit_shift)
        dst->bits = src->bits;
    if (!dst->dovi)
        dst->dovi = src->dovi;
}

float qv_color_transfer_nominal_peak(qv_csp_trc trc)
{
    return pl_color_transfer_nominal_peak(qv_csp_trc_to_pl(trc));
}

bool qv_color_transfer_is_hdr(qv_csp_trc trc)
{
    return qv_color_transfer_nominal_peak(trc) > 1.0f;
}

bool qv_color_space_is_hdr(const qv_color_space *csp)
{
    return qv_color_transfer_is_hdr(csp->transfer) || csp->hdr.max_luma > QV_SDR_WHITE;
}

float qv_color_space_nominal_max_luma(const qv_color_space *csp)
{
    if (!qv_color_transfer_is_hdr(csp->transfer))
        return QV_SDR_WHITE;
    float luma = csp->hdr.max_luma > 0 ? csp->hdr.max_luma
                                      : qv_color_transfer_nominal_peak(csp->transfer) * QV_SDR_WHITE;
    return QV_MIN(QV_MAX(luma, 1e-3f), 10000.0f);
}

qv_csp qv_csp_guess_colorspace(int width, int height)
{
    return (width >= 1280 || height > 576) ? QV_CSP_BT_709 : QV_CSP_BT_601;
}

qv_csp_prim qv_csp_guess_primaries(int width, int height)
{
    if (width >= 1280 || height > 576)
        return QV_CSP_PRIM_BT_709;
    if (height == 480 || height == 486)
        return QV_CSP_PRIM_BT_601_525;
    if (height == 576)
        return QV_CSP_PRIM_BT_601_625;
    return QV_CSP_PRIM_BT_709;
}

double qv_get_csp_mul(qv_csp csp, int input_bits, int texture_bits)
{
    qv_assert(texture_bits >= input_bits);
    if (!input_bits || csp == QV_CSP_XYZ)
        return 1;
    if (csp == QV_CSP_RGB)
        return (exp2(input_bits) - 1) / (exp2(texture_bits) - 1);
    return exp2(input_bits) / (exp2(texture_bits) - 1) * 255 / 256;
}

void qv_get_csp_uint_mul(qv_csp csp, qv_csp_levels levels, int bits, int component, double *out_m,
                         double *out_o)
{
    uint16_t i_min = 0, i_max = (1u << bits) - 1;
    double f_min = 0;
    bool limited = levels != QV_CSP_LEVELS_PC && bits >= 8;
    if (csp != QV_CSP_RGB && component != 4) {
        if (component == 2 || component == 3) {
            f_min = -exp2(bits - 1) / i_max;
            if (limited) {
                i_min = 16 << (bits - 8);
                i_max = 240 << (bits - 8);
                f_min = -0.5;
            }
        } else if (limited) {
            i_min = 16 << (bits - 8);
            i_max = 235 << (bits - 8);
        }
    }
    *out_m = 1.0 / (i_max - i_min);
    *out_o = (1 + f_min) - i_max * *out_m;
}

namespace {

void luma_coeff_matrix(float m[3][3], double kr, double kg, double kb)
{
    float rows[3][3] = {
        {1, 0, (float)(2 * (1 - kr))},
        {1, (float)(-2 * (1 - kb) * kb / kg), (float)(-2 * (1 - kr) * kr / kg)},
        {1, (float)(2 * (1 - kb)), 0},
    };
    memcpy(m, rows, sizeof(rows));
}

// XYZ to DCI-P3 RGB, adapted from the equal-energy white point to DCI-P3's
// white by von Kries scaling in the cone space of Ma.
pl_matrix3x3 xyz_to_dcip3(void)
{
    const pl_raw_primaries *prim = pl_raw_primaries_get(PL_COLOR_PRIM_DCI_P3);
    pl_matrix3x3 m = pl_get_xyz2rgb_matrix(prim);
    double x = prim->white.x, y = prim->white.y;
    if (fabs(x - 1.0 / 3) < 1e-6 && fabs(y - 1.0 / 3) < 1e-6)
        return m;
    const pl_matrix3x3 ma = {{{0.8562f, 0.3372f, -0.1934f},
                              {-0.8360f, 1.8327f, 0.0033f},
                              {0.0357f, -0.0469f, 1.0112f}}};
    double dst_white[3] = {x / y, 1, (1 - x - y) / y};
    pl_matrix3x3 d = {};
    for (int i = 0; i < 3; i++) {
        double dst = 0, src = 0;
        for (int j = 0; j < 3; j++) {
            dst += ma.m[i][j] * dst_white[j];
            src += ma.m[i][j];
        }
        d.m[i][i] = (float)(dst / src);
    }
    pl_matrix3x3 ma_inv = ma;
    pl_matrix3x3_invert(&ma_inv);
    pl_matrix3x3_mul(&m, &ma_inv);
    pl_matrix3x3_mul(&m, &d);
    pl_matrix3x3_mul(&m, &ma);
    return m;
}

enum class InputLevels { limited, full, plain_full };

}  // namespace

void qv_get_csp_matrix(const qv_csp_params *params, pl_transform3x3 *out)
{
    qv_csp sys = params->repr.sys;
    if (sys < QV_CSP_BT_601 || sys > QV_CSP_XYZ)
        sys = QV_CSP_BT_601;
    if (sys == QV_CSP_BT_2100_PQ || sys == QV_CSP_BT_2100_HLG || sys == QV_CSP_DOLBYVISION)
        sys = QV_CSP_BT_2020_NC;
    InputLevels levels = params->repr.levels == QV_CSP_LEVELS_PC ? InputLevels::full : InputLevels::limited;

    *out = {};
    float (*m)[3] = out->mat.m;
    bool luma_coeffs = true;
    switch (sys) {
    case QV_CSP_BT_601: luma_coeff_matrix(m, 0.299, 0.587, 0.114); break;
    case QV_CSP_BT_709: luma_coeff_matrix(m, 0.2126, 0.7152, 0.0722); break;
    case QV_CSP_SMPTE_240M: luma_coeff_matrix(m, 0.2122, 0.7013, 0.0865); break;
    case QV_CSP_BT_2020_NC: luma_coeff_matrix(m, 0.2627, 0.6780, 0.0593); break;
    case QV_CSP_BT_2020_C:
        luma_coeffs = false;
        out->mat = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};
        break;
    case QV_CSP_YCGCO:
    case QV_CSP_YCGCO_RE:
    case QV_CSP_YCGCO_RO:
        // The reversible variants carry the same YCgCo relation (their extra
        // precision bit is already part of the sample values).
        luma_coeffs = false;
        out->mat = {{{1, -1, 1}, {1, 1, 0}, {1, -1, -1}}};
        break;
    case QV_CSP_RGB:
        luma_coeffs = false;
        out->mat = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        levels = InputLevels::plain_full;
        break;
    case QV_CSP_XYZ:
        luma_coeffs = false;
        out->mat = xyz_to_dcip3();
        levels = InputLevels::plain_full;
        break;
    default: qv_assert(false);
    }
    if (params->is_float)
        levels = InputLevels::plain_full;

    if (luma_coeffs) {
        float c = params->gray ? 0 : params->saturation * cosf(params->hue);
        float s = params->gray ? 0 : params->saturation * sinf(params->hue);
        for (int i = 0; i < 3; i++) {
            float u = m[i][1], v = m[i][2];
            m[i][1] = c * u - s * v;
            m[i][2] = s * u + c * v;
        }
    }

    double scale = qv_get_csp_mul(sys, params->input_bits, params->texture_bits) / 255;
    double ymin, ymax, cmax, cmid;
    switch (levels) {
    case InputLevels::limited: ymin = 16 * scale, ymax = 235 * scale, cmax = 240 * scale, cmid = 128 * scale; break;
    case InputLevels::full: ymin = 0, ymax = 255 * scale, cmax = 255 * scale, cmid = 128 * scale; break;
    default: ymin = 0, ymax = 255 * scale, cmax = 127.5 * scale, cmid = 0; break;
    }
    double omin = 0, omax = 1;
    if (params->levels_out == QV_CSP_LEVELS_TV)
        omin = 16 / 255.0, omax = 235 / 255.0;
    double ymul = (omax - omin) / (ymax - ymin) * params->contrast;
    double cmul = (omax - omin) / (cmax - cmid) / 2 * params->contrast;
    for (int i = 0; i < 3; i++) {
        m[i][0] = (float)(m[i][0] * ymul);
        m[i][1] = (float)(m[i][1] * cmul);
        m[i][2] = (float)(m[i][2] * cmul);
        out->c[i] = (float)(omin - m[i][0] * ymin - (m[i][1] + m[i][2]) * cmid + params->brightness);
    }
}

void qv_map_fixp_color(const pl_transform3x3 *matrix, int ibits, const int in[3], int obits, int out[3])
{
    for (int i = 0; i < 3; i++) {
        double v = matrix->c[i];
        for (int x = 0; x < 3; x++)
            v += (float)(matrix->mat.m[i][x] * in[x] / (float)((1 << ibits) - 1));
        long maxv = (1L << obits) - 1;
        long r = lrint(v * maxv);
        out[i] = (int)QV_MIN(QV_MAX(r, 0L), maxv);
    }
}
