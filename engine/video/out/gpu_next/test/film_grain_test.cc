// Film grain side data into libplacebo's film grain data: AV1 and H.274
// field by field, other types none.
#include "video/out/gpu_next/film_grain.h"

#include <gtest/gtest.h>

namespace {

AVFilmGrainParams av1_grain()
{
    AVFilmGrainParams in = {};
    in.type = AV_FILM_GRAIN_PARAMS_AV1;
    in.seed = 0x1234;
    AVFilmGrainAOMParams *a = &in.codec.aom;
    a->num_y_points = 2;
    a->y_points[0][0] = 0;
    a->y_points[0][1] = 200;
    a->y_points[1][0] = 255;
    a->y_points[1][1] = 100;
    a->chroma_scaling_from_luma = 1;
    a->num_uv_points[1] = 3;
    a->uv_points[1][2][1] = 77;
    a->scaling_shift = 9;
    a->ar_coeff_lag = 2;
    a->ar_coeffs_y[23] = -5;
    a->ar_coeffs_uv[1][24] = 7;
    a->ar_coeff_shift = 7;
    a->grain_scale_shift = 1;
    a->uv_mult[0] = -3;
    a->uv_mult_luma[1] = 4;
    a->uv_offset[1] = -256;
    a->overlap_flag = 1;
    return in;
}

TEST(GpuNextFilmGrain, Av1FieldsTranslate)
{
    AVFilmGrainParams in = av1_grain();
    struct pl_film_grain_data out;
    film_grain_from_av(&out, &in);
    ASSERT_EQ(out.type, PL_FILM_GRAIN_AV1);
    EXPECT_EQ(out.seed, 0x1234u);
    const struct pl_av1_grain_data &a = out.params.av1;
    EXPECT_EQ(a.num_points_y, 2);
    EXPECT_EQ(a.points_y[0][1], 200);
    EXPECT_EQ(a.points_y[1][0], 255);
    EXPECT_EQ(a.points_y[1][1], 100);
    EXPECT_TRUE(a.chroma_scaling_from_luma);
    EXPECT_EQ(a.num_points_uv[0], 0);
    EXPECT_EQ(a.num_points_uv[1], 3);
    EXPECT_EQ(a.points_uv[1][2][1], 77);
    EXPECT_EQ(a.scaling_shift, 9);
    EXPECT_EQ(a.ar_coeff_lag, 2);
    EXPECT_EQ(a.ar_coeffs_y[23], -5);
    EXPECT_EQ(a.ar_coeffs_uv[1][24], 7);
    EXPECT_EQ(a.ar_coeff_shift, 7);
    EXPECT_EQ(a.grain_scale_shift, 1);
    EXPECT_EQ(a.uv_mult[0], -3);
    EXPECT_EQ(a.uv_mult_luma[1], 4);
    EXPECT_EQ(a.uv_offset[1], -256);
    EXPECT_TRUE(a.overlap);
}

TEST(GpuNextFilmGrain, H274TablesPointIntoTheSideData)
{
    auto *in = new AVFilmGrainParams();
    in->type = AV_FILM_GRAIN_PARAMS_H274;
    in->seed = 99;
    AVFilmGrainH274Params *h = &in->codec.h274;
    h->model_id = 1;
    h->blending_mode_id = 1;
    h->log2_scale_factor = 5;
    h->component_model_present[2] = 1;
    h->num_intensity_intervals[2] = 4;
    h->num_model_values[2] = 3;
    h->intensity_interval_lower_bound[2][3] = 10;
    h->comp_model_value[2][3][1] = -12;
    struct pl_film_grain_data out;
    film_grain_from_av(&out, in);
    ASSERT_EQ(out.type, PL_FILM_GRAIN_H274);
    EXPECT_EQ(out.seed, 99u);
    const struct pl_h274_grain_data &d = out.params.h274;
    EXPECT_EQ(d.model_id, 1);
    EXPECT_EQ(d.blending_mode_id, 1);
    EXPECT_EQ(d.log2_scale_factor, 5);
    EXPECT_FALSE(d.component_model_present[0]);
    EXPECT_TRUE(d.component_model_present[2]);
    EXPECT_EQ(d.num_intensity_intervals[2], 4);
    EXPECT_EQ(d.num_model_values[2], 3);
    EXPECT_EQ(d.intensity_interval_lower_bound[2], h->intensity_interval_lower_bound[2]);
    EXPECT_EQ(d.intensity_interval_lower_bound[2][3], 10);
    EXPECT_EQ(d.comp_model_value[2][3][1], -12);
    delete in;
}

TEST(GpuNextFilmGrain, OtherTypesGiveNone)
{
    AVFilmGrainParams in = av1_grain();
    in.type = AV_FILM_GRAIN_PARAMS_NONE;
    struct pl_film_grain_data out;
    out.type = PL_FILM_GRAIN_AV1;
    film_grain_from_av(&out, &in);
    EXPECT_EQ(out.type, PL_FILM_GRAIN_NONE);
    EXPECT_EQ(out.seed, 0u);
}

} // namespace
