#include "png_encoder.h"

#include "../coregraphics/cg_image_internal.h"

#include <png.h>

#include <csetjmp>

namespace qrb::imageio {

namespace {

bool alphaIsOpaque(const qrb::cg::ImagePixels& p) {
  if (p.bands != 2 && p.bands != 4) return false;
  const size_t pixelBytes = p.bands * p.bytesPerSample;
  for (size_t y = 0; y < p.height; ++y) {
    const uint8_t* row = p.data + y * p.bytesPerRow;
    for (size_t at = pixelBytes - p.bytesPerSample; at < p.width * pixelBytes; at += pixelBytes) {
      if (row[at] != 0xff || (p.bytesPerSample == 2 && row[at + 1] != 0xff)) return false;
    }
  }
  return true;
}

void append(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush(png_structp) {}

// libpng reports errors by jumping back to the setjmp in write().
void quiet(png_structp, png_const_charp) {}

bool write(const qrb::cg::ImagePixels& p, std::vector<unsigned char>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_error_fn(png, nullptr, [](png_structp s, png_const_charp) { png_longjmp(s, 1); }, quiet);
  png_set_write_fn(png, out, append, flush);
  const bool dropAlpha = (p.knownOpaque && (p.bands == 2 || p.bands == 4)) || alphaIsOpaque(p);
  const size_t bands = dropAlpha ? p.bands - 1 : p.bands;
  static const int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                     PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), int(p.bytesPerSample * 8),
               kColourTypes[bands - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The image's 16-bit samples are in the machine's order; PNG's are big-endian.
  if (p.bytesPerSample == 2 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) png_set_swap(png);
  if (p.bgr) png_set_bgr(png);
  // libpng leaves out the alpha samples as it writes each row.
  if (dropAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (size_t y = 0; y < p.height; ++y) png_write_row(png, const_cast<png_bytep>(p.data + y * p.bytesPerRow));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool encodePng(CGImageRef image, std::vector<unsigned char>* png) {
  const qrb::cg::ImagePixels p = qrb::cg::imagePixels(image);
  if (!p.data) return false;
  png->clear();
  return write(p, png);
}

}  // namespace qrb::imageio
