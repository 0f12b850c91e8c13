#include "vips_images.h"

#include "../coregraphics/cg_image_internal.h"

namespace qrb::imageio {

namespace {

// Replaces *image by next (taking ownership of it); false when next is null.
bool step(VipsImage** image, VipsImage* next) {
  g_object_unref(*image);
  *image = next;
  return next != nullptr;
}

// The image in at most four bands of 8- or 16-bit samples, grey or sRGB.
bool toStorable(VipsImage** image) {
  VipsImage* out = nullptr;
  if ((*image)->Coding == VIPS_CODING_RAD && !step(image, vips_rad2float(*image, &out, nullptr) ? nullptr : out)) {
    return false;
  }
  const VipsInterpretation interpretation = vips_image_get_interpretation(*image);
  const VipsBandFormat format = vips_image_get_format(*image);
  const bool grey = interpretation == VIPS_INTERPRETATION_B_W || interpretation == VIPS_INTERPRETATION_GREY16;
  const bool eight = format == VIPS_FORMAT_UCHAR || format == VIPS_FORMAT_CHAR;
  const bool sixteen = format == VIPS_FORMAT_USHORT || format == VIPS_FORMAT_SHORT;
  const int bands = vips_image_get_bands(*image);
  if (!(eight || sixteen) || bands > 4 || (!grey && bands < 3)) {
    // Float, CMYK, linear light and the like: to 8-bit sRGB (or grey).
    const VipsInterpretation target = grey || bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    const bool floating = format == VIPS_FORMAT_FLOAT || format == VIPS_FORMAT_DOUBLE;
    if (floating && (interpretation == VIPS_INTERPRETATION_sRGB || interpretation == VIPS_INTERPRETATION_B_W ||
                     interpretation == VIPS_INTERPRETATION_MULTIBAND)) {
      // Samples from 0 to 1 in the image's own space (PFM, for one).
      if (!step(image, vips_linear1(*image, &out, 255, 0, nullptr) ? nullptr : out)) return false;
      (*image)->Type = interpretation;
    }
    if (!step(image, vips_colourspace(*image, &out, target, nullptr) ? nullptr : out)) return false;
    if (vips_image_get_bands(*image) > 4 &&
        !step(image, vips_extract_band(*image, &out, 0, "n", 4, nullptr) ? nullptr : out)) {
      return false;
    }
    if (vips_image_get_format(*image) != VIPS_FORMAT_UCHAR &&
        !step(image, vips_cast_uchar(*image, &out, nullptr) ? nullptr : out)) {
      return false;
    }
  } else if (format == VIPS_FORMAT_CHAR || format == VIPS_FORMAT_SHORT) {
    if (!step(image, vips_cast(*image, &out, eight ? VIPS_FORMAT_UCHAR : VIPS_FORMAT_USHORT, nullptr) ? nullptr : out)) {
      return false;
    }
  }
  return true;
}

}  // namespace

CGImageRef imageFromVips(VipsImage* image) {
  if (!image) return nullptr;
  if (!toStorable(&image)) {
    vips_error_clear();
    return nullptr;
  }
  size_t size = 0;
  void* memory = vips_image_write_to_memory(image, &size);
  const size_t width = size_t(vips_image_get_width(image)), height = size_t(vips_image_get_height(image));
  const size_t bands = size_t(vips_image_get_bands(image));
  const size_t sampleBytes = vips_format_sizeof(vips_image_get_format(image));
  g_object_unref(image);
  if (!memory) {
    vips_error_clear();
    return nullptr;
  }
  return qrb::cg::createImage({width, height, bands, sampleBytes, width * bands * sampleBytes,
                               static_cast<uint8_t*>(memory), g_free});
}

}  // namespace qrb::imageio
