#include "common/compat/hdr_plus_t35.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

// Big-endian bit reader that reports reading past the end.
struct BitReader {
    const uint8_t *data;
    size_t bits_total;
    size_t pos = 0;
    bool overrun = false;

    uint32_t get(int n)
    {
        if (bits_total - pos < (size_t)n) {
            overrun = true;
            pos = bits_total;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; i++, pos++)
            v = (v << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1);
        return v;
    }
    AVRational ratio(int n, int den) { return AVRational{(int)get(n), den}; }
};

void read_window_geometry(BitReader &br, AVHDRPlusColorTransformParams *p)
{
    p->window_upper_left_corner_x = br.ratio(16, 1);
    p->window_upper_left_corner_y = br.ratio(16, 1);
    p->window_lower_right_corner_x = br.ratio(16, 1);
    p->window_lower_right_corner_y = br.ratio(16, 1);
    p->center_of_ellipse_x = br.get(16);
    p->center_of_ellipse_y = br.get(16);
    p->rotation_angle = br.get(8);
    p->semimajor_axis_internal_ellipse = br.get(16);
    p->semimajor_axis_external_ellipse = br.get(16);
    p->semiminor_axis_external_ellipse = br.get(16);
    p->overlap_process_option = (AVHDRPlusOverlapProcessOption)br.get(1);
}

// A rows x cols table of 4-bit luminance values; false when the size is out of range.
bool read_peak_table(BitReader &br, uint8_t *rows, uint8_t *cols, AVRational table[25][25])
{
    *rows = br.get(5);
    *cols = br.get(5);
    if (*rows < 2 || *rows > 25 || *cols < 2 || *cols > 25)
        return false;
    for (int i = 0; i < *rows; i++) {
        for (int j = 0; j < *cols; j++)
            table[i][j] = br.ratio(4, 15);
    }
    return true;
}

void read_scene_statistics(BitReader &br, AVHDRPlusColorTransformParams *p)
{
    for (int i = 0; i < 3; i++)
        p->maxscl[i] = br.ratio(17, 100000);
    p->average_maxrgb = br.ratio(17, 100000);
    p->num_distribution_maxrgb_percentiles = br.get(4);
    for (int i = 0; i < p->num_distribution_maxrgb_percentiles; i++) {
        p->distribution_maxrgb[i].percentage = br.get(7);
        p->distribution_maxrgb[i].percentile = br.ratio(17, 100000);
    }
    p->fraction_bright_pixels = br.ratio(10, 1000);
}

void read_tone_mapping(BitReader &br, AVHDRPlusColorTransformParams *p)
{
    p->tone_mapping_flag = br.get(1);
    if (p->tone_mapping_flag) {
        p->knee_point_x = br.ratio(12, 4095);
        p->knee_point_y = br.ratio(12, 4095);
        p->num_bezier_curve_anchors = br.get(4);
        for (int i = 0; i < p->num_bezier_curve_anchors; i++)
            p->bezier_curve_anchors[i] = br.ratio(10, 1023);
    }
    p->color_saturation_mapping_flag = br.get(1);
    if (p->color_saturation_mapping_flag)
        p->color_saturation_weight = br.ratio(6, 8);
}

}  // namespace

int qv_hdr_plus_parse_t35(AVDynamicHDRPlus *s, const uint8_t *data, size_t size)
{
    if (!s || !data || size > SIZE_MAX / 8)
        return AVERROR(EINVAL);
    BitReader br{data, size * 8};
    s->itu_t_t35_country_code = 0xB5;
    s->application_version = br.get(8);
    s->num_windows = br.get(2);
    if (s->num_windows < 1 || s->num_windows > 3)
        return AVERROR_INVALIDDATA;
    for (int w = 1; w < s->num_windows; w++)
        read_window_geometry(br, &s->params[w]);
    s->targeted_system_display_maximum_luminance = br.ratio(27, 10000);
    s->targeted_system_display_actual_peak_luminance_flag = br.get(1);
    if (s->targeted_system_display_actual_peak_luminance_flag &&
        !read_peak_table(br, &s->num_rows_targeted_system_display_actual_peak_luminance,
                         &s->num_cols_targeted_system_display_actual_peak_luminance,
                         s->targeted_system_display_actual_peak_luminance))
        return AVERROR_INVALIDDATA;
    for (int w = 0; w < s->num_windows; w++)
        read_scene_statistics(br, &s->params[w]);
    s->mastering_display_actual_peak_luminance_flag = br.get(1);
    if (s->mastering_display_actual_peak_luminance_flag &&
        !read_peak_table(br, &s->num_rows_mastering_display_actual_peak_luminance,
                         &s->num_cols_mastering_display_actual_peak_luminance,
                         s->mastering_display_actual_peak_luminance))
        return AVERROR_INVALIDDATA;
    for (int w = 0; w < s->num_windows; w++)
        read_tone_mapping(br, &s->params[w]);
    return br.overrun ? AVERROR_INVALIDDATA : 0;
}
