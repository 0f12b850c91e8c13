// Threshold matrices for ordered dithering: the blue-noise "fruit" matrix
// and the Bayer matrix.
#pragma once
#include <stdint.h>

// Fills `values` (2^sizeb squared floats, row-major) with thresholds in
// [0, 1) by void-and-cluster; sizeb is 1..8.
void qv_make_fruit_dither_matrix(float *values, int sizeb);
// Fills `m` (size x size bytes, size a power of two) with the Bayer matrix.
void qv_make_ordered_dither_matrix(unsigned char *m, int size);
