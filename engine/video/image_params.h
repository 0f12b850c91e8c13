// Image parameters: a picture's format, size, aspect, colour description,
// orientation, stereo layout and crop, apart from its memory.
#pragma once

#include <stddef.h>

#include "common/common.h"
#include "video/csputils.h"
#include "video/img_format.h"

enum qv_stereo3d_mode {
    QV_STEREO3D_INVALID = -1,
    QV_STEREO3D_MONO = 0,
    QV_STEREO3D_COUNT = 15,
};

struct qv_image_params {
    int imgfmt;                // 0 = parameters not set
    const char *imgfmt_name;   // display name of the pixel format, or null
    int hw_subfmt;             // software layout inside a hardware format
    int w, h;
    int p_w, p_h;              // pixel aspect; 0:0 and 1:1 are square
    bool force_window;
    qv_color_space color;
    qv_color_repr repr;
    qv_csp_prim primaries_orig; // before a Dolby Vision mapping
    qv_csp_trc transfer_orig;
    qv_csp sys_orig;
    qv_csp_light light;
    qv_chroma_location chroma_location;
    bool vflip;
    int rotate;                // clockwise, degrees 0..359
    int stereo3d;              // qv_stereo3d_mode
    qv_rect crop;
};

bool qv_image_params_valid(const qv_image_params *p);
bool qv_image_crop_valid(const qv_image_params *p);
bool qv_image_params_equal(const qv_image_params *a, const qv_image_params *b);
bool qv_image_params_static_equal(const qv_image_params *a, const qv_image_params *b);
void qv_image_params_get_dsize(const qv_image_params *p, int *d_w, int *d_h);
void qv_image_params_set_dsize(qv_image_params *p, int d_w, int d_h);
char *qv_image_params_to_str_buf(char *b, size_t bs, const qv_image_params *p);
void qv_image_params_guess_csp(qv_image_params *p);
void qv_image_params_update_dynamic(qv_image_params *dst, const qv_image_params *src, bool keep_peak);
void qv_image_params_restore_dovi_mapping(qv_image_params *p);

// Whether the size passes the engine's image size limit:
// (w + 128) * (h + 128) <= 268435454, computed without overflow.
bool qv_image_size_within_limit(int64_t w, int64_t h);
