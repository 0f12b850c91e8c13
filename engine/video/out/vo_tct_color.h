// The xterm 256-colour palette as the "tct" output uses it: the nearest of
// the 6x6x6 colour cube and the 24-step grey ramp.
#pragma once

#include <stdint.h>

// The palette index (16..255) closest to an RGB colour.
int tct_rgb_to_x256(uint8_t r, uint8_t g, uint8_t b);
