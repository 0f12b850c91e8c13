#include "video/out/vo_tct_color.h"

namespace {

const int cube_levels[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};

int cube_index(int v)
{
    return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40;
}

int sq(int v)
{
    return v * v;
}

} // namespace

int tct_rgb_to_x256(uint8_t r, uint8_t g, uint8_t b)
{
    int ir = cube_index(r), ig = cube_index(g), ib = cube_index(b);
    int cr = cube_levels[ir], cg = cube_levels[ig], cb = cube_levels[ib];

    int average = (r + g + b) / 3;
    int grey_index = average > 238 ? 23 : (average - 3) / 10;
    int grey = 8 + 10 * grey_index;

    int e_cube = sq(cr - r) + sq(cg - g) + sq(cb - b);
    int e_grey = sq(grey - r) + sq(grey - g) + sq(grey - b);
    return e_grey < e_cube ? 232 + grey_index : 16 + 36 * ir + 6 * ig + ib;
}
