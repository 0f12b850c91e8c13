// The engine's colour descriptions and colour arithmetic: colour systems,
// levels, primaries, transfers, alpha modes, chroma locations, HDR metadata,
// size-based guesses for untagged video, integer sample factors, the
// YUV-to-RGB matrix with the video equalizer, and fixed-point colour mapping.
// The enumerations keep the engine's own numbering (on int, as values from
// options and files may lie outside them); video/csputils_pl.h translates
// them to libplacebo's where libplacebo itself is called.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <libplacebo/colorspace.h>

enum qv_csp : int {
    QV_CSP_AUTO = 0,
    QV_CSP_BT_601,
    QV_CSP_BT_709,
    QV_CSP_SMPTE_240M,
    QV_CSP_BT_2020_NC,
    QV_CSP_BT_2020_C,
    QV_CSP_BT_2100_PQ,
    QV_CSP_BT_2100_HLG,
    QV_CSP_DOLBYVISION,
    QV_CSP_YCGCO,
    QV_CSP_YCGCO_RE,
    QV_CSP_YCGCO_RO,
    QV_CSP_RGB,
    QV_CSP_XYZ,
    QV_CSP_COUNT,
};

enum qv_csp_levels : int {
    QV_CSP_LEVELS_AUTO = 0,
    QV_CSP_LEVELS_TV,
    QV_CSP_LEVELS_PC,
    QV_CSP_LEVELS_COUNT,
};

enum qv_csp_prim : int {
    QV_CSP_PRIM_AUTO = 0,
    QV_CSP_PRIM_BT_601_525,
    QV_CSP_PRIM_BT_601_625,
    QV_CSP_PRIM_BT_709,
    QV_CSP_PRIM_BT_470M,
    QV_CSP_PRIM_EBU_3213,
    QV_CSP_PRIM_BT_2020,
    QV_CSP_PRIM_APPLE,
    QV_CSP_PRIM_ADOBE,
    QV_CSP_PRIM_PRO_PHOTO,
    QV_CSP_PRIM_CIE_1931,
    QV_CSP_PRIM_DCI_P3,
    QV_CSP_PRIM_DISPLAY_P3,
    QV_CSP_PRIM_V_GAMUT,
    QV_CSP_PRIM_S_GAMUT,
    QV_CSP_PRIM_FILM_C,
    QV_CSP_PRIM_ACES_AP0,
    QV_CSP_PRIM_ACES_AP1,
    QV_CSP_PRIM_COUNT,
};

enum qv_csp_trc : int {
    QV_CSP_TRC_AUTO = 0,
    QV_CSP_TRC_BT_1886,
    QV_CSP_TRC_SRGB,
    QV_CSP_TRC_LINEAR,
    QV_CSP_TRC_GAMMA18,
    QV_CSP_TRC_GAMMA20,
    QV_CSP_TRC_GAMMA22,
    QV_CSP_TRC_GAMMA24,
    QV_CSP_TRC_GAMMA26,
    QV_CSP_TRC_GAMMA28,
    QV_CSP_TRC_PRO_PHOTO,
    QV_CSP_TRC_ST428,
    QV_CSP_TRC_PQ,
    QV_CSP_TRC_HLG,
    QV_CSP_TRC_V_LOG,
    QV_CSP_TRC_S_LOG1,
    QV_CSP_TRC_S_LOG2,
    QV_CSP_TRC_COUNT,
};

enum qv_alpha_mode : int {
    QV_ALPHA_AUTO = 0,
    QV_ALPHA_STRAIGHT,
    QV_ALPHA_PREMUL,
    QV_ALPHA_NONE,
};

enum qv_chroma_location : int {
    QV_CHROMA_UNKNOWN = 0,
    QV_CHROMA_LEFT,       // MPEG-2/4, H.264
    QV_CHROMA_CENTER,     // MPEG-1, JPEG
    QV_CHROMA_TOP_LEFT,   // UHD
    QV_CHROMA_TOP_CENTER,
    QV_CHROMA_BOTTOM_LEFT,
    QV_CHROMA_BOTTOM_CENTER,
    QV_CHROMA_COUNT,
};

enum qv_csp_light : int {
    QV_CSP_LIGHT_AUTO = 0,
    QV_CSP_LIGHT_DISPLAY,
    QV_CSP_LIGHT_SCENE_HLG,
    QV_CSP_LIGHT_SCENE_709_1886,
    QV_CSP_LIGHT_SCENE_1_2,
    QV_CSP_LIGHT_COUNT,
};

struct qv_cie_xy {
    float x, y;
};

struct qv_raw_primaries {
    qv_cie_xy red, green, blue, white;
};

// Tone-mapping curve of HDR10+ (a Bezier curve with up to 15 anchors).
struct qv_hdr_bezier {
    float target_luma;
    float knee_x, knee_y;
    float anchors[15];
    uint8_t num_anchors;
};

// Luminances in cd/m²; PQ values normalised to 0..1.
struct qv_hdr_metadata {
    qv_raw_primaries prim; // mastering display primaries
    float min_luma, max_luma;
    float max_cll, max_fall;
    float scene_max[3];    // HDR10+ per-scene maxima of R, G, B
    float scene_avg;
    qv_hdr_bezier ootf;
    float max_pq_y, avg_pq_y;
};

struct qv_color_space {
    qv_csp_prim primaries;
    qv_csp_trc transfer;
    qv_hdr_metadata hdr;
};

struct qv_bit_encoding {
    int sample_depth;
    int color_depth;
    int bit_shift;
};

struct qv_color_repr {
    qv_csp sys;
    qv_csp_levels levels;
    qv_alpha_mode alpha;
    qv_bit_encoding bits;
    const struct pl_dovi_metadata *dovi; // held by the image's dovi reference
};

// Reference white of SDR content, in cd/m².
#define QV_SDR_WHITE 203.0f

extern const qv_hdr_metadata qv_hdr_metadata_empty;

bool qv_bit_encoding_equal(const qv_bit_encoding *a, const qv_bit_encoding *b);
bool qv_hdr_metadata_equal(const qv_hdr_metadata *a, const qv_hdr_metadata *b);
bool qv_color_space_equal(const qv_color_space *a, const qv_color_space *b);
bool qv_color_repr_equal(const qv_color_repr *a, const qv_color_repr *b);
// Fills the unset fields of dst from src.
void qv_color_space_merge(qv_color_space *dst, const qv_color_space *src);
void qv_color_repr_merge(qv_color_repr *dst, const qv_color_repr *src);

// Nominal peak of a transfer, relative to SDR white (1 for SDR transfers).
float qv_color_transfer_nominal_peak(qv_csp_trc trc);
bool qv_color_transfer_is_hdr(qv_csp_trc trc);
bool qv_color_space_is_hdr(const qv_color_space *csp);
// Nominal peak luminance in cd/m², from the HDR10 static metadata when
// present, else from the transfer.
float qv_color_space_nominal_max_luma(const qv_color_space *csp);

qv_csp qv_csp_guess_colorspace(int width, int height);
qv_csp_prim qv_csp_guess_primaries(int width, int height);

double qv_get_csp_mul(qv_csp csp, int input_bits, int texture_bits);
void qv_get_csp_uint_mul(qv_csp csp, qv_csp_levels levels, int bits, int component, double *out_m,
                         double *out_o);

// Input of the matrix builder.
struct qv_csp_params {
    qv_color_repr repr;
    qv_color_space color;
    qv_csp_levels levels_out;
    float brightness;
    float contrast;
    float hue;
    float saturation;
    float gamma;
    bool gray;
    bool is_float;
    int texture_bits;
    int input_bits;
};

// Neutral parameters: contrast, saturation and gamma 1, everything else 0.
static inline qv_csp_params qv_csp_params_neutral(void)
{
    qv_csp_params p = {};
    p.contrast = p.saturation = p.gamma = 1;
    return p;
}

void qv_get_csp_matrix(const qv_csp_params *params, pl_transform3x3 *out);
void qv_map_fixp_color(const pl_transform3x3 *matrix, int ibits, const int in[3], int obits, int out[3]);

struct qv_image_params;
void qv_csp_set_image_params(qv_csp_params *params, const qv_image_params *imgparams);

// Names of the enumeration values (choice tables): null for values without one.
struct qv_csp_name {
    const char *name;
    int value;
};
extern const qv_csp_name qv_csp_names[];
extern const qv_csp_name qv_csp_prim_names[];
extern const qv_csp_name qv_csp_trc_names[];
extern const qv_csp_name qv_csp_levels_names[];
extern const qv_csp_name qv_csp_light_names[];
extern const qv_csp_name qv_chroma_names[];
extern const qv_csp_name qv_alpha_names[];
extern const qv_csp_name qv_stereo3d_names[];
const char *qv_csp_name_of(const qv_csp_name *table, int value);
