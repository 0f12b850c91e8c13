// Internal state of the software blender.
#pragma once

#include <stdint.h>

#include "sub/draw_bmp.h"
#include "video/image.h"

struct qv_repack;
struct qv_sws_context;

#define SLICE_W 256
#define TILE_H 4

// Dirty pixel range of one row inside one 256-pixel column; {256, 0} empty.
struct draw_slice {
    uint16_t x0, x1;
};

// Scaled BGRA images of one OSD part, by bitmap index.
struct draw_part {
    int change_id;
    qv_image **imgs;
    int num_imgs;
};

struct qv_draw_sub_cache {
    qov_global *global;
    draw_part *parts[MAX_OSD_PARTS];
    int64_t change_id;
    qv_image_params target_params; // as the target gave them
    qv_image_params params;        // with guessed colour parameters
    int w, h;
    int align_x, align_y;
    qv_image *rgba_overlay;
    qv_image *video_overlay;
    qv_image *alpha_overlay, *calpha_overlay;
    int s_w;
    draw_slice *slices;
    bool any_osd;
    qv_sws_context *rgba_to_overlay, *alpha_to_calpha, *sub_scale;
    bool scale_in_tiles;
    // Tiles are converted by draw_convert_tile_direct instead of the
    // scaler, with this fixed-point RGB to YUV matrix (16 fraction bits).
    bool direct_convert;
    int32_t conv_m[3][3], conv_c[3];
    qv_repack *video_to_f32, *video_from_f32, *overlay_to_f32, *calpha_to_f32;
    qv_image *video_tmp, *overlay_tmp, *calpha_tmp;
    void (*blend_line)(void *dst, const void *src, const void *src_a, int w);
    qv_image res_overlay;
};

// Empties the cache, keeping only the player context.
void draw_reset(qv_draw_sub_cache *p);
// Slices, scaler and a cleared overlay; shared by both entry points.
bool draw_general_setup(qv_draw_sub_cache *p);
void draw_clear_overlay(qv_draw_sub_cache *p);
void draw_mark_rect(qv_draw_sub_cache *p, int x0, int y0, int x1, int y1);
// Composes every item of the list into the BGRA overlay.
bool draw_render_list(qv_draw_sub_cache *p, sub_bitmap_list *list);
// Converts the dirty parts of the BGRA overlay into the video overlay.
bool draw_convert_overlay(qv_draw_sub_cache *p);
// Chooses the direct tile conversion where the overlay format and the
// colour system allow it.
void draw_setup_direct_convert(qv_draw_sub_cache *p);
// The colour system whose matrix encodes an overlay for video of `sys`.
qv_csp draw_overlay_matrix(qv_csp sys);
// Converts the 256 x 4 tile at (x0, y0) of the BGRA overlay into the video
// overlay and its chroma-resolution alpha.
void draw_convert_tile_direct(qv_draw_sub_cache *p, int x0, int y0);
bool draw_blend_overlay_with_video(qv_draw_sub_cache *p, qv_image *dst);
void draw_set_premul_rgba(qv_image *img);
