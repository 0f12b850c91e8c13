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
    int w, h;
    int mt, mb, ml, mr;
    double display_par;
};

// One positioned bitmap.
struct sub_bitmap {
    void *bitmap;
    int stride;
    int w, h;          // source size
    int x, y;          // destination position, not clipped
    int dw, dh;        // destination size
    int src_x, src_y;  // position inside the packed image
    uint32_t color;    // SUBBITMAP_LIBASS: 0xRRGGBBTT, TT = transparency
};

// The bitmaps of one part, all in one packed image.
struct sub_bitmaps {
    int render_index;
    int format;
    sub_bitmap *parts;
    int num_parts;
    qv_image *packed;
    int packed_w, packed_h;
    int change_id;
    bool video_color_space;
};

// Result of one render: one entry per part that has bitmaps, in part order.
struct sub_bitmap_list {
    int64_t change_id;
    int w, h;
    sub_bitmaps **items;
    int num_items;
};
