// Rectangle packer: places many small bitmaps into one power-of-two area so
// that they can be copied into one packed image. Linear in the number of
// rectangles: they are binned by approximate height and placed in rows, the
// empty lower right of a row being filled by shorter ones.
#pragma once

struct pos {
    int x, y;
};

struct bitmap_packer {
    int w, h;         // current area, each 0 or a power of two
    int w_max, h_max; // limits, 0 or negative: unlimited
    int padding;      // free pixels kept around every rectangle
    int count;        // number of input rectangles
    pos *in;          // sizes to place, written by the caller before each pack
    pos *result;      // placed positions
    int used_width, used_height;
    int *scratch;     // asize + 16 entries
    int asize;
};

// Sets the number of rectangles, growing the arrays (in keeps its contents).
void packer_set_size(bitmap_packer *packer, int size);
// Clears everything but the limits and frees the arrays.
void packer_reset(bitmap_packer *packer);
// out[0] = (0, 0), out[1] = the bounding box of the placed rectangles.
void packer_get_bb(bitmap_packer *packer, pos out[2]);
// Places the rectangles; adds the padding into in. 0 when nothing was there
// or the area kept its size, 1 when it grew, -1 when the rectangles do not
// fit at the maximum size or one is larger than 65535 with its padding (the
// area is then left as it was).
int packer_pack(bitmap_packer *packer);
