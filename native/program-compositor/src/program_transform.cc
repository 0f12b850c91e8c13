#include "program_transform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace ProgramCompositor {

bool SameTransform(const Transform& a, const Transform& b) {
  const float* x = &a.cosRotation;
  const float* y = &b.cosRotation;
  for (int i = 0; i < 16; ++i)
    if (!(x[i] == y[i])) return false;
  return true;
}

bool ParseProgramBackground(const std::string& text, float* red, float* green, float* blue) {
  if (text.size() != 7 || text[0] != '#') return false;
  const char* digits = text.c_str() + 1;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(digits, &end, 16);
  // strtoul accepts a sign and leading blanks; only six plain hex digits count.
  if (errno != 0 || end != digits + 6 ||
      !std::all_of(digits, digits + 6, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return false;
  *red = static_cast<float>(((value >> 16) & 0xff) / 255.0);
  *green = static_cast<float>(((value >> 8) & 0xff) / 255.0);
  *blue = static_cast<float>((value & 0xff) / 255.0);
  return true;
}

Transform ReadProgramTransform(const ProgramTransformOptions& o, uint32_t outputWidth, uint32_t outputHeight,
                               uint32_t sourceWidth, uint32_t sourceHeight) {
  Transform t;
  double rotation = o.rotate.value_or(0.0) * std::numbers::pi / 180.0;
  t.cosRotation = static_cast<float>(std::cos(rotation));
  t.sinRotation = static_cast<float>(0.0 + std::sin(rotation));

  double outputAspect = static_cast<double>(outputWidth) / std::max<uint32_t>(outputHeight, 1);
  double sourceAspect = static_cast<double>(sourceWidth < 2 ? 1 : sourceWidth) / (sourceHeight < 2 ? 1 : sourceHeight);
  t.outputAspect = static_cast<float>(outputAspect);

  double fitX = 1, fitY = 1;
  std::string fit = o.fit.value_or("contain");
  if (fit != "stretch") {
    bool cover = fit == "cover";
    bool wider = outputAspect > sourceAspect;
    if (cover == wider) {
      // contain in a narrower output, or cover in a wider one: fill across.
      fitX = 1;
      fitY = outputAspect / sourceAspect;
    } else {
      fitX = sourceAspect / outputAspect;
      fitY = 1;
    }
  }
  // max() with NaN keeps the floor: a NaN percentage gives 1 %.
  auto factor = [](std::optional<double> percent) {
    double f = percent.value_or(100.0) / 100.0;
    return f > 0.01 ? f : 0.01;
  };
  double scale = factor(o.scale);
  t.fitX = static_cast<float>(fitX);
  t.fitY = static_cast<float>(fitY);
  t.scaleX = static_cast<float>(fitX * scale * factor(o.stretchX));
  t.scaleY = static_cast<float>(fitY * scale * factor(o.stretchY));
  // No offset is +0 (0 / -100 would be -0): the shader copies or mixes the
  // texels of a scene at its own place only when its zeros are +0.
  t.offsetX = static_cast<float>(0.0 + o.offsetX.value_or(0.0) / 100.0);
  t.offsetY = static_cast<float>(0.0 - o.offsetY.value_or(0.0) / 100.0);

  auto crop = [](std::optional<double> percent) {
    double c = percent.value_or(0.0) / 100.0;
    return static_cast<float>(c > 1.0 ? 1.0 : (c > 0.0 ? c : 0.0));
  };
  t.cropTop = crop(o.cropTop);
  t.cropRight = crop(o.cropRight);
  t.cropBottom = crop(o.cropBottom);
  t.cropLeft = crop(o.cropLeft);

  if (o.background) ParseProgramBackground(*o.background, &t.backgroundRed, &t.backgroundGreen, &t.backgroundBlue);
  return t;
}

int32_t ProgramTransitionType(const std::string& id) {
  static const char* const kIds[] = {"cut",        "dissolve", "fade-black", "wipe-left", "wipe-right",
                                     "wipe-up",    "wipe-down", "iris",      "blinds",    "zoom"};
  for (int32_t i = 0; i < 10; ++i)
    if (id == kIds[i]) return i;
  return kTransitionCut;
}

float ProgramTransitionProgress(int32_t type, int32_t durationMs, bool hasOutgoing, int64_t startTimeNs,
                                int64_t nowNs) {
  if (type < 1 || durationMs < 1 || !hasOutgoing) return 1.0f;
  if (startTimeNs < 1) return 0.0f;
  double p = static_cast<double>(nowNs - startTimeNs) / (static_cast<double>(durationMs) * 1'000'000.0);
  return std::clamp(static_cast<float>(p), 0.0f, 1.0f);
}

}  // namespace ProgramCompositor
