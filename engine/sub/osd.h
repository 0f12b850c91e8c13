// The OSD: everything drawn over the video (subtitles, the OSD message and
// bar, clients' overlays), collected per part and rendered into lists of
// positioned bitmaps with change ids.
#pragma once

#include <stdint.h>

struct qv_image;

enum {
    OSD_PART_SUB = 0,
    OSD_PART_SUB2 = 1,
    OSD_PART_TEXT = 2,
    OSD_PART_EXTERNAL = 3,
    OSD_PART_EXTERNAL2 = 4,
    MAX_OSD_PARTS = 5,
};

// Bitmap formats of a part.
enum {
    SUBBITMAP_EMPTY = 0,
    SUBBITMAP_LIBASS = 1, // 8-bit coverage, one RGBA colour per bitmap
    SUBBITMAP_BGRA = 2,   // premultiplied B, G, R, A bytes
    SUBBITMAP_COUNT = 3,
};

// Flags of osd_render.
enum {
    OSD_DRAW_SUB_FILTER = 1 << 0,
    OSD_DRAW_SUB_ONLY = 1 << 1,
    OSD_DRAW_OSD_ONLY = 1 << 2,
};

// Output geometry of a render, borders included.
struct osd_res {
    int w = 0, h = 0;
    int mt = 0, mb = 0, ml = 0, mr = 0;
    double display_par = 0;
};

// One positioned bitmap.
struct sub_bitmap {
    void *bitmap = nullptr;
    int stride = 0;
    int w = 0, h = 0;         // source size
    int x = 0, y = 0;         // destination position, not clipped
    int dw = 0, dh = 0;       // destination size
    int src_x = 0, src_y = 0; // position inside the packed image
    uint32_t color = 0;       // SUBBITMAP_LIBASS: 0xRRGGBBTT, TT = transparency
};

// The bitmaps of one part, all in one packed image.
struct sub_bitmaps {
    int render_index = 0;
    int format = SUBBITMAP_EMPTY;
    sub_bitmap *parts = nullptr;
    int num_parts = 0;
    qv_image *packed = nullptr;
    int packed_w = 0, packed_h = 0;
    int change_id = 0;
    bool video_color_space = false;
};

// Result of one render: one entry per part that has bitmaps, in part order.
struct sub_bitmap_list {
    int64_t change_id = 0;
    int w = 0, h = 0;
    sub_bitmaps **items = nullptr;
    int num_items = 0;
};
