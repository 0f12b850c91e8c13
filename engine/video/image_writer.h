// Writing one image as a JPEG, PNG, WebP, JPEG XL or AVIF file, and loading
// a PNG held in memory.
#pragma once

#include <stddef.h>

struct qv_image;
struct qv_log;
struct qov_global;

struct image_writer_opts {
    int format;                 // libavcodec codec id of the output
    bool high_bit_depth;
    int png_compression;
    int png_filter;
    int jpeg_quality;
    bool jpeg_source_chroma;    // accepted and stored only
    bool webp_lossless;
    int webp_quality;
    int webp_compression;
    double jxl_distance;
    int jxl_effort;
    char *avif_encoder;
    char *avif_pixfmt;
    char **avif_opts;
    bool tag_csp;
};

// The image writer's options: as "vo-image" for the image output, and as
// "screenshot" (names prefixed "screenshot-") on the top-level options. Both
// share one table and one set of defaults.
extern const struct m_sub_options image_writer_conf;
extern const struct m_sub_options screenshot_conf;

// The file name extension of the chosen format ("jpg" for JPEG).
const char *image_writer_file_ext(const image_writer_opts *opts);
bool image_writer_high_depth(const image_writer_opts *opts);
bool image_writer_flexible_csp(const image_writer_opts *opts);
// The codec id for a file extension (exact case), 0 when unknown.
int image_writer_format_from_ext(const char *ext);

// Writes the image to the file. The file appears only once it is complete:
// the data goes to a temporary file beside it, renamed over the target after
// a successful write, so a failed write never damages an existing file. With
// overwrite off an existing file is left untouched and the write fails.
bool write_image(qv_image *image, const image_writer_opts *opts, const char *filename,
                 qov_global *global, qv_log *log, bool overwrite);
// Debugging aid: the image as PNG with default options, overwriting.
void dump_png(qv_image *image, const char *filename, qv_log *log);
