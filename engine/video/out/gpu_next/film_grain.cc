// Film grain translation (see film_grain.h).
#include "video/out/gpu_next/film_grain.h"

#include <algorithm>

namespace {

void av1_from_av(struct pl_av1_grain_data *out, const AVFilmGrainAOMParams *in)
{
    out->num_points_y = in->num_y_points;
    std::copy(&in->y_points[0][0], &in->y_points[0][0] + 14 * 2, &out->points_y[0][0]);
    out->chroma_scaling_from_luma = in->chroma_scaling_from_luma;
    for (int c = 0; c < 2; c++) {
        out->num_points_uv[c] = in->num_uv_points[c];
        std::copy(&in->uv_points[c][0][0], &in->uv_points[c][0][0] + 10 * 2, &out->points_uv[c][0][0]);
        std::copy(in->ar_coeffs_uv[c], in->ar_coeffs_uv[c] + 25, out->ar_coeffs_uv[c]);
        out->uv_mult[c] = (int8_t)in->uv_mult[c];
        out->uv_mult_luma[c] = (int8_t)in->uv_mult_luma[c];
        out->uv_offset[c] = (int16_t)in->uv_offset[c];
    }
    out->scaling_shift = in->scaling_shift;
    out->ar_coeff_lag = in->ar_coeff_lag;
    std::copy(in->ar_coeffs_y, in->ar_coeffs_y + 24, out->ar_coeffs_y);
    out->ar_coeff_shift = in->ar_coeff_shift;
    out->grain_scale_shift = in->grain_scale_shift;
    out->overlap = in->overlap_flag;
}

void h274_from_av(struct pl_h274_grain_data *out, const AVFilmGrainH274Params *in)
{
    out->model_id = in->model_id;
    out->blending_mode_id = in->blending_mode_id;
    out->log2_scale_factor = in->log2_scale_factor;
    for (int c = 0; c < 3; c++) {
        out->component_model_present[c] = in->component_model_present[c];
        out->num_intensity_intervals[c] = in->num_intensity_intervals[c];
        out->num_model_values[c] = in->num_model_values[c];
        out->intensity_interval_lower_bound[c] = in->intensity_interval_lower_bound[c];
        out->intensity_interval_upper_bound[c] = in->intensity_interval_upper_bound[c];
        out->comp_model_value[c] = in->comp_model_value[c];
    }
}

} // namespace

void film_grain_from_av(struct pl_film_grain_data *out, const AVFilmGrainParams *in)
{
    *out = pl_film_grain_data{};
    switch (in->type) {
    case AV_FILM_GRAIN_PARAMS_AV1:
        out->type = PL_FILM_GRAIN_AV1;
        out->seed = in->seed;
        av1_from_av(&out->params.av1, &in->codec.aom);
        break;
    case AV_FILM_GRAIN_PARAMS_H274:
        out->type = PL_FILM_GRAIN_H274;
        out->seed = in->seed;
        h274_from_av(&out->params.h274, &in->codec.h274);
        break;
    default: break;
    }
}
