// Decoding a PNG held in memory into an image of a chosen format.
#pragma once

#include <stddef.h>

struct qv_image;

// A new image of format imgfmt, or null when the bytes are not a decodable
// PNG or the conversion fails.
qv_image *load_image_png_buf(const void *buffer, size_t buffer_size, int imgfmt);
